#pragma once

#include <QString>

#include <optional>

class UiPort;

// The select-database dialog's fixed filter; the dialog has no title of its own.
inline const QString kSelectCorvanaFilter =
    QStringLiteral("Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*");

// Finds the statistics database for a command that reads it. With "Corvana.mdb" in the current
// folder that is the answer. Otherwise the user is asked for it; afterwards the program's data
// folder (DataFolder.h) becomes the current folder, and the file the user picked is used, or
// else the data folder's "Corvana.mdb" (made there on first need).
// nullopt means the command ends without a word.
std::optional<QString> LocateStatsDb(UiPort& port, const QString& programDir);
