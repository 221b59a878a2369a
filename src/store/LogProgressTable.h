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
    qint64 headLength = 0;  // at most 4096
    qint64 offset = 0;      // just behind the last whole line counted
    QByteArray tailHash;    // SHA-256, hex, of up to 4096 bytes before offset
    int month = 0;          // the month the counting stood in at offset, 1 to 12
    QString name;           // the name the log was last read under
    QDateTime lastRun;
};

class StatsDb;

class LogProgressTable {
public:
    explicit LogProgressTable(StatsDb& db) : m_db(db) {}

    // Every row; none when the table does not exist yet (a file not yet brought up to date).
    bool read(std::vector<LogProgressRow>* rows, QString* error) const;
    // Adds the row (logNo 0, then set) or updates it.
    bool write(LogProgressRow* row, QString* error);
    // Forgets how far every log was counted.
    bool removeAll(QString* error);

private:
    StatsDb& m_db;
};
