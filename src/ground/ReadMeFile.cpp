/*
 * Locates and reads the help file. FindReadMe tries the current folder, the executable's folder
 * and the installed share path, in that order, and falls back to the current folder's path so that
 * a failed open names that one. ReadReadMe decodes the bytes as UTF-8 or, failing that, as
 * Latin-1.
 */
#include "ground/ReadMeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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

bool ReadReadMe(const QString& path, QString* text, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A read error after a successful open fails the call instead of returning partial text.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    // A stateless decoder sees the whole file at once. Any invalid sequence makes the whole file
    // Latin-1, which decodes every byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(bytes);
    if (utf8.hasError())
        *text = QString::fromLatin1(bytes);
    return true;
}
