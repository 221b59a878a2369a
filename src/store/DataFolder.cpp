#include "store/DataFolder.h"

#include "ground/modShared.h"
#include "store/FileExists.h"
#include "store/StatsDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {

QString shown(const QString& path) {
    return QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(path));
}

bool sameFolder(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() &&
           QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// The prepared database is built under a passing name and then renamed, so a crash halfway never
// leaves a broken "Corvana.mdb", and of two programs starting at once one wins and both use it.
bool makePreparedDb(const QString& folder, const QString& target, QString* error) {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot make the folder %1.").arg(shown(folder));
        return false;
    }
    QString draft;
    {
        QTemporaryFile reserve(QDir(folder).filePath(QStringLiteral("Corvana-XXXXXX.new")));
        if (!reserve.open()) {
            *error = QStringLiteral("Cannot write in the folder %1: %2.")
                         .arg(shown(folder), reserve.errorString());
            return false;
        }
        draft = reserve.fileName();
    }
    if (!StatsDb::create(draft, error))
        return false;
    if (!QFile::rename(draft, target)) {
        QFile::remove(draft);
        if (!QFileInfo::exists(target)) {
            *error = QStringLiteral("Cannot make %1.").arg(shown(target));
            return false;
        }
    }
    return true;
}

// $XDG_DATA_HOME, or ~/.local/share. A relative value of either is invalid by the XDG rules and
// names no folder: it would put the database wherever the program happens to be started, or at
// the root of the file system (a service without HOME), where counts go that nobody meant to keep.
QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

}  // namespace

QString UserDataFolder() {
    // The folder QStandardPaths::AppDataLocation gives the application "Corvana", whichever
    // program asks: the command line and the desktop program share it.
    const QString base = dataHome();
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Corvana"));
}

QString ProgramDataFolder(const QString& executableDir) {
    if (FileExists(QDir(executableDir).filePath(modShared::kStatsDbName)))
        return executableDir;
    return UserDataFolder();
}

bool PrepareDataFolder(const QString& folder, QString* error) {
    if (folder.isEmpty()) {
        *error = QStringLiteral(
            "There is no data folder for the statistics database: neither HOME nor "
            "XDG_DATA_HOME is set to a full path, and Corvana does not guess one. Name the "
            "database with --db FILE.");
        return false;
    }
    const QString target = QDir(folder).filePath(modShared::kStatsDbName);
    if (QFileInfo::exists(target))
        return true;
    if (!sameFolder(folder, UserDataFolder())) {
        *error = QStringLiteral("The statistics database %1 does not exist.").arg(shown(target));
        return false;
    }
    return makePreparedDb(folder, target, error);
}

bool EnterDataFolder(const QString& folder) {
    QString ignored;  // a folder that cannot be had is reported by the command that needs it
    PrepareDataFolder(folder, &ignored);
    return !folder.isEmpty() && QDir::setCurrent(folder);
}

QString StatsDbToWrite(const QString& dataFolder, QString* error) {
    if (FileExists(modShared::kStatsDbName))
        return modShared::kStatsDbName;
    QString reason;
    if (PrepareDataFolder(dataFolder, &reason)) {
        return sameFolder(dataFolder, QDir::currentPath())
                   ? modShared::kStatsDbName
                   : QDir(dataFolder).absoluteFilePath(modShared::kStatsDbName);
    }
    QStringList tried{shown(QDir::current().absoluteFilePath(modShared::kStatsDbName))};
    if (!dataFolder.isEmpty() && !sameFolder(dataFolder, QDir::currentPath()))
        tried << shown(QDir(dataFolder).absoluteFilePath(modShared::kStatsDbName));
    *error = QStringLiteral("The statistics database \"%1\" does not exist; looked for %2.")
                 .arg(modShared::kStatsDbName, tried.join(QStringLiteral(" and ")));
    // Only the user's data folder is made on demand; why that failed is worth telling.
    if (dataFolder.isEmpty() || sameFolder(dataFolder, UserDataFolder()))
        *error += QLatin1Char(' ') + reason;
    return QString();
}
