#include "cli/LogCheck.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CheckLogFile(const QString& path, QString* error) {
    if (path.isEmpty()) {
        *error = QStringLiteral("The log file name is empty.");
        return false;
    }
    if (path == QLatin1String("-"))
        return true;  // standard input: the run reads whatever it is
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray name = QFile::encodeName(path);
    auto reason = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        *error = QStringLiteral("Cannot read the log \"%1\": %2.").arg(shown, reason());
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("The log \"%1\" is a folder, not a regular file.").arg(shown);
        return false;
    }
    // A pipe ends when its writer does; a device such as /dev/zero may never end.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *error = QStringLiteral("The log \"%1\" is not a regular file or a pipe.").arg(shown);
        return false;
    }
    // Opening a named pipe waits for its writer, and closing it again would throw away what the
    // writer put in: its right to be read is all there is to check.
    if (S_ISFIFO(st.st_mode)) {
        if (::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0)
            return true;
        *error = QStringLiteral("Cannot read the log \"%1\": %2.").arg(shown, reason());
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("Cannot read the log \"%1\": %2.").arg(shown, reason());
        return false;
    }
    ::close(fd);
    return true;
}

bool CheckPipesNamedOnce(const QStringList& logs, QString* error) {
    std::vector<std::pair<dev_t, ino_t>> seen;
    QStringList seenNames;
    for (const QString& log : logs) {
        struct stat st {};
        const bool standardInput = log == QLatin1String("-");
        if (standardInput ? ::fstat(STDIN_FILENO, &st) != 0
                          : ::stat(QFile::encodeName(log).constData(), &st) != 0)
            continue;
        // "-" reads on from standard input's own offset, even in a file; a file opened by name
        // has an offset of its own.
        if (!standardInput && S_ISREG(st.st_mode))
            continue;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == id) {
                const QString first = QDir::toNativeSeparators(seenNames[i]);
                const QString again = QDir::toNativeSeparators(log);
                *error =
                    (first == again ? QStringLiteral("The log \"%1\" is given twice").arg(again)
                                    : QStringLiteral("The logs \"%1\" and \"%2\" are one input")
                                          .arg(first, again)) +
                    QStringLiteral(", but standard input or a pipe can be read only once.");
                return false;
            }
        }
        seen.push_back(id);
        seenNames << log;
    }
    return true;
}
