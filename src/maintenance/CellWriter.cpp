/*
 * Writes one grid cell inside its own transaction. BEGIN IMMEDIATE is taken under a brief lock
 * wait; the UPDATE matches both the rowid and the row's name value, the row is read back, and the
 * change is committed, or rolled back on any failure after BEGIN.
 */
#include "maintenance/CellWriter.h"

#include "maintenance/BriefLockWait.h"
#include "store/StatsDb.h"

#include <QSqlError>
#include <QSqlQuery>

CellWriter::CellWriter(const TableColumns& columns, const QSqlDatabase& db)
    : m_columns(columns), m_db(db) {}

bool CellWriter::isBusy(const QSqlError& error) {
    // The low byte of an extended SQLite code is its primary code; for example 517 & 0xff gives 5,
    // a busy error.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;  // SQLITE_BUSY, SQLITE_LOCKED
}

QString CellWriter::busyReason() {
    return tr("another program is writing the database; try again when it has finished");
}

// BEGIN IMMEDIATE takes the write lock at once. brief ends with this method, so the UPDATE runs
// under the connection's usual wait.
CellWriter::Outcome CellWriter::begin(QString* error) {
    // The write lock up front, with only a brief wait: another program's write is seen here,
    // before anything is changed, and not at the UPDATE after the connection's long wait.
    const BriefLockWait brief(m_db);
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return Outcome::Stored;
    if (isBusy(q.lastError())) {
        *error = busyReason();
        return Outcome::Locked;
    }
    *error = StatsDb::reasonOf(q.lastError());
    return Outcome::Failed;
}

CellWriter::Outcome CellWriter::update(const TableRow& shown, int column, const QVariant& value,
                                       QString* error) {
    const int name = m_columns.nameColumn();
    QSqlQuery q(m_db);
    // Matching the name as well catches a rowid that now holds another row. IS makes a NULL shown
    // name match a NULL stored name.
    q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ? AND %3 IS ?")
                  .arg(m_columns.quotedTable(), m_columns.quotedField(column),
                       m_columns.quotedField(name)));
    q.addBindValue(value);
    q.addBindValue(shown.rowid);
    q.addBindValue(shown.values.value(name));
    if (!q.exec()) {
        *error = StatsDb::reasonOf(q.lastError());
        return Outcome::Failed;
    }
    // No match means the row is gone or renamed; store then rolls back.
    if (q.numRowsAffected() != 1) {
        *error = tr("the row is no longer in the table");
        return Outcome::RowGone;
    }
    return Outcome::Stored;
}

bool CellWriter::readBack(qint64 rowid, TableRow* row, QString* error) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(m_columns.selectRows() + QStringLiteral("WHERE rowid = ?"));
    q.addBindValue(rowid);
    if (!q.exec() || !q.next()) {
        *error = StatsDb::reasonOf(q.lastError());
        return false;
    }
    *row = m_columns.rowOf(q);
    return true;
}

// begin opened no transaction when it fails, so that path returns without a ROLLBACK. Every later
// failure ends in ROLLBACK and keeps its own Outcome.
CellWriter::Outcome CellWriter::store(const TableRow& shown, int column, const QVariant& value,
                                      TableRow* after, QString* error) {
    Outcome outcome = begin(error);
    if (outcome != Outcome::Stored)
        return outcome;
    outcome = update(shown, column, value, error);
    if (outcome == Outcome::Stored && !readBack(shown.rowid, after, error))
        outcome = Outcome::Failed;
    if (outcome == Outcome::Stored) {
        QSqlQuery commit(m_db);
        if (commit.exec(QStringLiteral("COMMIT")))
            return Outcome::Stored;
        *error = StatsDb::reasonOf(commit.lastError());
        outcome = Outcome::Failed;
    }
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    return outcome;
}
