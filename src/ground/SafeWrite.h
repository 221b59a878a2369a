#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to the file at path, keeping what the file is: its owner, group, mode, access
// list and extended attributes, every other name it has and the links that lead to it.
//
// Links are followed to the file they lead to; a link that leads nowhere yet makes its target.
// Two promises, depending on what the folder allows:
// - whole or nothing: a regular file (or a name not yet taken) is written beside it under a
//   temporary name, given the old file's owner, group, mode and attributes, and renamed over it
//   only once every byte is on disk. A failure or a crash leaves the old file whole.
// - in place, where a replacement could not be the same file: a file with other hard links,
//   one in a folder the user may not write (while the file itself may be written), or one whose
//   owner or attributes the user could not give a new file. The space is reserved before the
//   first byte is written, and a failed write puts the old bytes back; only a crash in the
//   middle of the write can leave the file part old, part new.
// A device, FIFO or socket is written in place and never replaced. On failure *error holds the
// reason in the system's words, without the name.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error);

// Whether the links a name leads through may be followed to make or write a file, by the rule
// WriteFileWhole keeps: not another user's link in a folder where anyone may make files but only
// their owner remove them (/tmp). On false *error holds the reason in the system's words.
bool MayFollowLinksOf(const QString& path, QString* error);

// True when both names lead to the same existing file, however either is spelt or linked.
bool IsSameFile(const QString& first, const QString& second);
