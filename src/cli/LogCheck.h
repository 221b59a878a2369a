#pragma once

#include <QString>
#include <QStringList>

// Whether the log can be counted at all: "-" (standard input), or the name of a regular file or
// a pipe that can be read. False with one line naming the reason (an empty name, no such file,
// a folder, a device or socket, cannot be read).
bool CheckLogFile(const QString& path, QString* error);

// Whether each pipe among the logs is named once: standard input ("-", /dev/stdin) or a named
// pipe given twice would have its text split between two readers. False with one line naming it.
bool CheckPipesNamedOnce(const QStringList& logs, QString* error);
