#pragma once

#include "logproc/LogPlanner.h"
#include "store/LogProgressTable.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <vector>

// The logs of a run, read one after the other as if they were one: which log is being read,
// where its counting starts, how far each was counted (the rows the run records), and how many
// of their bytes are behind the run.
class LogSequence {
public:
    LogSequence(PlannedLogs planned, bool incremental);

    // Whether any log has something new to count.
    bool hasWork() const;
    // The month the counting stood in before the first log to read (0 when it starts afresh),
    // and after the last log (for a run that finds nothing new).
    int monthBeforeWork() const;
    int monthAtEnd() const;

    // Opens the first log with something to count, standing where its counting starts.
    bool openFirst(QString* error);
    // Notes how far the current log was counted (offset, in month), and opens the next log to
    // read; false when there is none, and then atEnd(). false with error set when the bytes
    // before offset, which the next run checks, can no longer be read.
    bool endLog(qint64 offset, qint64 laterBytes, short month, const QDateTime& now,
                QString* error);
    bool openCurrent(QString* error);
    bool atEnd() const { return m_current >= m_plans.size(); }

    LogReader& reader() { return *m_reader; }
    const LogPlan& current() const { return m_plans[m_current]; }
    bool incremental() const { return m_incremental; }
    std::vector<LogProgressRow>& progressRows() { return m_progress; }
    const QStringList& notices() const { return m_notices; }

    // The files' sizes added up, 0 when one of them is a pipe; how far the run is through them
    // (of a compressed log, the compressed bytes taken), counted with the second reader's bytes;
    // once every log is read, the sizes added up again (-1 with a pipe).
    qint64 progressMaximum() const;
    qint64 progressValue(qint64 laterBytes) const;
    // The bytes of the logs' text read so far.
    qint64 textBytes(qint64 laterBytes) const;
    void closeReader() { m_reader->close(); }

private:
    // Brings the reader to offset; false when the log ends before it or cannot go back to it.
    bool moveReader(qint64 offset, QString* error);
    bool openAt(size_t index, QString* error);
    // The files' sizes added up; -1 when one of them is a pipe.
    qint64 filesSize() const;

    std::vector<LogPlan> m_plans;
    std::vector<std::unique_ptr<LogReader>> m_planReaders;
    bool m_incremental = false;
    QStringList m_notices;
    size_t m_current = 0;
    std::unique_ptr<LogReader> m_reader = std::make_unique<LogReader>();
    std::vector<LogProgressRow> m_progress;  // to write: how far each log read was counted
    qint64 m_doneFileBytes = 0;              // of the logs done, their files' sizes
    qint64 m_doneTextBytes = 0;              // ... and the bytes of text read from them
};
