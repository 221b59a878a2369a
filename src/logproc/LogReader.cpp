#include "logproc/LogReader.h"

#include "logproc/FindByte.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

qint64 LogReader::readSome(char* dst, qint64 max) {
    if (m_stream)
        return m_stream->read(dst, max);
    return m_file.read(dst, max);
}

void LogReader::close() {
    m_file.close();
    m_stream.reset();
    // A log waiting for its turn costs no memory.
    decltype(m_buffer)().swap(m_buffer);
    m_passed.clear();
    m_format = LogFormat::Plain;
    m_size = 0;
    m_cur = m_end = 0;
    m_bufferOffset = 0;
    m_eof = false;
    m_loneCr = false;
    m_longLine = m_continues = false;
}

bool LogReader::setRange(qint64 begin, qint64 end, QString* error) {
    m_begin = begin;
    m_limit = end;
    return rewind(error);
}

qint64 LogReader::nextLineStart(qint64 offset) {
    char chunk[65536];
    if (!m_file.seek(offset))
        return m_size;
    qint64 at = offset;
    for (;;) {
        const qint64 got = m_file.read(chunk, sizeof chunk);
        if (got <= 0)
            return m_size;
        for (qint64 i = 0; i < got; ++i) {
            if (chunk[i] == '\n')
                return at + i + 1;
            if (chunk[i] == '\r') {
                // CR LF is one line end; look at the byte behind the CR.
                char next = 0;
                if (i + 1 < got)
                    next = chunk[i + 1];
                else if (m_file.seek(at + i + 1) && m_file.read(&next, 1) != 1)
                    next = 0;
                return at + i + 1 + (next == '\n' ? 1 : 0);
            }
        }
        at += got;
    }
}

bool LogReader::peekedLineEndsFurther() {
    if (!m_peekedPart)
        return false;
    // A stream cannot be looked ahead in; a line it never ends is held back when it is read.
    if (m_stream)
        return true;
    return lineEndFollows(m_bufferOffset + static_cast<qint64>(m_end));
}

bool LogReader::lineEndFollows(qint64 offset) {
    // Read beside the buffer, which stays as it is; the file's reading position comes back.
    const qint64 position = m_file.pos();
    char chunk[65536];
    bool found = false;
    for (qint64 at = offset; !found && at < m_limit && m_file.seek(at);) {
        const qint64 got = m_file.read(chunk, std::min<qint64>(sizeof chunk, m_limit - at));
        if (got <= 0)
            break;
        found = std::memchr(chunk, '\n', static_cast<size_t>(got)) ||
                std::memchr(chunk, '\r', static_cast<size_t>(got));
        at += got;
    }
    m_file.seek(position);
    return found;
}

bool LogReader::rewind(QString* error) {
    if (m_stream) {
        *error = QObject::tr("The mail log \"%1\" is a stream and cannot be read again.")
                     .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (!m_file.seek(m_begin)) {
        *error = QObject::tr("Cannot read the mail log \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(m_path), m_file.errorString());
        return false;
    }
    m_cur = m_end = 0;
    m_bufferOffset = m_begin;
    m_lastLineEnd = m_begin;
    m_firstRead = true;
    m_eof = false;
    m_loneCr = false;
    m_longLine = m_continues = false;
    m_error.clear();
    return true;
}

void LogReader::scanForLoneCr(size_t from) {
    if (FindLoneCr(m_buffer.data() + from, m_buffer.data() + m_end))
        m_loneCr = true;
}

bool LogReader::failRead(const QString& reason) {
    m_error = reason;
    m_eof = true;
    return false;
}

bool LogReader::fill() {
    if (m_beforeRefill)
        m_beforeRefill();
    // Keep the unfinished line at the front and read behind it. It is shorter than kLongLine
    // (a longer one has been handed out in pieces), so there is always room.
    const size_t kept = m_end - m_cur;
    if (m_stream) {
        const size_t keep = std::min<size_t>(m_cur, kCheckBytes);
        m_passed.append(m_buffer.data() + m_cur - keep, static_cast<qsizetype>(keep));
        if (m_passed.size() > kCheckBytes)
            m_passed.remove(0, m_passed.size() - kCheckBytes);
    }
    if (kept > 0 && m_cur > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_cur, kept);
    m_bufferOffset += static_cast<qint64>(m_cur);
    m_cur = 0;
    m_end = kept;

    // Never past the end of the range being read. The first read after a rewind is a small one:
    // often only the first line is looked at, or the reading goes on elsewhere.
    const qint64 readEnd = m_bufferOffset + static_cast<qint64>(m_end);
    const size_t space = m_buffer.size() - m_end;
    const qint64 room =
        std::min(static_cast<qint64>(std::min(space, m_firstRead ? kFirstRead : kReadStep)),
                 m_limit - readEnd);
    m_firstRead = false;
    const qint64 got = room > 0 ? readSome(m_buffer.data() + m_end, room) : 0;
    const QString name = QDir::toNativeSeparators(m_path);
    if (got < 0 && m_format != LogFormat::Plain)
        return failRead(m_stream->error());  // the decoder's own message
    if (got < 0)
        return failRead(QObject::tr("Cannot read the mail log \"%1\": %2.")
                            .arg(name, m_stream ? m_stream->error() : m_file.errorString()));
    if (m_stream) {
        m_eof = got == 0;
        m_end += static_cast<size_t>(got);
        m_loneCr = false;
        scanForLoneCr(0);
        return got > 0;
    }
    // A log cut short under the run (a rotation by copy and truncate, say) would be counted in
    // part; the run must fail instead.
    struct stat st {};
    const bool shrank =
        (got == 0 && room > 0) ||
        (::fstat(m_file.handle(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < readEnd + got);
    if (shrank)
        return failRead(shrankMessage(m_path));
    if (got == 0)
        m_eof = true;
    m_end += static_cast<size_t>(got);
    m_loneCr = false;
    scanForLoneCr(0);
    return got > 0;
}

bool LogReader::findLineEnd(size_t* lineEnd, size_t* next) const {
    const char* base = m_buffer.data();
    if (!m_loneCr) {
        // Fast path: every CR in the buffer belongs to a CR LF pair.
        const char* nl = FindByte(base + m_cur, base + m_end, '\n');
        if (!nl)
            return false;
        size_t end = static_cast<size_t>(nl - base);
        *next = end + 1;
        if (end > m_cur && base[end - 1] == '\r')
            --end;
        *lineEnd = end;
        return true;
    }
    for (size_t i = m_cur; i < m_end; ++i) {
        const char c = base[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 == m_end && !m_eof)
            return false;  // need the next byte to tell CR from CR LF
        *lineEnd = i;
        *next = i + 1 + (c == '\r' && i + 1 < m_end && base[i + 1] == '\n' ? 1 : 0);
        return true;
    }
    return false;
}

std::string_view LogReader::take(size_t end, size_t next, bool endsLine) {
    const std::string_view piece(m_buffer.data() + m_cur, end - m_cur);
    m_cur = next;
    if (endsLine)
        m_lastLineEnd = m_bufferOffset + static_cast<qint64>(next);
    m_longLine = m_continues || !endsLine;
    m_continues = !endsLine;
    return piece;
}

bool LogReader::peek(std::string_view* line, bool* ended) {
    if (ended)
        *ended = false;
    m_peekedPart = false;
    for (;;) {
        size_t end = 0, next = 0;
        if (findLineEnd(&end, &next)) {
            *line = std::string_view(m_buffer.data() + m_cur, end - m_cur);
            if (ended)
                *ended = true;
            return true;
        }
        if (m_eof || m_end - m_cur >= kLongLine || !fill()) {
            size_t len = m_end - m_cur;
            if (len > 0 && m_buffer[m_end - 1] == '\r')
                --len;
            *line = std::string_view(m_buffer.data() + m_cur, len);
            // Only part of a long line was looked at: whether it ends is for
            // peekedLineEndsFurther() to find out, when a caller needs to know.
            m_peekedPart = !m_eof && m_end > m_cur;
            if (ended && m_peekedPart && len < m_end - m_cur)
                *ended = true;  // a CR, whose LF may follow
            return m_cur < m_end;
        }
    }
}

bool LogReader::next(std::string_view* line) {
    for (;;) {
        size_t end = 0, next = 0;
        if (findLineEnd(&end, &next)) {
            *line = take(end, next, true);
            return true;
        }
        if (!m_eof && m_end - m_cur >= kLongLine) {
            // Hand out what the buffer holds; a CR at its end may be half of a CR LF, so it waits.
            size_t pieceEnd = m_end;
            if (m_buffer[pieceEnd - 1] == '\r')
                --pieceEnd;
            *line = take(pieceEnd, pieceEnd, false);
            return true;
        }
        if (m_eof || !fill()) {
            if ((m_cur < m_end || m_continues) && !m_holdUnterminated) {
                // The last line has no line end of its own.
                size_t pieceEnd = m_end;
                if (pieceEnd > m_cur && m_buffer[pieceEnd - 1] == '\r')
                    --pieceEnd;
                *line = take(pieceEnd, m_end, true);
                return true;
            }
            m_longLine = false;
            return false;
        }
    }
}

QByteArray LogReader::head(size_t n) {
    while (m_end - m_cur < n && !m_eof && fill()) {
    }
    return QByteArray(m_buffer.data() + m_cur, static_cast<qsizetype>(std::min(n, m_end - m_cur)));
}

bool LogReader::skipTo(qint64 offset, QByteArray* before) {
    if (offset < 0)
        return false;
    if (!m_stream) {
        if (offset > m_size)
            return false;
        *before = bytesBefore(offset);
        QString ignored;
        return setRange(offset, m_size, &ignored);
    }
    while (m_bufferOffset + static_cast<qint64>(m_end) < offset) {
        m_cur = m_end;
        if (m_eof || !fill())
            return false;
    }
    m_cur = static_cast<size_t>(offset - m_bufferOffset);
    m_lastLineEnd = offset;
    *before = bytesBefore(offset);
    return m_error.isEmpty();
}

QString LogReader::shrankMessage(const QString& path) {
    return QObject::tr("The mail log \"%1\" became shorter while it was read; nothing was counted.")
        .arg(QDir::toNativeSeparators(path));
}

QByteArray LogReader::bytesBefore(qint64 offset) {
    if (offset < 0)
        return {};
    const qint64 from = std::max<qint64>(0, offset - kCheckBytes);
    if (!m_stream) {
        // From the descriptor that was read, beside the reading and without moving it: the
        // name may by now belong to another file.
        QByteArray bytes(static_cast<qsizetype>(offset - from), '\0');
        qint64 got = 0;
        while (m_file.isOpen() && got < bytes.size()) {
            const ssize_t n = ::pread(m_file.handle(), bytes.data() + got,
                                      static_cast<size_t>(bytes.size() - got), from + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        return got == bytes.size() ? bytes : QByteArray();
    }
    // The bytes still in the buffer, and in front of them those that have left it.
    const qint64 inBuffer = std::clamp<qint64>(offset - m_bufferOffset, 0, qint64(m_end));
    QByteArray bytes = m_passed;
    bytes.append(m_buffer.data(), static_cast<qsizetype>(inBuffer));
    const qint64 wanted = offset - from;
    if (offset < m_bufferOffset || bytes.size() < wanted)
        return {};
    return bytes.right(wanted);
}
