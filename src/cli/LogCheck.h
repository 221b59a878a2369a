#pragma once

#include <QString>

// Whether the log can be counted at all: "-" (standard input), or the name of a regular file or
// a pipe that can be read. False with one line naming the reason (an empty name, no such file,
// a folder, a device or socket, cannot be read).
bool CheckLogFile(const QString& path, QString* error);
