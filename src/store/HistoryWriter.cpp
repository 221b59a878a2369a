#include "store/HistoryWriter.h"

#include "store/IdKey.h"
#include "store/MonthTopTable.h"
#include "store/StatsDb.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_map>

HistoryWriter::HistoryWriter(const StatsDb& db) : m_db(db), m_handle(db.handle()) {}

HistoryWriter::~HistoryWriter() {
    sqlite3_finalize(m_insertBatch);
    sqlite3_finalize(m_findBatch);
}

bool HistoryWriter::fail(QString* error) const {
    const QString reason = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                                    : QStringLiteral("the database is not open");
    *error = m_db.describe(QStringLiteral("Cannot write the monthly history of"), reason);
    return false;
}

bool HistoryWriter::prepare(sqlite3_stmt** stmt, const char* sql, QString* error) {
    if (*stmt)
        return true;
    return (m_handle && sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt,
                                           nullptr) == SQLITE_OK) ||
           fail(error);
}

namespace {

// Rows per statement: one statement per row would cost more than the rows themselves.
constexpr size_t kBatch = 128;

QByteArray upsertSql(size_t rows) {
    QByteArray sql = "INSERT INTO UsageMonth (Month, AddressNo, InCount, OutCount) VALUES ";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    sql +=
        " ON CONFLICT (Month, AddressNo) DO UPDATE SET"
        " InCount = InCount + excluded.InCount, OutCount = OutCount + excluded.OutCount";
    return sql;
}

QByteArray addressesSql(size_t rows) {
    QByteArray sql = "INSERT INTO HistoryAddress (IdKey, ID) VALUES ";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?)" : ", (?, ?)";
    return sql + " ON CONFLICT (IdKey) DO NOTHING";
}

QByteArray findSql(size_t rows) {
    QByteArray sql = "SELECT IdKey, AddressNo FROM HistoryAddress WHERE IdKey IN (";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

}  // namespace

bool HistoryWriter::queueAddress(std::string_view id, int64_t* place, QString* error) {
    const size_t keyAt = m_keys.size();
    AppendFoldedIdKey(id, &m_keys);
    m_queued.push_back({keyAt, m_ids.size(), id.size()});
    m_ids.append(id);
    *place = static_cast<int64_t>(m_numbers.size());
    m_numbers.push_back(0);
    return m_queued.size() < kBatch || numberQueued(error);
}

bool HistoryWriter::numberAddresses(QString* error) {
    return m_queued.empty() || numberQueued(error);
}

bool HistoryWriter::numberQueued(QString* error) {
    const size_t count = m_queued.size();
    const size_t first = m_numbers.size() - count;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* find = nullptr;
    const bool whole = count == kBatch;
    if (whole) {
        if (!prepare(&m_insertBatch, addressesSql(kBatch).constData(), error) ||
            !prepare(&m_findBatch, findSql(kBatch).constData(), error))
            return false;
        insert = m_insertBatch;
        find = m_findBatch;
    } else if (!prepare(&insert, addressesSql(count).constData(), error) ||
               !prepare(&find, findSql(count).constData(), error)) {
        sqlite3_finalize(insert);
        return false;
    }
    // An empty key is bound as an empty blob, never as NULL.
    const auto keyOf = [this](const Queued& q) { return m_keys.data() + q.keyAt; };
    for (size_t i = 0; i < count; ++i) {
        const Queued& q = m_queued[i];
        const int p = static_cast<int>(2 * i);
        sqlite3_bind_blob64(insert, p + 1, q.length ? keyOf(q) : "", q.length, SQLITE_STATIC);
        sqlite3_bind_text64(insert, p + 2, q.length ? m_ids.data() + q.idAt : "", q.length,
                            SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_blob64(find, static_cast<int>(i) + 1, q.length ? keyOf(q) : "", q.length,
                            SQLITE_STATIC);
    }
    bool ok = sqlite3_step(insert) == SQLITE_DONE || fail(error);
    if (ok && static_cast<size_t>(sqlite3_changes(m_handle)) == count) {
        // All new: SQLite numbered them one after the other, in the order given.
        const int64_t last = sqlite3_last_insert_rowid(m_handle);
        for (size_t i = 0; i < count; ++i)
            m_numbers[first + i] = last - static_cast<int64_t>(count - 1 - i);
    } else if (ok) {
        // Some were known: ask for every number. The keys are distinct, so each row names one.
        std::unordered_map<std::string_view, size_t> place;
        for (size_t i = 0; i < count; ++i) {
            const Queued& q = m_queued[i];
            place.emplace(std::string_view(keyOf(q), q.length), first + i);
        }
        size_t found = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(find)) == SQLITE_ROW) {
            const std::string_view key(static_cast<const char*>(sqlite3_column_blob(find, 0)),
                                       static_cast<size_t>(sqlite3_column_bytes(find, 0)));
            if (const auto it = place.find(key); it != place.end()) {
                m_numbers[it->second] = sqlite3_column_int64(find, 1);
                ++found;
            }
        }
        ok = (step == SQLITE_DONE && found == count) || fail(error);
    }
    sqlite3_reset(insert);
    sqlite3_reset(find);
    if (!whole) {
        sqlite3_finalize(insert);
        sqlite3_finalize(find);
    }
    m_queued.clear();
    m_keys.clear();
    m_ids.clear();
    return ok;
}

namespace {

// The best kRows of a month's values as they stream by, ties by place: the addresses were
// queued in the index's order, so a lower place is a lower folded key, as every list orders
// its ties.
class StreamedTop {
public:
    void offer(int64_t value, int64_t place) {
        if (value <= 0)
            return;
        const Entry e{value, place};
        if (m_best.size() < size_t(MonthTopTable::kRows)) {
            m_best.push_back(e);
            std::push_heap(m_best.begin(), m_best.end(), before);
        } else if (before(e, m_best.front())) {
            std::pop_heap(m_best.begin(), m_best.end(), before);
            m_best.back() = e;
            std::push_heap(m_best.begin(), m_best.end(), before);
        }
    }
    // In rank order, each place given as its number.
    MonthTopTable::Ranked take(const std::vector<int64_t>& numbers) {
        std::sort(m_best.begin(), m_best.end(), before);
        MonthTopTable::Ranked ranked;
        for (const Entry& e : m_best)
            ranked.push_back({numbers[static_cast<size_t>(e.place)], e.value});
        return ranked;
    }

private:
    struct Entry {
        int64_t value;
        int64_t place;
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.value != b.value ? a.value > b.value : a.place < b.place;
    }
    std::vector<Entry> m_best;  // a heap whose front is the last of them
};

}  // namespace

bool HistoryWriter::monthsWithoutTotals(const std::vector<MonthCount>& counts,
                                        std::vector<int>* months, QString* error) {
    sqlite3_stmt* known = nullptr;
    if (!prepare(&known, "SELECT 1 FROM TrafficMonth WHERE Month = ?1", error))
        return false;
    bool ok = true;
    std::vector<int> asked;  // a few dozen at most: a search beats a tree
    for (const MonthCount& c : counts) {
        if (std::find(asked.begin(), asked.end(), c.month) != asked.end())
            continue;
        asked.push_back(c.month);
        sqlite3_bind_int(known, 1, c.month);
        const int step = sqlite3_step(known);
        sqlite3_reset(known);
        if (step == SQLITE_DONE)
            months->push_back(c.month);
        else if (step != SQLITE_ROW) {
            ok = fail(error);
            break;
        }
    }
    sqlite3_finalize(known);
    return ok;
}

bool HistoryWriter::addMonths(std::vector<MonthCount>& counts, QString* error) {
    // A month the history had no counts of holds only this run's: its lists are ranked here,
    // from the counts at hand; a month that had counts is ranked again from its rows.
    std::vector<int> fresh;
    if (!monthsWithoutTotals(counts, &fresh, error))
        return false;
    std::map<int, std::pair<StreamedTop, StreamedTop>> tops;
    for (const int month : fresh)
        tops[month];
    for (const MonthCount& c : counts) {
        if (const auto it = tops.find(c.month); it != tops.end()) {
            it->second.first.offer(c.in, c.addressNo);
            it->second.second.offer(c.out, c.addressNo);
        }
    }
    for (MonthCount& c : counts)
        c.addressNo = m_numbers[static_cast<size_t>(c.addressNo)];
    std::sort(counts.begin(), counts.end(), [](const MonthCount& a, const MonthCount& b) {
        return a.month != b.month ? a.month < b.month : a.addressNo < b.addressNo;
    });
    sqlite3_stmt* full = nullptr;
    sqlite3_stmt* rest = nullptr;
    sqlite3_stmt* totals = nullptr;
    const size_t restRows = counts.size() % kBatch;
    bool ok = (counts.size() < kBatch || prepare(&full, upsertSql(kBatch).constData(), error)) &&
              (restRows == 0 || prepare(&rest, upsertSql(restRows).constData(), error)) &&
              prepare(&totals,
                      "INSERT INTO TrafficMonth (Month, InCount, OutCount) VALUES (?1, ?2, ?3)"
                      " ON CONFLICT (Month) DO UPDATE SET InCount = InCount + excluded.InCount,"
                      " OutCount = OutCount + excluded.OutCount",
                      error);
    std::map<int, std::pair<int64_t, int64_t>> months;
    for (size_t at = 0; ok && at < counts.size();) {
        const size_t n = std::min(kBatch, counts.size() - at);
        sqlite3_stmt* upsert = n == kBatch ? full : rest;
        for (size_t i = 0; i < n; ++i) {
            const MonthCount& c = counts[at + i];
            const int p = static_cast<int>(4 * i);
            sqlite3_bind_int(upsert, p + 1, c.month);
            sqlite3_bind_int64(upsert, p + 2, c.addressNo);
            sqlite3_bind_int64(upsert, p + 3, c.in);
            sqlite3_bind_int64(upsert, p + 4, c.out);
            auto& month = months[c.month];
            month.first += c.in;
            month.second += c.out;
        }
        ok = sqlite3_step(upsert) == SQLITE_DONE || fail(error);
        sqlite3_reset(upsert);
        at += n;
    }
    for (auto it = months.begin(); ok && it != months.end(); ++it) {
        sqlite3_bind_int(totals, 1, it->first);
        sqlite3_bind_int64(totals, 2, it->second.first);
        sqlite3_bind_int64(totals, 3, it->second.second);
        ok = sqlite3_step(totals) == SQLITE_DONE || fail(error);
        sqlite3_reset(totals);
    }
    sqlite3_finalize(full);
    sqlite3_finalize(rest);
    sqlite3_finalize(totals);
    MonthTopTable lists(m_db);
    for (auto it = tops.begin(); ok && it != tops.end(); ++it)
        ok = lists.keep(it->first, it->second.first.take(m_numbers),
                        it->second.second.take(m_numbers), error);
    return ok;
}
