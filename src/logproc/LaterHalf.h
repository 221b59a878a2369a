#pragma once

#include "logproc/ChunkTally.h"
#include "logproc/LogReader.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

// The later half of a large log, tallied on a second thread while the run reads the first half.
// Its tally is the run's to merge once the thread is done.
class LaterHalf {
public:
    ~LaterHalf() { stop(); }

    // Starts tallying the log whole reads (the same file, whatever its name has become) from
    // split to its end; false when the log cannot be read there, and then nothing runs.
    // holdUnterminated: see LogReader::setHoldUnterminated.
    bool start(const LogReader& whole, qint64 split, bool holdUnterminated = false);
    // Ends the thread early, for a run that fails or is dropped.
    void stop();

    bool running() const { return m_done.valid(); }
    // Waits up to deadline for the thread to finish; true once it has, and then the tally is
    // complete (or holds the read error).
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

    ChunkTally& tally() { return m_tally; }
    // Bytes read so far, safe to ask while the thread runs.
    qint64 bytesRead() const;
    // Once done: the offset just behind the last whole line read.
    qint64 lastLineEnd() const { return m_lastLineEnd; }

private:
    qint64 m_split = -1;
    qint64 m_lastLineEnd = 0;
    LogReader m_reader;
    ChunkTally m_tally;
    std::atomic<int64_t> m_position{0};
    std::atomic<bool> m_stop{false};
    std::future<void> m_done;
};
