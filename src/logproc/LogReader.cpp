#include "logproc/LogReader.h"

#include <QDir>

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

bool LogReader::rewind(QString* error) {
    if (!m_file.seek(0)) {
        *error = QObject::tr("Cannot read the mail log \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(m_path), m_file.errorString());
        return false;
    }
    m_cur = m_end = 0;
    m_bufferOffset = 0;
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

    const qint64 got =
        m_file.read(m_buffer.data() + m_end, static_cast<qint64>(m_buffer.size() - m_end));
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
            if (const auto* nl = static_cast<const char*>(std::memchr(base + m_cur, '\n', avail))) {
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
