#pragma once

#include <QString>

// Where an install puts the user's help, relative to the folder of the installed programs.
inline const QString kInstalledReadMe = QStringLiteral("../share/corvana/readme.txt");

// The read-me file that Help > View Read Me File opens: "readme.txt" of the current folder, as
// ever; failing that the program's own, beside the executable (a build tree, a portable copy) or
// where an install puts it. The current folder's path when none of them exists.
QString FindReadMe(const QString& currentDir, const QString& executableDir);

// The read-me's text for a window of the program's own, where the desktop has no viewer to start:
// UTF-8, or Latin-1 when it is not valid UTF-8. False with *error set when it cannot be read.
bool ReadReadMe(const QString& path, QString* text, QString* error);
