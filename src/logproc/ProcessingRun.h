#pragma once

#include "logproc/LogPlanner.h"
#include "logproc/LogSequence.h"
#include "logproc/MonthLedger.h"
#include "logproc/RunCommit.h"
#include "logproc/RunShown.h"
#include "logproc/SplitTally.h"
#include "store/StatsDb.h"
#include "store/WriteTransaction.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// One processing run: turns mail logs into counts in the statistics database. Several logs are
// read in the order given as if they were one. The counts are gathered in memory and written at
// the end in one transaction, so the database holds either the state before the run or the
// complete result, never a part of it. Every run records in the same transaction how far it
// counted each log; an incremental run reads a log seen before from there on.
//
// The run itself only steps through its states; the jobs are its parts': the plan of the logs
// (PlanLogs), reading them in turn (LogSequence), tallying them on one thread or two
// (SplitTally), the month rows (MonthLedger), what the window shows (RunShown) and the write
// (RunCommit).
class ProcessingRun {
public:
    using Clock = std::function<QDateTime()>;
    enum class Step { MoreToDo, Done, Failed };
    enum class State { Planning, Reading, Writing, Done, Failed };

    ProcessingRun(QString logPath, QString dbPath, Clock clock);
    ProcessingRun(QStringList logPaths, QString dbPath, Clock clock, bool incremental);
    ~ProcessingRun();

    static QString badLogMessage() { return BadLogMessage(); }

    // Opens the database and the logs and reads the first line. On failure nothing has
    // changed; badLog() tells the refused log from other failures.
    bool start(QString* error);
    bool badLog() const { return m_badLog; }

    // Works for about the given time: reads lines, then writes the counts and commits, each
    // beside the caller's thread, so that a window can repaint between calls. Done once the
    // counts are stored; Failed leaves the database untouched (see error()), also when the
    // system refuses memory or a thread.
    Step work(std::chrono::milliseconds budget);
    // Does what work() has not done yet, at once; false (with the database untouched) on failure.
    bool finish(QString* error);

    State state() const { return m_state; }
    const QString& error() const { return m_error; }
    // What an incremental run has to say besides its counts (a log counted anew, say).
    QStringList notices() const;
    // The logs the run reads, in order: those given, and for one log given to an incremental
    // run, its rotations since it was counted last before it.
    const QStringList& logPaths() const { return m_logPaths; }
    // When the log counted last has been rotated away: what is missing from the counts; the run
    // counted what was there.
    const QString& gap() const { return m_gap; }

    // Called again and again while the database is locked by another program, for up to a few
    // seconds, so a window can repaint meanwhile; without it the run simply waits.
    void setBusyWait(StatsDb::BusyWait wait) { m_busyWait = std::move(wait); }

    // The date the run's lines get their years by (see MonthLedger::calendarMonth): today
    // unless set, an earlier date for counting an archived log. A later date than today is
    // refused: no month may land in the future.
    void setAsOf(const QDate& date) { m_asOf = date; }
    // Without the kept history: only for measuring what keeping it costs.
    void setKeepHistory(bool keep) { m_commit.setKeepHistory(keep); }

    // Logs above this size are read in two halves at once, the later one on a second thread.
    static constexpr qint64 kDefaultSplitSize = SplitTally::kDefaultSplitSize;
    void setSplitSize(qint64 bytes) { m_split.setSplitSize(bytes); }
    RunDisplay display() const;
    RunSummary summary() const;

private:
    bool openDatabase();
    bool plan();
    bool startReading();
    bool takeCountsAsTheyStand();
    bool openLog(bool first);
    Step workFor(std::chrono::milliseconds budget);
    Step read(std::chrono::steady_clock::time_point deadline);
    Step write(std::chrono::steady_clock::time_point deadline);
    bool startWrite();
    bool countedNothing() const;
    // The one way out of a failure: stops every thread, rolls back, keeps the message.
    bool fail(const QString& message);
    void done();

    QStringList m_logPaths;
    QString m_gap;
    bool m_incremental = false;
    QString m_dbPath;
    Clock m_clock;
    StatsDb::BusyWait m_busyWait;

    State m_state = State::Planning;
    QString m_error;
    bool m_badLog = false;
    QDateTime m_now;  // the clock's time for this slice of work
    QDate m_asOf;
    bool m_archived = false;  // the lines' years are taken from an earlier date than today
    bool planArchive();

    std::unique_ptr<StatsDb> m_db;
    std::unique_ptr<WriteTransaction> m_transaction;
    std::unique_ptr<LogSequence> m_logs;
    SplitTally m_split;
    MonthLedger m_ledger;
    RunShown m_shown;
    RunCommit m_commit;
    qint64 m_bytesRead = 0;  // of the logs' text, once they are read
    size_t m_addresses = 0;
};
