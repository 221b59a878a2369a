/*
 * Two LogStream implementations. FdStream hands out the bytes already peeked from a descriptor,
 * then reads the descriptor itself. ThreadedStream runs another stream's reads on a thread of its
 * own, which fills 1 MiB blocks and keeps at most four queued ahead of the reader. Reader and
 * producer share the queue of filled blocks and a list of spent buffers for reuse. One mutex
 * guards both, and the two sides wake each other through one condition variable. MakeDecoder puts
 * the format's decoder behind a ThreadedStream.
 */
#include "logproc/LogStream.h"

#include "ground/ResourceFailure.h"
#include "logproc/LogFormats.h"

#include <QObject>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>
#include <cerrno>

namespace {

class FdStream : public LogStream {
public:
    FdStream(int fd, QByteArray head) : m_fd(fd), m_head(std::move(head)) {}
    ~FdStream() override { ::close(m_fd); }

    // The peeked head is served first and is not added to consumed(), which counts only bytes read
    // from the descriptor; a read interrupted by a signal is retried.
    qint64 read(char* dst, qint64 max) override {
        if (m_headAt < m_head.size()) {
            const qint64 n = std::min<qint64>(max, m_head.size() - m_headAt);
            std::memcpy(dst, m_head.constData() + m_headAt, static_cast<size_t>(n));
            m_headAt += n;
            return n;
        }
        for (;;) {
            const ssize_t got = ::read(m_fd, dst, static_cast<size_t>(max));
            if (got >= 0) {
                m_consumed.fetch_add(got, std::memory_order_relaxed);
                return got;
            }
            if (errno != EINTR)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

private:
    int m_fd;
    QByteArray m_head;
    qint64 m_headAt = 0;
};

// Runs a decoder on its own thread, a few blocks ahead of the reader.
class ThreadedStream : public LogStream {
public:
    explicit ThreadedStream(std::unique_ptr<LogStream> inner) : m_inner(std::move(inner)) {
        m_thread = std::thread([this] { produce(); });
    }
    // The producer looks at m_stop only while it waits for room, so join waits out any block it is
    // still filling from the inner stream.
    ~ThreadedStream() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    qint64 read(char* dst, qint64 max) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        // Woken with nothing queued means the producer has finished: a thrown failure's message
        // wins over the inner stream's error; otherwise this is the end.
        if (m_ready.empty()) {
            if (m_failed)
                return fail(m_failure.isEmpty() ? m_inner->error() : m_failure);
            m_warning = m_inner->warning();  // the decoder has finished
            return 0;
        }
        Block& block = m_ready.front();
        const qint64 n = std::min<qint64>(max, static_cast<qint64>(block.size - block.at));
        std::memcpy(dst, block.bytes.data() + block.at, static_cast<size_t>(n));
        block.at += static_cast<size_t>(n);
        // consumed() jumps to the input bytes the producer had taken when this block was filled,
        // so it can run up to a few blocks ahead of the text handed out.
        m_consumed.store(block.consumed, std::memory_order_relaxed);
        // A spent block's buffer goes to the free list, and the producer is woken because the
        // queue now has room.
        if (block.at == block.size) {
            m_free.push_back(std::move(block.bytes));
            m_ready.pop_front();
            m_changed.notify_all();
        }
        return n;
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    static constexpr size_t kBlocksAhead = 4;
    struct Block {
        std::vector<char> bytes;
        size_t size = 0, at = 0;
        qint64 consumed = 0;
    };

    // An exception out of the decoder or an allocation ends production as a failure, which the
    // reader reports once the queued blocks are drained.
    void produce() {
        try {
            produceBlocks();
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_failure = ResourceFailureMessage(e);
            m_finished = true;
            m_failed = true;
            m_changed.notify_all();
        }
    }

    void produceBlocks() {
        for (;;) {
            std::vector<char> bytes;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kBlocksAhead; });
                if (m_stop)
                    return;
                // A spent buffer is reused when there is one; otherwise the resize below allocates
                // a fresh kBlock bytes.
                if (!m_free.empty()) {
                    bytes = std::move(m_free.back());
                    m_free.pop_back();
                }
            }
            bytes.resize(kBlock);
            size_t size = 0;
            // got starts at 1 so the loop runs; it fills the block until it holds kBlock bytes or
            // the inner read returns 0 (end) or -1 (fault).
            qint64 got = 1;
            while (size < kBlock && got > 0) {
                got = m_inner->read(bytes.data() + size, static_cast<qint64>(kBlock - size));
                if (got > 0)
                    size += static_cast<size_t>(got);
            }
            std::lock_guard lock(m_mutex);
            // A partly filled last block is still queued, so bytes read before an end or a fault
            // reach the reader before it.
            if (size > 0)
                m_ready.push_back({std::move(bytes), size, 0, m_inner->consumed()});
            if (got <= 0) {
                m_finished = true;
                m_failed = got < 0;
                m_changed.notify_all();
                return;
            }
            m_changed.notify_all();
        }
    }

    std::unique_ptr<LogStream> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_ready;
    std::vector<std::vector<char>> m_free;
    bool m_stop = false, m_finished = false, m_failed = false;
    QString m_failure;  // what stopped the decoder's thread: memory or a thread refused
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<LogStream> MakeFdStream(int fd, QByteArray head) {
    return std::make_unique<FdStream>(fd, std::move(head));
}

std::unique_ptr<LogStream> MakeDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                       const QString& name) {
    std::unique_ptr<LogStream> decoder = MakeFormatDecoder(format, std::move(input), name);
    return std::make_unique<ThreadedStream>(std::move(decoder));
}
