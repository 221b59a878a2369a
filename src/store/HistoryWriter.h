#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class StatsDb;
struct sqlite3;
struct sqlite3_stmt;

// One address's counts in one calendar month (year * 100 + month), as a run adds them.
struct MonthCount {
    int month = 0;
    int64_t addressNo = 0;
    int64_t in = 0;
    int64_t out = 0;
};

// Adds a run's counts to the kept history (tables HistoryAddress, UsageMonth and TrafficMonth)
// straight through SQLite, inside the write transaction the StatsDb has begun; like UsageWriter
// it may work on another thread while the StatsDb's own thread leaves the connection alone.
class HistoryWriter {
public:
    explicit HistoryWriter(const StatsDb& db);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // The number of the address with that ID (matched without regard to ASCII letter case),
    // adding the address with this spelling when the history does not know it yet. Calls in the
    // index's order (AddressTable's sortedKeys) keep the lookups in step with the file.
    bool addressNo(std::string_view id, int64_t* number, QString* error);
    // Adds the counts to the address months and each month's totals. Sorts counts first, so
    // the write walks the table forward.
    bool addMonths(std::vector<MonthCount>& counts, QString* error);

private:
    bool fail(QString* error) const;
    bool prepare(sqlite3_stmt** stmt, const char* sql, QString* error);

    const StatsDb& m_db;
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    std::string m_key;
};
