#pragma once

#include <QString>

// True when path is not empty and at least one ordinary, non-hidden file matches it.
// "*" and "?" match as a pattern in the last path component; folders never count.
bool FileExists(const QString& path);
