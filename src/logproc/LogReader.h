#pragma once

#include "logproc/LogStream.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// False when standard input is closed (or open for writing only): nothing can be read from it.
bool StandardInputReadable();

// Leaves the bytes of a resized buffer as they come: zeroing megabytes that a read overwrites
// anyway would be most of the cost of a small run.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Reads a log in large blocks and hands out its lines without copying them. Lines end at LF,
// CR LF or CR. The buffer never grows: a line too long for it is handed out in pieces as it
// streams (inLongLine()), so memory does not depend on the length of a line. A line or piece
// stays valid until the next call of next().
class LogReader {
public:
    static constexpr size_t kBufferSize = 4 << 20;
    // A line up to this length always comes whole; a longer one may come in pieces.
    static constexpr size_t kLongLine = 1 << 20;

    LogReader() = default;
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;
    ~LogReader();

    // Opens a log: a plain file, read in place; "-" for standard input; a pipe or device, or
    // a gzip-, bzip2-, xz- or zstd-compressed log (known by its content), read as a stream.
    bool open(const QString& path, QString* error);
    // Opens the file open() opened once more, from its start: the same file even when another
    // has taken its name since (a rotation). A stream cannot be opened again.
    bool reopen(QString* error);
    // Opens the file other reads, with a reading position of its own (for a second thread).
    bool openBeside(const LogReader& other, QString* error);
    // Ends the reading and gives back its memory; a file stays known for reopen().
    void close();
    bool isOpen() const { return m_stream || m_file.isOpen(); }
    // A plain file, read in place: only then can it be rewound and read in ranges.
    bool inPlace() const { return !m_stream; }
    // Standard input, a pipe or a device: what has been read of it cannot be read again.
    bool readOnce() const { return m_stream && !m_regular; }
    // Whether reopen() can open it again: a file named by its path, not standard input.
    bool canReopen() const { return m_origin >= 0; }
    LogFormat format() const { return m_format; }
    bool rewind(QString* error);
    // Reads only the bytes from begin up to end, as if they were the whole log; rewinds to begin.
    bool setRange(qint64 begin, qint64 end, QString* error);
    // The offset just behind the first line end at or after offset, or the log's size.
    qint64 nextLineStart(qint64 offset);

    // A last line without a line end is not handed out: a writer may be in the middle of it.
    void setHoldUnterminated(bool hold) { m_holdUnterminated = hold; }
    // The offset just behind the last line handed out whole (with its line end).
    qint64 lastLineEnd() const { return m_lastLineEnd; }
    // The first n bytes of the log (fewer when it is shorter), before anything is read.
    QByteArray head(size_t n);
    // Goes on to offset without handing out what lies before it; before gets up to
    // kCheckBytes bytes in front of offset. false when the log ends first or cannot be read.
    bool skipTo(qint64 offset, QByteArray* before);
    // Up to kCheckBytes bytes in front of offset, which lies at most at what has been read.
    QByteArray bytesBefore(qint64 offset);
    static constexpr qint64 kCheckBytes = 4096;
    // What a run says of a log cut short under it (a rotation by copy and truncate, say).
    static QString shrankMessage(const QString& path);

    // The first line not yet read (its first piece, when it is a long one), without reading
    // past it: the following next() hands it out again. false when there is none.
    // ended, when given, tells whether the line has its line end.
    bool peek(std::string_view* line, bool* ended = nullptr);
    // After a peek() that gave only the first part of a line longer than it looks at: whether
    // the line has its end further on (looked for in a file; taken as so for a stream).
    bool peekedLineEndsFurther();
    // false at the end of the log, or on a read error (then error() is set).
    bool next(std::string_view* line);
    // The last next() gave a piece of a long line; lineEnded() says whether it was its last piece.
    bool inLongLine() const { return m_longLine; }
    bool lineEnded() const { return !m_continues; }

    // The log's size in bytes, -1 for a stream.
    qint64 size() const { return m_stream ? -1 : m_size; }
    // The progress through the file: bytes of it taken so far and its size (compressed, for a
    // compressed log; 0 when unknown, as for a pipe).
    qint64 fileSize() const { return m_size; }
    qint64 fileTaken() const { return m_stream ? m_stream->consumed() : position(); }
    // Offset of the next byte to be read, counted from 0.
    qint64 position() const { return m_bufferOffset + static_cast<qint64>(m_cur); }
    const QString& error() const { return m_error; }
    // Once the log has been read to its end: what of it was left out, in words (gzip's trailing
    // garbage); empty when nothing was.
    QString warning() const { return m_stream ? m_stream->warning() : QString(); }
    size_t bufferCapacity() const { return m_buffer.capacity(); }

    // Called before the buffer moves, which ends the life of every line handed out so far.
    void setBeforeRefill(std::function<void()> hook) { m_beforeRefill = std::move(hook); }

private:
    bool fill();
    bool findLineEnd(size_t* lineEnd, size_t* next) const;
    // Whether a CR or LF lies in the file at or after offset (a file read in place only).
    bool lineEndFollows(qint64 offset);
    void scanForLoneCr(size_t from);
    std::string_view take(size_t end, size_t next, bool endsLine);
    bool failRead(const QString& reason);
    bool openDescriptor(int fd, bool standardInput, QString* error);
    bool openStream(int fd, const QString& name, QString* error);
    void closeOrigin();
    qint64 readSome(char* dst, qint64 max);

    QFile m_file;
    std::unique_ptr<LogStream> m_stream;
    LogFormat m_format = LogFormat::Plain;
    QString m_path;
    qint64 m_size = 0;
    bool m_regular = false;  // a file, which can be opened again
    int m_origin = -1;       // of a file, a descriptor kept for opening it again
    qint64 m_begin = 0;
    qint64 m_limit = 0;
    std::vector<char, UninitializedAllocator<char>> m_buffer;
    size_t m_cur = 0;  // next unread byte in the buffer
    size_t m_end = 0;  // end of valid data in the buffer
    qint64 m_bufferOffset = 0;
    bool m_eof = false;
    bool m_loneCr = false;     // the buffer holds a CR that is not the first half of CR LF
    bool m_longLine = false;   // the last piece handed out belongs to a long line
    bool m_continues = false;  // ... and more of that line follows
    bool m_holdUnterminated = false;
    bool m_peekedPart = false;  // the last peek() looked at only a part of its line
    static constexpr size_t kFirstRead = 64 << 10;
    // Later reads take this much at most, so the same front part of the buffer is filled over
    // and over: it stays in the cache, and a small run touches few fresh pages, whose first
    // use costs more than reading them.
    static constexpr size_t kReadStep = 256 << 10;
    bool m_firstRead = false;
    qint64 m_lastLineEnd = 0;
    QByteArray m_passed;  // of a stream, the last bytes that have left the buffer
    QString m_error;
    std::function<void()> m_beforeRefill;
};
