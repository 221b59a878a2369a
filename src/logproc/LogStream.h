#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Where the bytes of a log come from when they cannot be read in place: standard input, a pipe,
// or a compressed file decoded as it is read.
class LogStream {
public:
    virtual ~LogStream() = default;
    // Up to max bytes into dst: how many, 0 at the end, -1 on a fault (see error()).
    virtual qint64 read(char* dst, qint64 max) = 0;
    const QString& error() const { return m_error; }
    // What was read but not counted, once the stream has ended (gzip's trailing garbage, say);
    // empty when there is nothing to say.
    const QString& warning() const { return m_warning; }
    // Bytes taken from the file so far (before decoding); safe to ask from another thread.
    qint64 consumed() const { return m_consumed.load(std::memory_order_relaxed); }

protected:
    qint64 fail(const QString& message) {
        m_error = message;
        return -1;
    }
    QString m_error;
    QString m_warning;
    std::atomic<qint64> m_consumed{0};
};

enum class LogFormat { Plain, Gzip, Bzip2, Xz, Zstd };

// The format the first bytes of a log show.
LogFormat DetectLogFormat(const char* head, size_t size);
QString LogFormatName(LogFormat format);

// Reads a file descriptor (which it owns), after the bytes already taken from it to see its format.
std::unique_ptr<LogStream> MakeFdStream(int fd, QByteArray head);
// Decodes what the input gives, on a thread of its own so that decoding and counting use two
// cores. name is the log's name for messages.
std::unique_ptr<LogStream> MakeDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                       const QString& name);
