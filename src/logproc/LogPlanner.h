#pragma once

#include "logproc/LineText.h"
#include "logproc/LogPlan.h"
#include "logproc/LogReader.h"

#include <QStringList>

#include <memory>
#include <vector>

// What a run will do with its logs, decided before a line is counted.
struct PlannedLogs {
    std::vector<LogPlan> plans;
    // Each log's reader from the check of its first line, to count with: a file's is closed
    // until its turn (and then opened again from the same file), a pipe's stays open.
    std::vector<std::unique_ptr<LogReader>> readers;
    QStringList notices;  // what an incremental run has to say (a log counted anew, say)
};

// Why a run is refused before it counts: a log that is not a mail log at all (badLog), or one
// that cannot be read or read on from where it was counted.
struct PlanRefusal {
    QString message;
    bool badLog = false;
    bool hasFirstLine = false;  // the refused log's first date, which the window shows
    ShownText startingDate;
};

// The message of a log whose first line names no month.
inline QString BadLogMessage() {
    return QStringLiteral("Bad MAIL.LOG file");
}

// Opens each log in turn and checks its first line. An incremental run also finds each log in
// the rows earlier runs recorded and plans to read it on from where it was counted; of its
// logs, only the last may still grow (LogPlan::mayGrow).
bool PlanLogs(const QStringList& paths, bool incremental, const std::vector<LogProgressRow>& seen,
              PlannedLogs* planned, PlanRefusal* refusal);

// A log's first line, when it is longer than the bytes a plan looks at, and where the line after
// it begins; false for a line too long to be held (over a megabyte), and for a log that can be
// read only once. Read from the very file log opened, whatever has since taken its name.
bool FirstLineOf(const LogReader& log, QByteArray* line, qint64* nextAt);
