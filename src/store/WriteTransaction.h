#pragma once

#include <QString>

class StatsDb;

// The one way a command writes: BEGIN IMMEDIATE, so other writers wait until COMMIT or rollback,
// and a rollback on every path that does not commit. It works on the SQLite connection itself,
// so the commit may be given from the thread that did the write.
class WriteTransaction {
public:
    explicit WriteTransaction(StatsDb& db) : m_db(db) {}
    ~WriteTransaction() { rollback(); }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Takes the database's write lock, waiting for another program's as the database allows,
    // and brings an older file's schema up to date inside the transaction.
    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();
    bool active() const { return m_active; }

private:
    StatsDb& m_db;
    bool m_active = false;
};
