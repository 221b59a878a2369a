#include "ground/ReadMeFile.h"

#include <QDir>
#include <QFileInfo>

QString FindReadMe(const QString& currentDir, const QString& executableDir) {
    const QString name = QStringLiteral("readme.txt");
    const QString here = QDir(currentDir).absoluteFilePath(name);
    const QDir program(executableDir);
    for (const QString& path : {here, program.absoluteFilePath(name),
                                QDir::cleanPath(program.absoluteFilePath(kInstalledReadMe))}) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return here;
}
