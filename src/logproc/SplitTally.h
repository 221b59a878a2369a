#pragma once

#include "logproc/AddressTable.h"
#include "logproc/ChunkTally.h"
#include "logproc/LaterHalf.h"

#include <QString>

#include <chrono>
#include <functional>

class LogReader;

// Tallies the logs of a run one after the other: a large plain log in two halves at once, the
// later one on a second thread, merged in log order as if one reader had read on; anything else
// from its start to its end. The first table's addresses are the run's; those met first in a
// later half join it when the next log begins, and at the end are handed over beside it.
class SplitTally {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    using Apply = std::function<void(ChunkTally&)>;
    enum class Step { MoreToDo, LogDone, Failed };

    // Logs above this size are read in two halves at once.
    static constexpr qint64 kDefaultSplitSize = 64 << 20;
    void setSplitSize(qint64 bytes) { m_splitSize = bytes; }

    // The month the run's counting stands in before its first line (see MonthLedger): lines
    // before the first that names a month are counted there.
    void setStartMonth(short month) { m_first.addressMonth = month; }

    // Starts a log whose reader stands where counting starts. holdUnended: a last line without
    // its line end waits (see LogReader::setHoldUnterminated).
    bool begin(LogReader& reader, const QString& path, qint64 from, bool holdUnended,
               QString* error);
    // Reads until the log is done or the deadline; every tally gathered goes through apply, in
    // log order.
    Step work(LogReader& reader, Deadline deadline, const Apply& apply, QString* error);
    // Once the log is done: the offset just behind its last whole line read.
    qint64 lastLineEnd(const LogReader& reader) const;
    // The bytes of the log's text read by the second reader.
    qint64 laterBytesRead() const { return m_laterUsed ? m_later.bytesRead() : 0; }
    void stop() { m_later.stop(); }

    const ChunkTally& tally() const { return m_first; }
    // Counts one line that comes from outside the log, before the log's own lines.
    void countLine(std::string_view line) { TallyLine(m_first, line); }
    const AddressTable& users() const { return m_first.users; }
    // The run's addresses, and those of the last log's later half.
    AddressTable takeUsers() { return std::move(m_first.users); }
    AddressTable takeLaterUsers() { return std::move(m_laterUsers); }

private:
    void mergeLaterHalf(const Apply& apply);
    void foldLaterUsers();

    qint64 m_splitSize = kDefaultSplitSize;
    ChunkTally m_first;  // the whole log, or its first half
    bool m_firstHalfDone = false;
    LaterHalf m_later;  // idle unless the log is large enough to be read in two halves
    bool m_laterUsed = false;
    AddressTable m_laterUsers;
};
