#pragma once

class QSqlDatabase;
struct sqlite3;

// The SQLite connection under an open toolkit connection, or nullptr.
sqlite3* SqliteHandle(const QSqlDatabase& db);
