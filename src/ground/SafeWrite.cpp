#include "ground/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const QByteArray& bytes, QString* error) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = systemReason(errno);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool closeChecked(int fd, QString* error) {
    if (::close(fd) != 0 && errno != EINTR) {
        *error = systemReason(errno);
        return false;
    }
    return true;
}

// Devices, FIFOs and sockets keep their node: the bytes go to whatever reads or holds them.
bool writeInPlace(const QByteArray& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = systemReason(errno);
        return false;
    }
    const bool written = writeAll(fd, bytes, error);
    QString closeError;
    const bool closed = closeChecked(fd, &closeError);
    if (written && !closed)
        *error = closeError;
    return written && closed;
}

int openTemporaryBeside(const QByteArray& target, QByteArray* tempPath, QString* error) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray name = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = folder + '.' + name + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // 0666 less the umask, as any new file gets.
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                *error = systemReason(errno);
            return fd;
        }
    }
    *error = systemReason(EEXIST);
    return -1;
}

bool replaceWhole(const QByteArray& target, const struct stat* old, const QByteArray& bytes,
                  QString* error) {
    QByteArray tempPath;
    const int fd = openTemporaryBeside(target, &tempPath, error);
    if (fd < 0)
        return false;
    // The replacement keeps the permissions of the file it replaces.
    bool ok = !old || ::fchmod(fd, old->st_mode & 07777) == 0 || errno == EPERM;
    if (!ok)
        *error = systemReason(errno);
    ok = ok && writeAll(fd, bytes, error);
    if (ok && ::fsync(fd) != 0) {
        *error = systemReason(errno);
        ok = false;
    }
    QString closeError;
    if (!closeChecked(fd, &closeError) && ok) {
        *error = closeError;
        ok = false;
    }
    if (ok && ::rename(tempPath.constData(), target.constData()) != 0) {
        *error = systemReason(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(tempPath.constData());
    return ok;
}

}  // namespace

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    if (path.isEmpty()) {
        *error = QStringLiteral("the file name is empty");
        return false;
    }
    // A link is followed, so the file it leads to is the one replaced and the link stays.
    const QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const QByteArray encoded = QFile::encodeName(target);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0) {
        if (errno != ENOENT) {
            *error = systemReason(errno);
            return false;
        }
        return replaceWhole(encoded, nullptr, bytes, error);
    }
    if (S_ISDIR(st.st_mode)) {
        *error = systemReason(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return writeInPlace(encoded, bytes, error);
    // Refuse early what the rename would otherwise allow: replacing a file one may not write.
    if (::access(encoded.constData(), W_OK) != 0) {
        *error = systemReason(errno);
        return false;
    }
    return replaceWhole(encoded, &st, bytes, error);
}

bool IsSameFile(const QString& first, const QString& second) {
    struct stat a {
    }, b{};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
