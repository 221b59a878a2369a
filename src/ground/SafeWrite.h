#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to the file at path as one whole. A regular file (or a name not yet taken) is
// written beside it under a temporary name and renamed over it only once every byte is on disk,
// so a failed write leaves the old file whole. A device, FIFO or socket is written in place and
// never replaced. On failure *error holds the reason in the system's words, without the name.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error);

// True when both names lead to the same existing file, however either is spelt or linked.
bool IsSameFile(const QString& first, const QString& second);
