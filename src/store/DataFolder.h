#pragma once

#include <QString>

// The program's data folder stands wherever the program's own folder is meant: the executable's
// folder when it holds "Corvana.mdb" (a build tree, a portable copy), otherwise the user's data
// folder, where a prepared database is made on first need. Nothing is ever written next to the
// executable: an installed one shares its folder with every user and cannot write there.

// The user's data folder (~/.local/share/Corvana, or under $XDG_DATA_HOME); empty when neither
// HOME nor XDG_DATA_HOME is set.
QString UserDataFolder();

QString ProgramDataFolder(const QString& executableDir);

// Makes sure folder holds a "Corvana.mdb". Only the user's data folder is ever written to: the
// folder and a prepared database are made there when missing. False, with the reason, when the
// file is still not there.
bool PrepareDataFolder(const QString& folder, QString* error);

// Prepares the data folder and makes it the current folder, as the commands do when they have to
// search; false when it could not be entered.
bool EnterDataFolder(const QString& folder);

// The database that Process, Restart and the command line write: "Corvana.mdb" of the current
// folder when it is there, otherwise the data folder's (prepared on first need). Empty, with a
// message that names every path tried, when neither can be had.
QString StatsDbToWrite(const QString& dataFolder, QString* error);
