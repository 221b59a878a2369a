/*
 * Pins one database path for the session. The constructor takes the command-line choice. locate
 * and toWrite return that path once it is set; otherwise they ask DatabaseLocator or
 * StatsDbToWrite and keep the answer. keepCurrentFolders pins the current folder's file before the
 * folder changes.
 */
#include "store/SessionDatabase.h"

#include "ground/modShared.h"
#include "store/DataFolder.h"
#include "store/DatabaseLocator.h"
#include "store/FileExists.h"

#include <QDir>

SessionDatabase::SessionDatabase(QString dataFolder, QString chosen)
    : m_dataFolder(std::move(dataFolder)) {
    if (!chosen.isEmpty())
        keep(chosen);
}

QString SessionDatabase::keep(const QString& found) {
    // Absolute, so that a later change of the current folder does not change the file.
    m_path = QDir::cleanPath(QDir::current().absoluteFilePath(found));
    return m_path;
}

std::optional<QString> SessionDatabase::locate(UiPort& port) {
    if (!m_path.isEmpty())
        return m_path;
    const std::optional<QString> found = LocateStatsDb(port, m_dataFolder);
    if (!found)
        return std::nullopt;
    return keep(*found);
}

QString SessionDatabase::toWrite(QString* error) {
    if (!m_path.isEmpty())
        return m_path;
    const QString found = StatsDbToWrite(m_dataFolder, error);
    // When nothing is found, nothing is kept, so the next command searches again; StatsDbToWrite
    // has already set the message.
    return found.isEmpty() ? QString() : keep(found);
}

void SessionDatabase::keepCurrentFolders() {
    // The bare file name resolves against the current folder as it is now, before the command
    // moves it.
    if (m_path.isEmpty() && FileExists(modShared::kStatsDbName))
        keep(modShared::kStatsDbName);
}
