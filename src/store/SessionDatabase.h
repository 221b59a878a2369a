#pragma once

#include <QString>

#include <optional>

class UiPort;

// The one statistics database of a desktop session: the file given on the command line, or
// else the first one a command finds or the user picks. Once chosen, every window uses it (the
// lists, the chart, the edit window, Process and Restart), wherever the current folder moves.
class SessionDatabase {
public:
    explicit SessionDatabase(QString dataFolder, QString chosen = {});

    const QString& dataFolder() const { return m_dataFolder; }
    // The chosen file's absolute path; empty before a command has found one.
    const QString& path() const { return m_path; }

    // For a command that reads: the chosen file, else the location rule's answer
    // (DatabaseLocator.h), which then stays the session's. nullopt ends the command without a word.
    std::optional<QString> locate(UiPort& port);
    // For a command that writes: the chosen file, else the one StatsDbToWrite finds, which then
    // stays the session's; empty with a message when there is none.
    QString toWrite(QString* error);

    // Before a command moves the current folder: a session without its file yet takes the
    // current folder's database, when there is one, as any command run there would have.
    void keepCurrentFolders();

private:
    QString keep(const QString& found);

    QString m_dataFolder;
    QString m_path;
};
