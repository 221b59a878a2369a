#pragma once

#include <sqlite3.h>

#include <QString>

#include <memory>

// The store's straight-through reads: a statement that finalizes itself, for the tables whose
// rows come by the million, where the toolkit's own query class would cost seconds.
struct FinalizeStatement {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The prepared statement, or an empty one when the handle is missing or the SQL fails.
inline Statement PrepareStatement(sqlite3* handle, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (!handle || sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return {};
    }
    return Statement(stmt);
}

inline QString ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// Many short reads in a row share one read transaction: outside one, each statement would take
// and drop the file's lock and check the journal again, which costs more than a look-up itself.
// Inside a transaction the caller already holds, it does nothing.
class ReadTogether {
public:
    explicit ReadTogether(sqlite3* handle)
        : m_handle(handle && sqlite3_get_autocommit(handle) &&
                           sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
                       ? handle
                       : nullptr) {}
    ~ReadTogether() {
        if (m_handle)
            sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    sqlite3* m_handle;
};
