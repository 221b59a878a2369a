#include "ground/SafeWrite.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(int code, QString* error) {
    *error = systemReason(code);
    return false;
}

bool writeAllAt(int fd, const char* data, size_t size, off_t offset, QString* error) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, error);
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes, QString* error) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, error);
        }
        data += written;
        left -= written;
    }
    return true;
}

bool closeChecked(int fd, QString* error) {
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno, error);
    return true;
}

// Whether a link may be followed: one that another user left in a folder where anyone may make
// files but only their owner remove them (/tmp) could lead the write to any file of ours, so it
// is refused, as the system's open() refuses it (fs.protected_symlinks), unless the link is ours
// or the folder's owner's.
bool mayFollow(const QByteArray& link, const struct stat& linkStat) {
    const qsizetype slash = link.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : link.left(std::max<qsizetype>(slash, 1));
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
        return true;
    const bool anyoneMayAdd = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !anyoneMayAdd || linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid;
}

// The file a name leads to, following links one by one as open() would, also to where a
// dangling link points. A loop is left to the caller's stat(), which names it.
bool followLinks(QByteArray* path, QString* error) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path->constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (!mayFollow(*path, st))
            return fail(EACCES, error);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path->constData(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) == sizeof target)
            return true;
        QByteArray next(target, n);
        if (!next.startsWith('/'))
            next.prepend(path->left(path->lastIndexOf('/') + 1));
        *path = next;
    }
    return true;
}

// Devices, FIFOs and sockets keep their node: the bytes go to whatever reads or holds them.
bool writeToNode(const QByteArray& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errno, error);
    const bool written = writeAll(fd, bytes, error);
    QString closeError;
    const bool closed = closeChecked(fd, &closeError);
    if (written && !closed)
        *error = closeError;
    return written && closed;
}

// After a failed write in place: the old bytes it covered, and the old length.
void putBack(int fd, const std::string& old, off_t size) {
    QString ignored;
    if (writeAllAt(fd, old.data(), old.size(), 0, &ignored) && ::ftruncate(fd, size) != 0)
        ignored = systemReason(errno);  // the write's own error is the one to report
}

// Writes a regular file over its own bytes. Its blocks are reserved first, so that a full disk
// stops the write before the old text is touched; should a write still fail, the old bytes it
// covered go back and the file keeps its old length.
bool rewriteInPlace(const QByteArray& path, const QByteArray& bytes, QString* error) {
    bool readable = true;
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EACCES) {
        readable = false;  // write-only: the old bytes cannot be kept to put back
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0)
        return fail(errno, error);
    struct stat st {};
    const off_t newSize = static_cast<off_t>(bytes.size());
    bool ok = ::fstat(fd, &st) == 0 || fail(errno, error);
    if (ok && newSize > st.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        ok = fail(errno, error);
    std::string old;
    if (ok && readable) {
        old.resize(static_cast<size_t>(std::min<off_t>(st.st_size, newSize)));
        ok = ::pread(fd, old.data(), old.size(), 0) == static_cast<ssize_t>(old.size()) ||
             fail(errno != 0 ? errno : EIO, error);
    }
    if (ok && !writeAllAt(fd, bytes.constData(), bytes.size(), 0, error)) {
        ok = false;
        if (readable)
            putBack(fd, old, st.st_size);
    }
    if (ok && newSize < st.st_size && ::ftruncate(fd, newSize) != 0)
        ok = fail(errno, error);
    if (ok && ::fsync(fd) != 0)
        ok = fail(errno, error);
    QString closeError;
    if (!closeChecked(fd, &closeError) && ok) {
        *error = closeError;
        ok = false;
    }
    return ok;
}

// A temporary beside the target. Its name is kept within a folder entry's 255 bytes, however
// long the target's name is: a long name gives up its end, cut at a UTF-8 character's start.
int openTemporaryBeside(const QByteArray& target, mode_t mode, QByteArray* tempPath) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    QByteArray name = target.mid(slash + 1);
    constexpr qsizetype kAround = 1 + 1 + 7 + 4;  // ".", ".", the random part, ".tmp"
    if (name.size() > NAME_MAX - kAround) {
        qsizetype keep = NAME_MAX - kAround;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80)
            --keep;
        name.truncate(keep);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray random =
            QByteArray::number(QRandomGenerator::global()->bounded(36 * 36 * 36 * 36), 36)
                .rightJustified(4, '0') +
            QByteArray::number(QRandomGenerator::global()->bounded(36 * 36 * 36), 36)
                .rightJustified(3, '0');
        *tempPath = folder + '.' + name + '.' + random + ".tmp";
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

std::set<std::string> attributeNames(ssize_t size, const std::string& list) {
    std::set<std::string> names;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const std::string name(list.c_str() + at);
        names.insert(name);
        at += name.size() + 1;
    }
    return names;
}

// The old file's extended attributes (its access list among them) on fd, and no others: a
// default access list of the folder gives a new file entries the old one did not have.
bool copyAttributes(const QByteArray& oldPath, int fd) {
    std::string list(65536, '\0');
    ssize_t size = ::listxattr(oldPath.constData(), list.data(), list.size());
    if (size < 0 && errno != ENOTSUP)
        return false;
    const std::set<std::string> wanted = attributeNames(std::max<ssize_t>(size, 0), list);
    std::string value(65536, '\0');
    for (const std::string& name : wanted) {
        const ssize_t n = ::getxattr(oldPath.constData(), name.c_str(), value.data(), value.size());
        if (n < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(n), 0) != 0)
            return false;
    }
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0)
        return errno == ENOTSUP;
    for (const std::string& name : attributeNames(size, list)) {
        if (!wanted.count(name) && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    return true;
}

// Makes the new file what the old one was. False when the user may not (another user's file
// that the user may write): the replacement would then not be the same file.
bool takeIdentity(int fd, const QByteArray& oldPath, const struct stat& old) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return copyAttributes(oldPath, fd) && ::fchmod(fd, old.st_mode & 07777) == 0;
}

enum class Replaced { Done, Failed, NotHere };

// Writes the bytes beside the target and renames them over it. NotHere, with nothing changed,
// when this folder or this file does not allow it: the file must be written in place.
Replaced replaceWhole(const QByteArray& target, const struct stat* old, const QByteArray& bytes,
                      QString* error) {
    QByteArray tempPath;
    // A new file gets 0666 less the umask, as any new file does; a replacement stays 0600 until
    // it has the old file's owner and mode, so that nobody else sees it half made.
    const int fd = openTemporaryBeside(target, old ? 0600 : 0666, &tempPath);
    if (fd < 0) {
        if (old && (errno == EACCES || errno == EPERM))
            return Replaced::NotHere;
        fail(errno, error);
        return Replaced::Failed;
    }
    if (old && !takeIdentity(fd, target, *old)) {
        ::close(fd);
        ::unlink(tempPath.constData());
        return Replaced::NotHere;
    }
    bool ok = writeAll(fd, bytes, error);
    if (ok && ::fsync(fd) != 0)
        ok = fail(errno, error);
    QString closeError;
    if (!closeChecked(fd, &closeError) && ok) {
        *error = closeError;
        ok = false;
    }
    if (ok && ::rename(tempPath.constData(), target.constData()) != 0)
        ok = fail(errno, error);
    if (!ok)
        ::unlink(tempPath.constData());
    return ok ? Replaced::Done : Replaced::Failed;
}

}  // namespace

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    if (path.isEmpty()) {
        *error = QStringLiteral("the file name is empty");
        return false;
    }
    QByteArray target = QFile::encodeName(path);
    if (!followLinks(&target, error))
        return false;
    struct stat st {};
    if (::stat(target.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(errno, error);
        return replaceWhole(target, nullptr, bytes, error) == Replaced::Done;
    }
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR, error);
    if (!S_ISREG(st.st_mode))
        return writeToNode(target, bytes, error);
    // Refuse early what the rename would otherwise allow: replacing a file one may not write.
    if (::access(target.constData(), W_OK) != 0)
        return fail(errno, error);
    // Its other names would keep the old text after a rename.
    if (st.st_nlink > 1)
        return rewriteInPlace(target, bytes, error);
    switch (replaceWhole(target, &st, bytes, error)) {
        case Replaced::Done:
            return true;
        case Replaced::Failed:
            return false;
        case Replaced::NotHere:
            break;
    }
    return rewriteInPlace(target, bytes, error);
}

bool MayFollowLinksOf(const QString& path, QString* error) {
    QByteArray name = QFile::encodeName(path);
    return followLinks(&name, error);
}

bool IsSameFile(const QString& first, const QString& second) {
    struct stat a {
    }, b{};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
