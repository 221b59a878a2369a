#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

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
    // sortedKeys) keep the write in step with the file.
    // *added (when given) tells whether the row is new, *overLimit whether one of its counts
    // is now above the limit.
    bool add(std::string_view id, int64_t in, int64_t out, QString* error, bool* added = nullptr,
             bool* overLimit = nullptr);
    void setLimit(int64_t limit) { m_limit = limit; }

private:
    bool fail(const char* what, QString* error) const;

    const StatsDb& m_db;
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    int64_t m_limit = INT64_MAX;
};
