#include "store/UsageWriter.h"

#include "store/StatsDb.h"

#include <sqlite3.h>

#include <algorithm>

UsageWriter::UsageWriter(const StatsDb& db) : m_db(db), m_handle(db.handle()) {}

UsageWriter::~UsageWriter() {
    for (sqlite3_stmt* statement : {m_batch, m_single, m_savepoint, m_release, m_rollbackTo})
        sqlite3_finalize(statement);
}

bool UsageWriter::fail(const char* what, QString* error) const {
    const QString reason = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                                    : QStringLiteral("the database is not open");
    *error = m_db.describe(QString::fromLatin1(what), reason);
    return false;
}

bool UsageWriter::clearLatestCounters(QString* error, const Progress& progress) {
    if (!m_handle)
        return fail("Cannot write table Usage of", error);
    sqlite3_stmt* last = nullptr;
    sqlite3_stmt* clear = nullptr;
    const bool prepared =
        // Each in a query of its own: together SQLite would read the whole ID index for them.
        sqlite3_prepare_v2(m_handle,
                           "SELECT (SELECT min(rowid) FROM Usage), (SELECT max(rowid) FROM Usage)",
                           -1, &last, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_handle,
                           "UPDATE Usage SET LastIn = 0, LastOut = 0"
                           " WHERE rowid BETWEEN ?1 AND ?2 AND (LastIn <> 0 OR LastOut <> 0)",
                           -1, &clear, nullptr) == SQLITE_OK;
    bool ok = prepared && sqlite3_step(last) == SQLITE_ROW;
    // Rowids run from 1 up unless someone chose others; an empty table has NULLs here.
    const int64_t first = ok ? sqlite3_column_int64(last, 0) : 0;
    const int64_t total = ok && sqlite3_column_type(last, 1) != SQLITE_NULL
                              ? sqlite3_column_int64(last, 1) - first + 1
                              : 0;
    constexpr int64_t kStretch = 1 << 16;
    for (int64_t done = 0; ok && done < total; done += kStretch) {
        sqlite3_bind_int64(clear, 1, first + done);
        sqlite3_bind_int64(clear, 2, first + std::min(total, done + kStretch) - 1);
        ok = sqlite3_step(clear) == SQLITE_DONE;
        sqlite3_reset(clear);
        if (ok && progress && !progress(std::min(total, done + kStretch), total)) {
            error->clear();
            sqlite3_finalize(last);
            sqlite3_finalize(clear);
            return false;
        }
    }
    if (!ok)
        fail("Cannot write table Usage of", error);
    sqlite3_finalize(last);
    sqlite3_finalize(clear);
    return ok;
}

namespace {

// One statement adds many rows: SQLite then finds each next key beside the last one instead of
// descending the index from its root. An update that would take a count past the limit is
// skipped by its WHERE, so only the rows a run writes are checked, as they are written, without
// reading the table again. A sum too large for a whole number becomes a real one, which compares
// above the limit too.
QByteArray upsertSql(int rows) {
    QByteArray sql = "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES ";
    for (int row = 0; row < rows; ++row) {
        const QByteArray id = QByteArray::number(3 * row + 2);
        const QByteArray in = QByteArray::number(3 * row + 3);
        const QByteArray out = QByteArray::number(3 * row + 4);
        sql += (row ? ",(?" : "(?") + id + ",?" + in + ",?" + out + ",?" + in + ",?" + out + ")";
    }
    sql +=
        " ON CONFLICT (lower(ID)) DO UPDATE SET"
        " TotalIn = TotalIn + excluded.TotalIn, TotalOut = TotalOut + excluded.TotalOut,"
        " LastIn = LastIn + excluded.LastIn, LastOut = LastOut + excluded.LastOut"
        " WHERE TotalIn + excluded.TotalIn <= ?1 AND TotalOut + excluded.TotalOut <= ?1"
        " AND LastIn + excluded.LastIn <= ?1 AND LastOut + excluded.LastOut <= ?1";
    return sql;
}

}  // namespace

bool UsageWriter::exec(sqlite3_stmt* statement, QString* error) {
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return ok || fail("Cannot write table Usage of", error);
}

sqlite3_stmt* UsageWriter::upsertFor(int rows, QString* error) {
    sqlite3_stmt** kept = rows == kBatchRows ? &m_batch : rows == 1 ? &m_single : nullptr;
    if (kept && *kept)
        return *kept;
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = upsertSql(rows);
    if (!m_handle || sqlite3_prepare_v3(m_handle, sql.constData(), static_cast<int>(sql.size()),
                                        kept ? SQLITE_PREPARE_PERSISTENT : 0, &statement,
                                        nullptr) != SQLITE_OK) {
        fail("Cannot write table Usage of", error);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (kept)
        *kept = statement;
    return statement;
}

bool UsageWriter::bindRows(sqlite3_stmt* statement, size_t first, size_t count) {
    sqlite3_bind_int64(statement, 1, m_limit);
    for (size_t i = 0; i < count; ++i) {
        const Pending& row = m_pending[first + i];
        const int base = static_cast<int>(3 * i + 2);
        // An empty ID still needs data; SQLite would take a null pointer for NULL.
        sqlite3_bind_text64(statement, base, m_ids.data() + row.offset, row.length, SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_int64(statement, base + 1, row.in);
        sqlite3_bind_int64(statement, base + 2, row.out);
        // A new row is written whatever its counts: a run's own count must be checked here.
        if (row.in > m_limit || row.out > m_limit)
            return false;
    }
    return true;
}

int64_t UsageWriter::largestRowid() {
    sqlite3_stmt* statement = nullptr;
    int64_t rowid = 0;
    if (sqlite3_prepare_v2(m_handle, "SELECT max(rowid) FROM Usage", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rowid = sqlite3_column_int64(statement, 0);  // 0 for an empty table's NULL
    sqlite3_finalize(statement);
    return rowid;
}

bool UsageWriter::add(std::string_view id, int64_t in, int64_t out, QString* error) {
    m_pending.push_back({m_ids.size(), id.size(), in, out});
    m_ids.append(id);
    return m_pending.size() < kBatchRows || writePending(error);
}

bool UsageWriter::writePending(QString* error) {
    if (m_pending.empty())
        return true;
    if (!m_handle)
        return fail("Cannot write table Usage of", error);
    if (m_rowidBefore < 0)
        m_rowidBefore = largestRowid();
    const int rows = static_cast<int>(m_pending.size());
    sqlite3_stmt* upsert = upsertFor(rows, error);
    if (!upsert)
        return false;
    if (!m_savepoint &&
        (sqlite3_prepare_v3(m_handle, "SAVEPOINT usage_rows", -1, SQLITE_PREPARE_PERSISTENT,
                            &m_savepoint, nullptr) != SQLITE_OK ||
         sqlite3_prepare_v3(m_handle, "RELEASE usage_rows", -1, SQLITE_PREPARE_PERSISTENT,
                            &m_release, nullptr) != SQLITE_OK ||
         sqlite3_prepare_v3(m_handle, "ROLLBACK TO usage_rows", -1, SQLITE_PREPARE_PERSISTENT,
                            &m_rollbackTo, nullptr) != SQLITE_OK))
        return fail("Cannot write table Usage of", error);
    bool ok = exec(m_savepoint, error);
    const bool withinLimit = ok && bindRows(upsert, 0, m_pending.size());
    ok = ok && (!withinLimit || exec(upsert, error));
    // Every row is inserted or updated, unless its count would pass the limit.
    const bool allWritten = ok && withinLimit && sqlite3_changes(m_handle) == rows;
    if (upsert != m_batch && upsert != m_single)
        sqlite3_finalize(upsert);
    else
        sqlite3_clear_bindings(upsert);
    if (ok && !allWritten)
        ok = exec(m_rollbackTo, error) && writeOneByOne(error);
    ok = ok && exec(m_release, error);
    m_pending.clear();
    m_ids.clear();
    return ok && m_overLimitId.empty();
}

bool UsageWriter::writeOneByOne(QString* error) {
    sqlite3_stmt* upsert = upsertFor(1, error);
    if (!upsert)
        return false;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        const bool withinLimit = bindRows(upsert, i, 1);
        if (withinLimit && !exec(upsert, error))
            return false;
        if (!withinLimit || sqlite3_changes(m_handle) == 0) {
            const Pending& row = m_pending[i];
            m_overLimitId.assign(m_ids, row.offset, row.length);
            *error = m_db.describe(QStringLiteral("Cannot write table Usage of"),
                                   QStringLiteral("a count would pass the largest one"));
            return true;  // the row is named; the savepoint is released, the write not committed
        }
    }
    return true;
}

bool UsageWriter::finish(QString* error) {
    if (!writePending(error))
        return false;
    if (m_rowidBefore < 0)
        return true;
    sqlite3_stmt* count = nullptr;
    bool ok = sqlite3_prepare_v2(m_handle, "SELECT count(*) FROM Usage WHERE rowid > ?", -1, &count,
                                 nullptr) == SQLITE_OK;
    sqlite3_bind_int64(count, 1, m_rowidBefore);
    ok = ok && sqlite3_step(count) == SQLITE_ROW;
    m_added = ok ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    return ok || fail("Cannot read table Usage of", error);
}
