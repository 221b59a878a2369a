#pragma once

#include "logproc/AddressTable.h"
#include "logproc/ChunkTally.h"
#include "logproc/LaterHalf.h"
#include "logproc/LineText.h"
#include "logproc/LogLine.h"
#include "logproc/LogPlan.h"
#include "logproc/LogReader.h"
#include "logproc/UsageWrite.h"
#include "store/StatsDb.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the process window shows of a run. A box of a kind keeps its old text until the run
// counts a message of that kind, so the flags tell which texts the run has set.
struct RunDisplay {
    bool hasStartingDate = false;  // the log's first line has been read
    QString startingDate;
    QString endingDate;
    bool hasIn = false;
    QString inThisMonth, inTotal, currentIn;
    bool hasOut = false;
    QString outThisMonth, outTotal, currentOut;
    qint64 progressMaximum = 0;  // the log file's size; 0 when unknown (a pipe)
    qint64 progressValue = 0;    // byte position, counted from 1, of the next byte to read
    qint64 bytesRead = 0;        // of the log's text
    qint64 linesRead = 0;
    // The write at the end, which follows the reading: whether it has begun, how far it has come,
    // of how far it goes. Both 0 until the write knows its size; equal once it is done.
    bool writing = false;
    qint64 writeMaximum = 0;
    qint64 writeValue = 0;
};

struct RunSummary {
    QString startingDate;
    QString endingDate;
    double inThisMonth = 0, inTotal = 0, outThisMonth = 0, outTotal = 0;
    qint64 linesRead = 0;
    qint64 linesSkipped = 0;
    qint64 skippedSent = 0;  // of linesSkipped; the others are received lines
    qint64 bytes = 0;
    size_t addresses = 0;
    // What this run counted, and the addresses it added to the database (known after finish()).
    qint64 received = 0, sent = 0;
    qint64 newAddresses = 0;
    QString monthName;  // the month row the run ended in
};

// One processing run: turns mail logs into counts in the statistics database. Several logs are
// read in the order given as if they were one. The counts are gathered in memory and written at
// the end in one transaction, so the database holds either the state before the run or the
// complete result, never a part of it. Every run records in the same transaction how far it
// counted each log; an incremental run reads a log seen before from there on.
class ProcessingRun {
public:
    using Clock = std::function<QDateTime()>;
    enum class Step { MoreToDo, Done, Failed };

    ProcessingRun(QString logPath, QString dbPath, Clock clock);
    ProcessingRun(QStringList logPaths, QString dbPath, Clock clock, bool incremental);
    ~ProcessingRun();

    static QString badLogMessage() { return QStringLiteral("Bad MAIL.LOG file"); }

    // Opens the database and the log and reads the first line. On failure nothing has changed;
    // badLog() tells the refused log from other failures.
    bool start(QString* error);
    bool badLog() const { return m_badLog; }

    // Works for about the given time: reads lines, then writes the counts and commits, each
    // beside the caller's thread, so that a window can repaint between calls. Done once the
    // counts are stored; Failed leaves the database untouched (see error()).
    Step work(std::chrono::milliseconds budget);
    // Does what work() has not done yet, at once; false (with the database untouched) on failure.
    bool finish(QString* error);

    const QString& error() const { return m_error; }
    // What an incremental run has to say besides its counts (a log counted anew, say).
    const QStringList& notices() const { return m_notices; }

    // Called again and again while the database is locked by another program, for up to a few
    // seconds, so a window can repaint meanwhile; without it the run simply waits.
    void setBusyWait(StatsDb::BusyWait wait) { m_busyWait = std::move(wait); }

    // Logs above this size are read in two halves at once, the later one on a second thread.
    static constexpr qint64 kDefaultSplitSize = 64 << 20;
    void setSplitSize(qint64 bytes) { m_splitSize = bytes; }
    RunDisplay display() const;
    RunSummary summary() const;

private:
    void changeMonth(short month);
    void resetMonthRow(short month);
    void addToMonth(const MonthCounts& counts);
    // Applies what the tally gathered since the last call: its months, in log order, and its texts.
    void applyTally(ChunkTally& tally);
    void mergeSecondHalf();
    void foldLaterUsers();
    bool startWrite();
    bool planLogs(QString* error);
    bool readCountsAsTheyStand(QString* error);
    // Counting goes on in month, from the counts its row holds.
    void enterMonth(short month);
    void setStartingMonth(const LogLine& firstLine);
    bool openLog(size_t index, QString* error);
    // Brings the reader to offset; false when the log ends before it or cannot go back to it.
    bool moveReader(const LogPlan& plan, qint64 offset);
    // Notes how far the current log was counted; false when it was the last to read.
    bool endLog();
    bool countedNothing() const;
    // Whether a last line without its line end waits for a later run: in an incremental run, of
    // a log its writer may still be adding to. A compressed log is finished.
    bool holdsUnendedLine(const LogReader& reader) const {
        return m_incremental && reader.format() == LogFormat::Plain;
    }
    qint64 position() const;
    void fail(const QString& message);
    void noteOverLimit(qint64 in, qint64 out, const QString& row);
    static QString overLimitMessage(const QString& what);

    QStringList m_logPaths;
    bool m_incremental = false;
    std::vector<LogPlan> m_plans;
    size_t m_current = 0;  // the plan being read
    bool m_laterUsed = false;
    std::vector<LogProgressRow> m_rowsSeen;  // what earlier runs recorded
    std::vector<LogProgressRow> m_progress;  // to write: how far each log read was counted
    QStringList m_notices;
    qint64 m_doneFileBytes = 0;  // of the logs done, their files' sizes
    qint64 m_doneTextBytes = 0;  // ... and the bytes of text read from them
    QString m_dbPath;
    Clock m_clock;
    StatsDb::BusyWait m_busyWait;
    QString m_overLimit;  // the first Traffic row whose count would pass the largest count
    QDateTime m_now;      // the clock's time for this slice of work
    std::unique_ptr<StatsDb> m_db;
    bool m_inTransaction = false;
    std::unique_ptr<LogReader> m_reader = std::make_unique<LogReader>();
    // Each log's reader from the check of its first line, to count with: a pipe opens once.
    std::vector<std::unique_ptr<LogReader>> m_planReaders;
    qint64 m_bytesRead = 0;  // of the log's text, once it is read
    bool m_badLog = false;
    QString m_error;

    std::vector<TrafficRow> m_traffic;
    std::vector<bool> m_trafficChanged;
    short m_month = 0;
    // Whole numbers, so the check against the largest count is exact.
    qint64 m_monthIn = 0, m_monthOut = 0;
    qint64 m_totalIn = 0, m_totalOut = 0;
    struct Shown {
        qint64 month = 0, total = 0;
    };
    Shown m_shownIn, m_shownOut;  // at the last counted message of each kind
    ChunkTally m_first;           // the whole log, or its first half; its addresses are the run's

    qint64 m_splitSize = kDefaultSplitSize;
    bool m_firstHalfDone = false;
    LaterHalf m_later;  // idle unless the log is large enough to be read in two halves
    AddressTable m_laterUsers;
    UsageWrite m_write;
    size_t m_addresses = 0;
    bool m_stored = false;

    ShownText m_startingDate, m_endingDate, m_currentIn, m_currentOut;
    bool m_hasIn = false, m_hasOut = false;
    qint64 m_newAddresses = 0;
    bool m_firstLineRead = false;
};
