#include "logproc/LogReader.h"

#include "logproc/LogFormats.h"

#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// How a log is opened: by a descriptor of its own, kept so that reading it again reads the very
// file that was opened; standard input, pipes and compressed files as streams.
namespace {

QString cannotOpen(const QString& name, const QString& reason) {
    return QObject::tr("Cannot open the mail log \"%1\": %2.").arg(name, reason);
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Up to size bytes from the start of fd, fewer only at its end.
QByteArray readHead(int fd, size_t size) {
    QByteArray head(static_cast<qsizetype>(size), '\0');
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, head.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    head.resize(static_cast<qsizetype>(got));
    return head;
}

// A descriptor of the same file with a position of its own, so that two readers can read it at
// once; -1 when the system cannot give one.
int independentDescriptor(int fd) {
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::open(proc.constData(), O_RDONLY | O_CLOEXEC);
}

// A descriptor of the same file standing at its start.
int freshDescriptor(int fd) {
    const int fresh = independentDescriptor(fd);
    if (fresh >= 0)
        return fresh;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0 && ::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        return -1;
    }
    return copy;
}

}  // namespace

bool LogReader::open(const QString& path, QString* error) {
    close();
    closeOrigin();
    m_path = path;
    const QString name = QDir::toNativeSeparators(path);
    if (path.isEmpty()) {
        *error = cannotOpen(name, QObject::tr("no file name given"));
        return false;
    }
    const bool standardInput = path == QLatin1String("-");
    if (standardInput && !StandardInputReadable()) {
        *error = cannotOpen(QObject::tr("standard input"), QObject::tr("it is closed"));
        return false;
    }
    const int fd = standardInput
                       ? ::dup(STDIN_FILENO)
                       : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = cannotOpen(standardInput ? QObject::tr("standard input") : name, errnoText());
        return false;
    }
    return openDescriptor(fd, standardInput, error);
}

bool LogReader::reopen(QString* error) {
    close();
    const int fd = m_origin >= 0 ? freshDescriptor(m_origin) : -1;
    if (fd < 0) {
        *error = m_origin >= 0 ? cannotOpen(QDir::toNativeSeparators(m_path), errnoText())
                               : QObject::tr(
                                     "The mail log \"%1\" is a stream and cannot be "
                                     "read again.")
                                     .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    return openDescriptor(fd, false, error);
}

bool LogReader::openBeside(const LogReader& other, QString* error) {
    close();
    closeOrigin();
    m_path = other.m_path;
    const int fd = other.m_origin >= 0 ? independentDescriptor(other.m_origin) : -1;
    if (fd < 0) {
        *error = cannotOpen(QDir::toNativeSeparators(m_path), errnoText());
        return false;
    }
    return openDescriptor(fd, false, error);
}

void LogReader::closeOrigin() {
    if (m_origin >= 0)
        ::close(m_origin);
    m_origin = -1;
}

LogReader::~LogReader() {
    closeOrigin();
}

// Takes over fd. A file keeps a descriptor of its own besides, so that reading it again reads
// the very file that was opened, whatever has since been renamed to its name.
bool LogReader::openDescriptor(int fd, bool standardInput, QString* error) {
    const QString name = QDir::toNativeSeparators(m_path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = cannotOpen(standardInput ? QObject::tr("standard input") : name, errnoText());
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = cannotOpen(name, QObject::tr("it is a folder"));
        return false;
    }
    m_buffer.resize(kBufferSize);
    if (standardInput || !S_ISREG(st.st_mode))
        return openStream(fd, standardInput ? QObject::tr("standard input") : m_path, error);
    if (m_origin < 0)
        m_origin = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);

    // A regular file: compressed ones are decoded as they are read, others read in place. One
    // that reports size 0 and still has bytes (those of /proc, say) is read to its end as a
    // pipe is.
    char magic[kLogFormatMagicBytes] = {};
    const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    if (got > 0 &&
        (st.st_size == 0 || DetectLogFormat(magic, static_cast<size_t>(got)) != LogFormat::Plain))
        return openStream(fd, m_path, error);
    if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        *error = cannotOpen(name, m_file.errorString());
        ::close(fd);
        return false;
    }
    m_size = st.st_size;
    m_begin = 0;
    m_limit = m_size;
    return rewind(error);
}

bool StandardInputReadable() {
    // A program started with standard input closed may find another file under descriptor 0;
    // main() puts a write-only /dev/null there, so that nothing is read from the wrong file.
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

bool LogReader::openStream(int fd, const QString& name, QString* error) {
    struct stat st {};
    m_regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    m_size = m_regular ? st.st_size : 0;
    QByteArray head = readHead(fd, kLogFormatMagicBytes);
    m_format = DetectLogFormat(head.constData(), static_cast<size_t>(head.size()));
    m_stream = MakeFdStream(fd, std::move(head));
    if (m_format != LogFormat::Plain)
        m_stream = MakeDecoder(m_format, std::move(m_stream), name);
    m_begin = 0;
    m_limit = std::numeric_limits<qint64>::max();
    m_cur = m_end = 0;
    m_bufferOffset = 0;
    m_lastLineEnd = 0;
    m_passed.clear();
    m_eof = false;
    m_error.clear();
    (void)error;
    return true;
}
