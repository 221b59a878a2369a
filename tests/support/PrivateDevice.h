#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// The full and null devices made anew in a test's own folder (root only). A fault that replaces a
// device with a regular file then spoils the test's copy, never the machine's /dev.
struct CharDevice {
    unsigned major;
    unsigned minor;
};
inline constexpr CharDevice kFullDevice{1, 7};
inline constexpr CharDevice kNullDevice{1, 3};

// The path of the new device node, or empty when this user may not make one.
inline QString MakePrivateDevice(const QString& path, CharDevice device) {
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666,
                makedev(device.major, device.minor)) != 0)
        return {};
    return path;
}

inline bool IsCharDevice(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}
