#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// How far a log has been counted: the table LogProgress of the statistics database. A log is
// known by a hash of its beginning, so that it is found again when renamed or compressed.
struct LogProgressRow {
    qint64 logNo = 0;       // 0 for a log not yet in the table
    QByteArray headHash;    // SHA-256, hex, of the first headLength bytes of the log's text
    qint64 headLength = 0;  // 1 to 4096, and at most offset
    qint64 offset = 0;      // just behind the last whole line counted
    QByteArray tailHash;    // SHA-256, hex, of up to 4096 bytes before offset
    int month = 0;          // the month the counting stood in at offset, 1 to 12
    QString name;           // the name the log was last read under
    QDateTime lastRun;
    QString unreadable;  // a field that holds no whole number where one belongs, as read
};

// Why a row read from the file cannot be true (a negative offset, month 13, a hash that is no
// SHA-256); empty for a sound row.
QString LogProgressFault(const LogProgressRow& row);

class StatsDb;

class LogProgressTable {
public:
    explicit LogProgressTable(StatsDb& db) : m_db(db) {}

    // Every row; none when the table does not exist yet (a file not yet brought up to date).
    // A table of another shape, or something else in its place, is refused with a message.
    bool read(std::vector<LogProgressRow>* rows, QString* error) const;
    // Adds the row (logNo 0, then set) or updates it.
    bool write(LogProgressRow* row, QString* error);
    // Forgets how far every log was counted; a table of another shape, or something else in
    // its place, is made anew.
    bool removeAll(QString* error);

private:
    // Empty when LogProgress is missing or is the table Corvana makes; otherwise what it is.
    QString wrongShape() const;
    // "table", "view" ... for what has the table's name; empty when nothing has.
    QString objectType() const;

    StatsDb& m_db;
};
