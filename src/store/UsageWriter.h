#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class StatsDb;
struct sqlite3;
struct sqlite3_stmt;

// Writes the user counts of a processing run to table Usage straight through SQLite: with
// millions of addresses the toolkit's cost per row would be most of the write. It works inside
// the write transaction the StatsDb has begun, and may do so on another thread as long as the
// StatsDb's own thread leaves the connection alone meanwhile.
class UsageWriter {
public:
    explicit UsageWriter(const StatsDb& db);
    ~UsageWriter();
    UsageWriter(const UsageWriter&) = delete;
    UsageWriter& operator=(const UsageWriter&) = delete;

    // Sets LastIn and LastOut of every row to 0, touching only the rows that are not. Works in
    // stretches of rows; after each, progress is told the rows looked at and the rows there are,
    // and may end the work early by returning false (then *error is empty).
    using Progress = std::function<bool(int64_t done, int64_t total)>;
    bool clearLatestCounters(QString* error, const Progress& progress = {});
    // Adds the counts to both counters of the row with that ID (UTF-8, matched without regard to
    // letter case), adding the row when there is none. Calls in the index's order (AddressTable's
    // sortedKeys) keep the write in step with the file. The rows go to the file many to a
    // statement, so a row may be written only by a later call or by finish(); the ID is copied.
    bool add(std::string_view id, int64_t in, int64_t out, QString* error);
    // Writes the rows add() still holds.
    bool finish(QString* error);
    void setLimit(int64_t limit) { m_limit = limit; }
    // Once finished: how many rows were new to the table.
    int64_t added() const { return m_added; }
    // After a failure because a count would pass the limit: that row's ID; the row is not
    // written, and the caller must not commit.
    const std::string& overLimitId() const { return m_overLimitId; }

    static constexpr int kBatchRows = 128;

private:
    struct Pending {
        size_t offset = 0, length = 0;
        int64_t in = 0, out = 0;
    };

    bool fail(const char* what, QString* error) const;
    bool exec(sqlite3_stmt* statement, QString* error);
    sqlite3_stmt* upsertFor(int rows, QString* error);
    bool writePending(QString* error);
    // Row by row, so that the row whose count would pass the limit is found and named.
    bool writeOneByOne(QString* error);
    bool bindRows(sqlite3_stmt* statement, size_t first, size_t count);
    int64_t largestRowid();

    const StatsDb& m_db;
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_batch = nullptr;  // kBatchRows rows
    sqlite3_stmt* m_single = nullptr;
    sqlite3_stmt* m_savepoint = nullptr;
    sqlite3_stmt* m_release = nullptr;
    sqlite3_stmt* m_rollbackTo = nullptr;
    int64_t m_limit = INT64_MAX;
    std::string m_ids;  // the pending rows' IDs, one after the other
    std::vector<Pending> m_pending;
    int64_t m_rowidBefore = -1;  // the largest rowid before the first write; -1 before it
    int64_t m_added = 0;
    std::string m_overLimitId;
};
