#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <vector>

// How far a log has been counted: the third table of the statistics database, LogProgress,
// made by the first run that writes to it (a database made before has none). A log is known
// by a hash of its beginning, so that it is found again when renamed or compressed.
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

// Every row; none when the table does not exist yet.
bool ReadLogProgress(const QSqlDatabase& db, std::vector<LogProgressRow>* rows, QString* error);
// Adds the row (logNo 0, then set) or updates it, making the table when needed.
bool WriteLogProgress(const QSqlDatabase& db, LogProgressRow* row, QString* error);
