/*
 * Runs TallyLines on a std::async thread over a second LogReader opened on the same file, from
 * split to its end, while other code reads the first half. The thread publishes its position
 * through an atomic and checks m_stop at each progress call. stop() or waitUntil() must see the
 * thread finish before the reader is closed.
 */
#include "logproc/LaterHalf.h"

#include "ground/ResourceFailure.h"

bool LaterHalf::start(const LogReader& whole, qint64 split, bool holdUnterminated) {
    QString ignored;
    if (!m_reader.openBeside(whole, &ignored) ||
        !m_reader.setRange(split, m_reader.size(), &ignored)) {
        m_reader.close();
        return false;
    }
    m_reader.setHoldUnterminated(holdUnterminated);
    m_split = split;
    m_lastLineEnd = split;
    m_position = split;
    m_stop = false;
    m_done = std::async(std::launch::async, [this] {
        // An exception ends the tally with a message in its error, rather than leaving the thread.
        try {
            TallyLines(m_reader, m_tally, [this] {
                m_position.store(m_reader.position(), std::memory_order_relaxed);
                return !m_stop.load(std::memory_order_relaxed);
            });
        } catch (const std::exception& e) {
            m_tally.error = ResourceFailureMessage(e);
        }
        m_position.store(m_reader.position(), std::memory_order_relaxed);
        m_lastLineEnd = m_reader.lastLineEnd();
    });
    return true;
}

void LaterHalf::stop() {
    if (!m_done.valid())
        return;
    m_stop = true;
    m_done.wait();
    m_done = {};
    m_reader.close();
}

bool LaterHalf::waitUntil(std::chrono::steady_clock::time_point deadline) {
    if (!m_done.valid())
        return true;
    if (m_done.wait_until(deadline) != std::future_status::ready)
        return false;
    m_done.get();
    m_reader.close();
    return true;
}

qint64 LaterHalf::bytesRead() const {
    // Before start, m_split is -1 and this gives 0. With split 1000 and the position at 4096, it
    // gives 3096.
    return m_split < 0 ? 0 : m_position.load(std::memory_order_relaxed) - m_split;
}
