#include "store/HistoryWriter.h"

#include "store/IdKey.h"
#include "store/StatsDb.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

HistoryWriter::HistoryWriter(const StatsDb& db) : m_db(db), m_handle(db.handle()) {}

HistoryWriter::~HistoryWriter() {
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_insert);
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

bool HistoryWriter::addressNo(std::string_view id, int64_t* number, QString* error) {
    if (!prepare(&m_find, "SELECT AddressNo FROM HistoryAddress WHERE IdKey = ?1", error) ||
        !prepare(&m_insert, "INSERT INTO HistoryAddress (IdKey, ID) VALUES (?1, ?2)", error))
        return false;
    FoldIdKey(id, &m_key);
    // An empty key is bound as an empty blob, never as NULL.
    sqlite3_bind_blob64(m_find, 1, m_key.empty() ? "" : m_key.data(), m_key.size(), SQLITE_STATIC);
    const int found = sqlite3_step(m_find);
    if (found == SQLITE_ROW)
        *number = sqlite3_column_int64(m_find, 0);
    sqlite3_reset(m_find);
    if (found == SQLITE_ROW)
        return true;
    if (found != SQLITE_DONE)
        return fail(error);
    sqlite3_bind_blob64(m_insert, 1, m_key.empty() ? "" : m_key.data(), m_key.size(),
                        SQLITE_STATIC);
    sqlite3_bind_text64(m_insert, 2, id.empty() ? "" : id.data(), id.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    const bool ok = sqlite3_step(m_insert) == SQLITE_DONE;
    sqlite3_reset(m_insert);
    if (!ok)
        return fail(error);
    *number = sqlite3_last_insert_rowid(m_handle);
    return true;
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

}  // namespace

bool HistoryWriter::addMonths(std::vector<MonthCount>& counts, QString* error) {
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
    return ok;
}
