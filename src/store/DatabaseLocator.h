#pragma once

#include <QString>

#include <optional>

class UiPort;

// The select-database dialog's fixed filter; the dialog has no title of its own.
inline const QString kSelectCorvanaFilter =
    QStringLiteral("Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*");

// Finds the statistics database for a command that reads it. With "Corvana.mdb" in the current
// folder that is the answer. Otherwise the user is asked for it; afterwards the program's data
// folder (DataFolder.h) becomes the current folder, and its "Corvana.mdb" is used (made there on
// first need), or else the file the user picked.
// nullopt means the command ends without a word.
std::optional<QString> LocateStatsDb(UiPort& port, const QString& programDir);
