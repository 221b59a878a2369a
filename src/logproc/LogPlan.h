#pragma once

#include "store/LogProgressTable.h"

#include <QByteArray>
#include <QString>

#include <vector>

class LogReader;

// What a run does with one of its logs: from where it counts, and what it knows of it from
// earlier runs.
struct LogPlan {
    QString path;
    bool read = true;     // false: nothing new to count
    qint64 from = 0;      // the offset counting starts at
    QByteArray head;      // the log's first bytes, which tell it from other logs
    qint64 logNo = 0;     // its row in LogProgress; 0 for a log not seen before
    int knownMonth = 0;   // the month counting stood in at the end of the counted part
    qint64 fileSize = 0;  // for the progress; 0 when unknown
    // Its writer may still be adding to it: the last log of an incremental run. A log before
    // another in the run has been rotated away from its writer and grows no more.
    bool mayGrow = false;
    // Of the rows this run records, the one of the same log read before in the run, which this
    // one reads on from; -1 for none.
    int readOnFrom = -1;
    // A line a rotation cut in two: the log before holds back its last heldTail bytes, and the
    // log after counts the whole line, carriedLine, before its own lines, from behind its piece
    // (heldTailCarried). While the log after is still empty, the piece waits in the log before
    // for a later run.
    qint64 heldTail = 0;
    bool heldTailCarried = false;
    bool empty = false;  // nothing in it yet: a log before it may end inside a line
    QByteArray carriedLine;
    // The rest of carriedLine is this log's first line, longer than the bytes a plan keeps: it
    // is read when the log's turn comes, so that a run over many logs holds one at a time.
    bool restToRead = false;
};

QByteArray Sha256Hex(const QByteArray& bytes);

// Whether a last line without its line end is held back: for a later run, in a log its writer
// may still be adding to (see mayGrow; a compressed log is finished), or for the log after it
// in the run, which holds the rest of that line (heldTail).
bool HoldsUnendedLine(const LogPlan& plan, const LogReader& reader);

// The row of the log whose text begins with head, or nullptr; of several, the one counted
// furthest. A row that is not sound (LogProgressFault) is found too, so that it is replaced.
const LogProgressRow* FindLogProgress(const std::vector<LogProgressRow>& rows,
                                      const QByteArray& head);

// Positions reader (open at the log's start) for an incremental run: behind what row says was
// counted when that part is unchanged and the row is sound. Otherwise it stays at the start,
// notice says why, and the plan counts the log anew.
void PlanIncremental(LogReader& reader, const LogProgressRow& row, LogPlan* plan, QString* notice);
