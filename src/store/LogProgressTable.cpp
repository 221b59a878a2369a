/*
 * Keeps one LogProgress row per log through Qt SQL, recording how far that log was counted. read
 * returns the rows by LogNo. write inserts a row whose logNo is 0 and stores the new number back
 * into it, and updates any other row. A missing table reads as empty, and removeAll treats it as
 * nothing to delete.
 */
#include "store/LogProgressTable.h"

#include "store/StatsDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// lastRun is stored as text in this format and parsed back with the same format. Text that does
// not match reads as an invalid QDateTime.
const char kTimestamp[] = "yyyy-MM-dd HH:mm:ss";

bool failed(const QSqlQuery& q, QString* error) {
    *error = QObject::tr("Cannot keep how far the logs were counted: %1").arg(q.lastError().text());
    return false;
}

}  // namespace

bool LogProgressTable::read(std::vector<LogProgressRow>* rows, QString* error) const {
    const QSqlDatabase db = m_db.database();
    rows->clear();
    // A file without the table reads as having no progress.
    if (!db.tables().contains(QStringLiteral("LogProgress")))
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT LogNo, HeadHash, HeadLength, Offset, TailHash, Month, "
                               "Name, LastRun FROM LogProgress ORDER BY LogNo")))
        return failed(q, error);
    while (q.next()) {
        LogProgressRow row;
        row.logNo = q.value(0).toLongLong();
        // The hashes go through Latin-1 both ways, so each byte is one character and survives the
        // round trip unchanged.
        row.headHash = q.value(1).toString().toLatin1();
        row.headLength = q.value(2).toLongLong();
        row.offset = q.value(3).toLongLong();
        row.tailHash = q.value(4).toString().toLatin1();
        row.month = q.value(5).toInt();
        row.name = q.value(6).toString();
        row.lastRun = QDateTime::fromString(q.value(7).toString(), QLatin1String(kTimestamp));
        rows->push_back(row);
    }
    return true;
}

bool LogProgressTable::write(LogProgressRow* row, QString* error) {
    QSqlQuery q(m_db.database());
    // logNo 0 means a new row: the INSERT leaves LogNo to SQLite, and the number is stored back
    // into row after the exec.
    q.prepare(row->logNo == 0
                  ? QStringLiteral("INSERT INTO LogProgress (HeadHash, HeadLength, Offset, "
                                   "TailHash, Month, Name, LastRun) VALUES (?, ?, ?, ?, ?, ?, ?)")
                  : QStringLiteral("UPDATE LogProgress SET HeadHash = ?, HeadLength = ?, "
                                   "Offset = ?, TailHash = ?, Month = ?, Name = ?, LastRun = ? "
                                   "WHERE LogNo = ?"));
    q.addBindValue(QString::fromLatin1(row->headHash));
    q.addBindValue(row->headLength);
    q.addBindValue(row->offset);
    q.addBindValue(QString::fromLatin1(row->tailHash));
    q.addBindValue(row->month);
    q.addBindValue(row->name);
    q.addBindValue(row->lastRun.toString(QLatin1String(kTimestamp)));
    // Bound last to fill the UPDATE's WHERE placeholder, which comes after the seven column
    // values.
    if (row->logNo != 0)
        q.addBindValue(row->logNo);
    if (!q.exec())
        return failed(q, error);
    if (row->logNo == 0)
        row->logNo = q.lastInsertId().toLongLong();
    return true;
}

bool LogProgressTable::removeAll(QString* error) {
    QSqlQuery q(m_db.database());
    if (!m_db.database().tables().contains(QStringLiteral("LogProgress")) ||
        q.exec(QStringLiteral("DELETE FROM LogProgress")))
        return true;
    return failed(q, error);
}
