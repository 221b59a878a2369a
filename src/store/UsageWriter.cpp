#include "store/UsageWriter.h"

#include "store/StatsDb.h"

#include <sqlite3.h>

#include <algorithm>

UsageWriter::UsageWriter(const StatsDb& db) : m_db(db), m_handle(db.handle()) {}

UsageWriter::~UsageWriter() {
    sqlite3_finalize(m_upsert);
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

bool UsageWriter::add(std::string_view id, int64_t in, int64_t out, QString* error, bool* added,
                      bool* overLimit) {
    // An update that would take a count past the limit is skipped by its WHERE, so only the rows
    // a run writes are checked, as they are written, without reading the table again. A sum
    // too large for a whole number becomes a real one, which compares above the limit too.
    if (!m_upsert &&
        (!m_handle ||
         sqlite3_prepare_v3(
             m_handle,
             "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES (?1, ?2, ?3, ?2, "
             "?3)"
             " ON CONFLICT (lower(ID)) DO UPDATE SET"
             " TotalIn = TotalIn + excluded.TotalIn, TotalOut = TotalOut + excluded.TotalOut,"
             " LastIn = LastIn + excluded.LastIn, LastOut = LastOut + excluded.LastOut"
             " WHERE TotalIn + excluded.TotalIn <= ?4 AND TotalOut + excluded.TotalOut <= ?4"
             " AND LastIn + excluded.LastIn <= ?4 AND LastOut + excluded.LastOut <= ?4",
             -1, SQLITE_PREPARE_PERSISTENT, &m_upsert, nullptr) != SQLITE_OK))
        return fail("Cannot write table Usage of", error);
    // An empty view may have no data; SQLite would take that for NULL.
    sqlite3_bind_text64(m_upsert, 1, id.empty() ? "" : id.data(), id.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    sqlite3_bind_int64(m_upsert, 2, in);
    sqlite3_bind_int64(m_upsert, 3, out);
    sqlite3_bind_int64(m_upsert, 4, m_limit);
    // An upsert that updates leaves the last insert's rowid alone, so clear it to tell the two
    // apart.
    sqlite3_set_last_insert_rowid(m_handle, 0);
    bool ok = sqlite3_step(m_upsert) == SQLITE_DONE || fail("Cannot write table Usage of", error);
    if (added)
        *added = ok && sqlite3_last_insert_rowid(m_handle) != 0;
    const bool above = ok && (sqlite3_changes(m_handle) == 0 || in > m_limit || out > m_limit);
    if (overLimit) {
        *overLimit = above;
    } else if (above) {
        // A caller that does not ask must not take a skipped row for a written one.
        *error = m_db.describe(QStringLiteral("Cannot write table Usage of"),
                               QStringLiteral("a count would pass the largest one"));
        ok = false;
    }
    sqlite3_reset(m_upsert);
    return ok;
}
