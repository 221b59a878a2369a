#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

// Reads a log in large blocks and hands out its lines without copying them. Lines end at LF,
// CR LF or CR; a line may be of any length. A line stays valid until the next call of next().
class LogReader {
public:
    bool open(const QString& path, QString* error);
    void close();
    bool rewind(QString* error);
    // Reads only the bytes from begin up to end, as if they were the whole log; rewinds to begin.
    bool setRange(qint64 begin, qint64 end, QString* error);
    // The offset just behind the first line end at or after offset, or the log's size.
    qint64 nextLineStart(qint64 offset);

    // false at the end of the log, or on a read error (then error() is set).
    bool next(std::string_view* line);

    qint64 size() const { return m_size; }
    // Offset of the next byte to be read, counted from 0.
    qint64 position() const { return m_bufferOffset + static_cast<qint64>(m_cur); }
    const QString& error() const { return m_error; }

    // Called before the buffer moves, which ends the life of every line handed out so far.
    void setBeforeRefill(std::function<void()> hook) { m_beforeRefill = std::move(hook); }

private:
    bool fill();
    void scanForLoneCr(size_t from);

    QFile m_file;
    QString m_path;
    qint64 m_size = 0;
    qint64 m_begin = 0;
    qint64 m_limit = 0;
    std::vector<char> m_buffer;
    size_t m_cur = 0;  // next unread byte in the buffer
    size_t m_end = 0;  // end of valid data in the buffer
    qint64 m_bufferOffset = 0;
    bool m_eof = false;
    bool m_loneCr = false;  // the buffer holds a CR that is not the first half of CR LF
    QString m_error;
    std::function<void()> m_beforeRefill;
};
