#pragma once

#include "logproc/AddressTable.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

class StatsDb;
class WriteTransaction;
struct LogProgressRow;
struct TrafficRow;

// The end of a run, inside its one transaction: the month rows and how far each log was
// counted, written at once; then on a thread of its own, so that the window that waits keeps
// handling events, the latest-run counters cleared, the addresses of both halves of the log
// added to table Usage in the index's order, their months to the kept history, and the commit.
class RunCommit {
public:
    ~RunCommit() { stop(); }

    // Takes the tables: the later half's addresses count towards the first half's, whose
    // spelling wins. The transaction must be under way; the database is left alone until the
    // write is done. False, with nothing started, when a row cannot be written.
    bool start(StatsDb& db, WriteTransaction& transaction, const std::vector<TrafficRow>& months,
               std::vector<LogProgressRow>& progress, AddressTable first, AddressTable later,
               QString* error);
    // The calendar month (year * 100 + month) of the tables' months 0..12; set before start().
    void setCalendar(const std::array<int, 13>& months) { m_calendar = months; }
    // Whether the run adds to the kept history (always, but for the benchmark's comparison).
    void setKeepHistory(bool keep) { m_keepHistory = keep; }
    // Ends the thread early, for a run that fails or is dropped; the transaction is not
    // committed.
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
    bool run(StatsDb& db, WriteTransaction& transaction);
    bool writeUsage(StatsDb& db);
    bool noteOverLimit(const class UsageWriter& writer);
    bool writeMerged(class UsageWriter& writer, class HistoryWriter* history);

    AddressTable m_first, m_later;
    std::array<int, 13> m_calendar{};
    bool m_keepHistory = true;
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
