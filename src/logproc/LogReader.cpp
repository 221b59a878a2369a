#include "logproc/LogReader.h"

#include "logproc/FindByte.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kBlockSize = 4 << 20;
}

bool LogReader::open(const QString& path, QString* error) {
    close();
    m_path = path;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = QObject::tr("Cannot open the mail log \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    m_begin = 0;
    m_limit = m_size;
    m_buffer.resize(kBlockSize);
    return rewind(error);
}

void LogReader::close() {
    m_file.close();
    m_cur = m_end = 0;
    m_bufferOffset = 0;
    m_eof = false;
    m_loneCr = false;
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

bool LogReader::rewind(QString* error) {
    if (!m_file.seek(m_begin)) {
        *error = QObject::tr("Cannot read the mail log \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(m_path), m_file.errorString());
        return false;
    }
    m_cur = m_end = 0;
    m_bufferOffset = m_begin;
    m_eof = false;
    m_loneCr = false;
    m_error.clear();
    return true;
}

void LogReader::scanForLoneCr(size_t from) {
    const char* p = m_buffer.data() + from;
    const char* end = m_buffer.data() + m_end;
    while ((p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p))))) {
        // A CR as the last byte read so far may yet be followed by LF: treat it as lone for now.
        if (p + 1 >= end || p[1] != '\n') {
            m_loneCr = true;
            return;
        }
        p += 2;
    }
}

bool LogReader::fill() {
    if (m_beforeRefill)
        m_beforeRefill();
    // Keep the unfinished line at the front and read behind it; grow for very long lines.
    const size_t kept = m_end - m_cur;
    if (kept > 0 && m_cur > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_cur, kept);
    m_bufferOffset += static_cast<qint64>(m_cur);
    m_cur = 0;
    m_end = kept;
    if (m_buffer.size() - m_end < kBlockSize / 2)
        m_buffer.resize(m_buffer.size() * 2);

    // Never past the end of the range being read.
    const qint64 room = std::min(static_cast<qint64>(m_buffer.size() - m_end),
                                 m_limit - (m_bufferOffset + static_cast<qint64>(m_end)));
    const qint64 got = room > 0 ? m_file.read(m_buffer.data() + m_end, room) : 0;
    if (got < 0) {
        m_error = QObject::tr("Cannot read the mail log \"%1\": %2.")
                      .arg(QDir::toNativeSeparators(m_path), m_file.errorString());
        m_eof = true;
        return false;
    }
    if (got == 0)
        m_eof = true;
    m_end += static_cast<size_t>(got);
    m_loneCr = false;
    scanForLoneCr(0);
    return got > 0;
}

bool LogReader::next(std::string_view* line) {
    for (;;) {
        char* base = m_buffer.data();
        const size_t avail = m_end - m_cur;
        if (!m_loneCr) {
            // Fast path: every CR in the buffer belongs to a CR LF pair.
            if (const auto* nl = FindByte(base + m_cur, base + m_end, '\n')) {
                size_t len = static_cast<size_t>(nl - (base + m_cur));
                const size_t start = m_cur;
                m_cur += len + 1;
                if (len > 0 && base[start + len - 1] == '\r')
                    --len;
                *line = std::string_view(base + start, len);
                return true;
            }
        } else {
            for (size_t i = m_cur; i < m_end; ++i) {
                const char c = base[i];
                if (c != '\n' && c != '\r')
                    continue;
                if (c == '\r' && i + 1 == m_end && !m_eof)
                    break;  // need the next byte to tell CR from CR LF
                const size_t start = m_cur;
                m_cur = i + 1;
                if (c == '\r' && i + 1 < m_end && base[i + 1] == '\n')
                    ++m_cur;
                *line = std::string_view(base + start, i - start);
                return true;
            }
        }
        if (m_eof || !fill()) {
            if (m_cur < m_end) {
                // The last line has no line end of its own.
                base = m_buffer.data();
                size_t len = m_end - m_cur;
                if (base[m_end - 1] == '\r')
                    --len;
                *line = std::string_view(base + m_cur, len);
                m_cur = m_end;
                return true;
            }
            return false;
        }
    }
}
