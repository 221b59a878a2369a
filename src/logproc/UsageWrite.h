#pragma once

#include "logproc/AddressTable.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

class StatsDb;

// The end of a run: the latest-run counters cleared, the addresses of both halves of the log
// added to table Usage in the index's order, and the commit. It works on a thread of its own, so
// the window that waits for it keeps handling events; the database stays one transaction.
class UsageWrite {
public:
    ~UsageWrite() { stop(); }

    // Takes the tables: the later half's addresses count towards the first half's, whose
    // spelling wins. The database must be inside its write transaction and be left alone until
    // the write is done.
    void start(StatsDb& db, AddressTable first, AddressTable later);
    // Ends the thread early, for a run that fails or is dropped; the transaction stays open.
    void stop();

    bool started() const { return m_thread.valid() || m_finished; }
    // Waits up to deadline; true once the write is done, and then error() tells how it went.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool succeeded() const { return m_finished && m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // A write that would take a stored count past the largest one a count may hold is not
    // committed; this names the row.
    const QString& overLimitId() const { return m_overLimitId; }

    // Progress, safe to ask while the thread runs: rows looked at and addresses written, of
    // the rows there are plus the addresses; both 0 until they are known.
    int64_t done() const { return m_progress.load(std::memory_order_relaxed); }
    int64_t total() const { return m_total.load(std::memory_order_relaxed); }
    // Once done: distinct addresses of the run, those new to the table, and the counts.
    size_t addresses() const { return m_addresses; }
    int64_t added() const { return m_added; }
    int64_t received() const { return m_received; }
    int64_t sent() const { return m_sent; }

private:
    bool run(StatsDb& db);
    bool writeMerged(class UsageWriter& writer);

    AddressTable m_first, m_later;
    std::future<bool> m_thread;
    bool m_finished = false;
    QString m_error;
    QString m_overLimitId;
    size_t m_addresses = 0;
    int64_t m_added = 0, m_received = 0, m_sent = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_progress{0};
    std::atomic<int64_t> m_total{0};
    int64_t m_rowsTotal = 0;
};
