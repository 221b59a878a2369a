#pragma once

class QSqlDatabase;
struct sqlite3;

// The SQLite connection under an open toolkit connection, or nullptr.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// Makes NOCASE, the collation of Usage.ID, tell apart IDs that differ after a NUL byte. The
// built-in one stops comparing at a NUL, so "a\0b@x" and "a\0c@x" would be one row. The order is
// the built-in one's wherever that tells two IDs apart, so files stay readable by any SQLite.
bool InstallIdCollation(sqlite3* handle);
