/*
 * Tells whether a path names a visible ordinary file. A "*" or "?" in the last component makes it
 * a pattern.
 */
#include "store/FileExists.h"

#include <QDir>
#include <QFileInfo>

bool FileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty())
        return false;
    // Without a wildcard, one file is checked; a folder or a hidden file gives false.
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return info.isFile() && !info.isHidden();

    // Without QDir::Hidden and QDir::System, hidden names, sockets and broken links are skipped.
    const QDir dir = info.dir();
    const QStringList matches =
        dir.entryList({name}, QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    return !matches.isEmpty();
}
