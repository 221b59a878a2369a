#pragma once

#include "store/MonthRanker.h"

#include <QString>

#include <cstdint>
#include <map>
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
    // Month rows are held until chunkRows of them are waiting.
    static constexpr size_t kChunkRows = size_t(1) << 16;
    explicit HistoryWriter(const StatsDb& db, size_t chunkRows = kChunkRows);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Queues the address with that ID (matched without regard to ASCII letter case), to be added
    // with this spelling when the history does not know it yet; *place is its place in
    // numbers(). The addresses are looked up and added many to a statement; calls in the
    // index's order (AddressTable's sortedKeys) keep that in step with the file. The ID is
    // copied.
    bool queueAddress(std::string_view id, int64_t* place, QString* error);
    // Numbers the addresses still queued; then numbers()[place] is each address's AddressNo.
    bool numberAddresses(QString* error);
    const std::vector<int64_t>& numbers() const { return m_numbers; }
    // Adds an address's counts in one month, once for each month and address, in the order the
    // addresses were queued; place is the address's place in numbers(). The rows are held and
    // written many at a time, each lot sorted so that its write walks the table forward: memory
    // stays bounded however many months a run has.
    bool addMonth(int month, int64_t place, int64_t in, int64_t out, QString* error);
    // Writes the rows still held and each month's totals, then ranks the months it can (see
    // MonthRanker).
    bool finishMonths(QString* error);

private:
    bool fail(QString* error) const;
    bool prepare(sqlite3_stmt** stmt, const char* sql, QString* error);

    const StatsDb& m_db;
    sqlite3* m_handle = nullptr;
    bool numberQueued(QString* error);
    bool writeRows(QString* error);

    sqlite3_stmt* m_insertBatch = nullptr;  // kBatch addresses
    sqlite3_stmt* m_findBatch = nullptr;
    std::string m_keys;  // the queued addresses' folded keys, one after the other
    std::string m_ids;   // ... and their spellings
    struct Queued {
        size_t keyAt = 0, idAt = 0, length = 0;
    };
    std::vector<Queued> m_queued;
    std::vector<int64_t> m_numbers;

    size_t m_chunkRows;
    sqlite3_stmt* m_upsertBatch = nullptr;                // kBatch month rows
    std::vector<MonthCount> m_rows;                       // addressNo holds the place until written
    std::map<int, std::pair<int64_t, int64_t>> m_totals;  // by month: received, sent
    MonthRanker m_ranker;
};
