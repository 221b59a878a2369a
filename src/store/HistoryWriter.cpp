/*
 * Adds a run's counts to the history through batched multi-row SQLite statements. Addresses are
 * queued by folded key and numbered kBatch at a time. One INSERT with ON CONFLICT DO NOTHING adds
 * the unknown ones, and when some were already known, one SELECT ... IN fetches every number.
 * Month rows wait, holding the address's place in numbers(), until chunkRows of them gather.
 * writeRows then numbers pending addresses, shows each row to the ranker, adds it to the month
 * totals and upserts the rows sorted by month and address. finishMonths ends a run: it flushes the
 * rows, upserts each month's totals and hands the numbers to the ranker.
 */
#include "store/HistoryWriter.h"

#include "ground/CountLimit.h"
#include "store/IdKey.h"
#include "store/StatsDb.h"

#include <sqlite3.h>

#include <QObject>

#include <algorithm>
#include <map>
#include <unordered_map>

// chunkRows is raised to at least 1. The ranker works on the same database.
HistoryWriter::HistoryWriter(const StatsDb& db, size_t chunkRows)
    : m_db(db), m_handle(db.handle()), m_chunkRows(std::max<size_t>(chunkRows, 1)), m_ranker(db) {}

// Only the cached full-batch statements live this long. Finalizing a null statement does nothing.
HistoryWriter::~HistoryWriter() {
    sqlite3_finalize(m_upsertBatch);
    sqlite3_finalize(m_insertBatch);
    sqlite3_finalize(m_findBatch);
}

bool HistoryWriter::fail(QString* error) const {
    const QString reason = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                                    : QStringLiteral("the database is not open");
    *error = m_db.describe(QStringLiteral("Cannot write the monthly history of"), reason);
    return false;
}

// Prepares only while *stmt is still null, so a cached statement is built once and reused.
// SQLITE_PREPARE_PERSISTENT marks it as one that will be kept for many runs.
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

// A row whose counts would pass the largest count kept exactly is left as it is, and the
// statement's count of changed rows tells.
QByteArray belowLimit() {
    // Example: with a limit L, a stored InCount of L - 1 plus an incoming 2 fails this WHERE. The
    // DO UPDATE is skipped and the row does not count in sqlite3_changes.
    const QByteArray max = QByteArray::number(CountLimit::kMax);
    return " WHERE InCount + excluded.InCount <= " + max +
           " AND OutCount + excluded.OutCount <= " + max;
}

QString overLimit() {
    return CountLimit::overLimitMessage(QObject::tr("a month's count in the kept history"));
}

// Example: rows = 2 gives VALUES (?, ?, ?, ?), (?, ?, ?, ?), with four parameters per row in the
// order month, address number, in, out.
QByteArray upsertSql(size_t rows) {
    QByteArray sql = "INSERT INTO UsageMonth (Month, AddressNo, InCount, OutCount) VALUES ";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    sql +=
        " ON CONFLICT (Month, AddressNo) DO UPDATE SET"
        " InCount = InCount + excluded.InCount, OutCount = OutCount + excluded.OutCount" +
        belowLimit();
    return sql;
}

QByteArray addressesSql(size_t rows) {
    QByteArray sql = "INSERT INTO HistoryAddress (IdKey, ID) VALUES ";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?)" : ", (?, ?)";
    return sql + " ON CONFLICT (IdKey) DO NOTHING";
}

// The rows come back in no promised order, so the caller matches them to the queue by key.
QByteArray findSql(size_t rows) {
    QByteArray sql = "SELECT IdKey, AddressNo FROM HistoryAddress WHERE IdKey IN (";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

}  // namespace

// Folding changes only ASCII letters, so the key and the ID have the same byte length and one
// length serves both offsets. The address's number stays 0 until its batch is numbered, and
// reaching kBatch queued addresses numbers them at once.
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
    // The queued addresses are the last count entries of m_numbers, so first is where this batch's
    // numbers go.
    const size_t first = m_numbers.size() - count;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* find = nullptr;
    // A full batch reuses the cached statements. A shorter one gets statements built for its size,
    // which are finalized below.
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
        // Example: i = 2 binds the key and ID to insert parameters 5 and 6, and the key to find
        // parameter 3.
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
        // Success needs the lookup to run to the end and to find a number for every queued
        // address.
        ok = (step == SQLITE_DONE && found == count) || fail(error);
    }
    sqlite3_reset(insert);
    sqlite3_reset(find);
    if (!whole) {
        sqlite3_finalize(insert);
        sqlite3_finalize(find);
    }
    // The queue is emptied whether or not the batch succeeded.
    m_queued.clear();
    m_keys.clear();
    m_ids.clear();
    return ok;
}

bool HistoryWriter::addMonth(int month, int64_t place, int64_t in, int64_t out, QString* error) {
    // The place stands in addressNo until writeRows swaps in the number.
    m_rows.push_back({month, place, in, out});
    return m_rows.size() < m_chunkRows || writeRows(error);
}

bool HistoryWriter::writeRows(QString* error) {
    if (m_rows.empty())
        return true;
    // Rows may name addresses queued since the last full batch, so those are numbered before any
    // place is read.
    if (!numberAddresses(error))
        return false;
    for (MonthCount& c : m_rows) {
        const int64_t number = m_numbers[static_cast<size_t>(c.addressNo)];
        // The ranker sees both the place and the number before the place is overwritten.
        if (!m_ranker.see(c.month, c.addressNo, number, c.in, c.out, error))
            return false;
        c.addressNo = number;
        auto& month = m_totals[c.month];
        month.first += c.in;
        month.second += c.out;
    }
    std::sort(m_rows.begin(), m_rows.end(), [](const MonthCount& a, const MonthCount& b) {
        return a.month != b.month ? a.month < b.month : a.addressNo < b.addressNo;
    });
    sqlite3_stmt* rest = nullptr;
    // Example: 300 rows give two full batches of 128 through the cached statement and a rest of 44
    // with its own statement. Fewer than 128 rows prepare only the rest statement.
    const size_t restRows = m_rows.size() % kBatch;
    bool ok =
        (m_rows.size() < kBatch || prepare(&m_upsertBatch, upsertSql(kBatch).constData(), error)) &&
        (restRows == 0 || prepare(&rest, upsertSql(restRows).constData(), error));
    for (size_t at = 0; ok && at < m_rows.size();) {
        const size_t n = std::min(kBatch, m_rows.size() - at);
        sqlite3_stmt* upsert = n == kBatch ? m_upsertBatch : rest;
        for (size_t i = 0; i < n; ++i) {
            const MonthCount& c = m_rows[at + i];
            const int p = static_cast<int>(4 * i);
            sqlite3_bind_int(upsert, p + 1, c.month);
            sqlite3_bind_int64(upsert, p + 2, c.addressNo);
            sqlite3_bind_int64(upsert, p + 3, c.in);
            sqlite3_bind_int64(upsert, p + 4, c.out);
        }
        ok = sqlite3_step(upsert) == SQLITE_DONE || fail(error);
        // Every row of the batch must be inserted or updated. Fewer changes means the limit's
        // WHERE held some back.
        if (ok && static_cast<size_t>(sqlite3_changes(m_handle)) != n) {
            *error = overLimit();
            ok = false;
        }
        sqlite3_reset(upsert);
        at += n;
    }
    sqlite3_finalize(rest);
    // The rows are dropped even when a batch failed.
    m_rows.clear();
    return ok;
}

// m_totals is a std::map, so the months are written oldest first, one upsert each, after writeRows
// has flushed the rows still held.
bool HistoryWriter::finishMonths(QString* error) {
    sqlite3_stmt* totals = nullptr;
    const QByteArray totalsSql =
        "INSERT INTO TrafficMonth (Month, InCount, OutCount) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (Month) DO UPDATE SET InCount = InCount + excluded.InCount,"
        " OutCount = OutCount + excluded.OutCount" +
        belowLimit();
    bool ok = writeRows(error) && prepare(&totals, totalsSql.constData(), error);
    for (auto it = m_totals.begin(); ok && it != m_totals.end(); ++it) {
        sqlite3_bind_int(totals, 1, it->first);
        sqlite3_bind_int64(totals, 2, it->second.first);
        sqlite3_bind_int64(totals, 3, it->second.second);
        ok = sqlite3_step(totals) == SQLITE_DONE || fail(error);
        // Exactly one row must change. 0 means the month's totals would pass the limit.
        if (ok && sqlite3_changes(m_handle) != 1) {
            *error = overLimit();
            ok = false;
        }
        sqlite3_reset(totals);
    }
    sqlite3_finalize(totals);
    m_totals.clear();
    // The ranker keeps its months only when every write before it succeeded.
    return ok && m_ranker.keep(m_numbers, error);
}
