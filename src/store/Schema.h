#pragma once

#include <QString>

struct sqlite3;

// The statistics database's schema by versions, kept in PRAGMA user_version. Files made before
// versions were kept read 0. Each version adds to the one before it; the tables Traffic and Usage
// keep their names and meaning in every version, so older programs' files keep their counts.
namespace Schema {

// 1: LogProgress, how far each log was counted, is part of every file.
// 2: Usage's IDs are told apart by lower(ID), compared byte by byte (UNIQUE INDEX UsageIdKey).
// 3: every month kept: HistoryAddress, UsageMonth and TrafficMonth.
// 4: each month's Top-100 lists kept ranked (MonthTop, MonthTopBasis).
inline constexpr int kVersion = 4;

// The file's version, or -1 when it cannot be read.
int version(sqlite3* handle);

// Brings the file to kVersion inside the write transaction the caller holds; nothing to do for
// a file that is up to date. A file from a newer program is refused and left as it is.
bool upgrade(sqlite3* handle, const QString& path, QString* error);

// Makes the tables of a new file at kVersion, inside the caller's transaction.
bool create(sqlite3* handle, QString* error);

QString newerFileMessage(const QString& path, int version);

}  // namespace Schema
