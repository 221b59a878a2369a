/*
 * Reads and writes tables Traffic and Usage through this StatsDb's Qt connection. Each read clears
 * the caller's vector first, so a failed read leaves it empty, and each failure is worded by
 * describe() and reasonOf(). Counts are held as doubles in memory but bound as rounded whole
 * numbers. Usage increments and the clearing of latest counters go through a UsageWriter made on
 * this database. Of these methods only restart opens and ends a transaction itself, through
 * beginWrite, commit and rollback.
 */
#include "store/StatsDb.h"

#include "store/UsageWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <climits>
#include <cmath>

namespace {

// Rounds to the nearest whole number, halves away from zero (2.5 gives 3), so the column gets an
// integer, not a real.
QVariant countValue(double count) {
    return QVariant(static_cast<qint64>(std::llround(count)));
}

}  // namespace

bool StatsDb::readTraffic(std::vector<TrafficRow>* rows, QString* error) {
    rows->clear();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT RowNo, MonthName, InCount, OutCount, LastUpd FROM Traffic ORDER BY RowNo"))) {
        *error = describe(QStringLiteral("Cannot read table Traffic of"), reasonOf(q.lastError()));
        return false;
    }
    while (q.next()) {
        TrafficRow row;
        // A RowNo that is not a whole number names no row (a table made elsewhere may hold one).
        bool whole = false;
        // toLongLong alone can accept a fraction, so the value is also compared as a double: a
        // stored 3.5 differs from its integer and becomes row 0. The range check keeps the int
        // cast exact; 2^40 also becomes 0.
        const qlonglong rowNo = q.value(0).toLongLong(&whole);
        whole = whole && q.value(0).toDouble() == static_cast<double>(rowNo) && rowNo >= INT_MIN &&
                rowNo <= INT_MAX;
        row.rowNo = whole ? static_cast<int>(rowNo) : 0;
        row.monthName = q.value(1).toString();
        row.inCount = q.value(2).toDouble();
        row.outCount = q.value(3).toDouble();
        // A NULL LastUpd leaves lastUpd invalid rather than parsing an empty string.
        if (!q.value(4).isNull())
            row.lastUpd = parseTimestamp(q.value(4).toString());
        rows->push_back(row);
    }
    return true;
}

bool StatsDb::writeTrafficRow(const TrafficRow& row, QString* error) {
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "UPDATE Traffic SET InCount = ?, OutCount = ?, LastUpd = ? WHERE RowNo = ?"));
    q.addBindValue(countValue(row.inCount));
    q.addBindValue(countValue(row.outCount));
    // An invalid lastUpd binds a null QVariant, which stores NULL, the same value readTraffic maps
    // back to an invalid time.
    q.addBindValue(row.lastUpd.isValid() ? QVariant(formatTimestamp(row.lastUpd)) : QVariant());
    // A RowNo the table lacks updates no row, and exec still succeeds.
    q.addBindValue(row.rowNo);
    if (q.exec())
        return true;
    *error = describe(QStringLiteral("Cannot write table Traffic of"), reasonOf(q.lastError()));
    return false;
}

bool StatsDb::clearLatestCounters(QString* error) {
    // A temporary writer on this database, gone when the call returns.
    return UsageWriter(*this).clearLatestCounters(error);
}

bool StatsDb::setCacheSize(int mebibytes, QString* error) {
    // A negative size counts KiB rather than pages.
    return exec(QStringLiteral("PRAGMA cache_size = -%1").arg(qint64(mebibytes) * 1024), error);
}

bool StatsDb::addUsage(const std::vector<UsageIncrement>& increments, QString* error,
                       qint64* added) {
    UsageWriter writer(*this);
    qint64 newRows = 0;
    for (const UsageIncrement& inc : increments) {
        const QByteArray id = inc.id.toUtf8();
        bool isNew = false;
        // Stops at the first increment that fails and returns false; added is then left untouched.
        if (!writer.add(std::string_view(id.constData(), static_cast<size_t>(id.size())), inc.in,
                        inc.out, error, &isNew))
            return false;
        // isNew counts the increments whose ID had no row yet; added is optional.
        newRows += isNew;
    }
    if (added)
        *added = newRows;
    return true;
}

bool StatsDb::usageAbove(double limit, QString* id, QString* error) {
    QSqlQuery q(database());
    q.prepare(
        QStringLiteral("SELECT ID FROM Usage WHERE TotalIn > :n OR TotalOut > :n"
                       " OR LastIn > :n OR LastOut > :n LIMIT 1"));
    // One bindValue fills all four uses of :n. The cast truncates toward zero, so a limit of
    // 1000.7 compares against 1000.
    q.bindValue(QStringLiteral(":n"), static_cast<qint64>(limit));
    if (!q.exec()) {
        *error = describe(QStringLiteral("Cannot read table Usage of"), reasonOf(q.lastError()));
        return false;
    }
    // Returns false both on failure and when no row is above the limit; only a failure sets error,
    // which is how a caller tells them apart.
    if (!q.next())
        return false;
    *id = q.value(0).toString();
    return true;
}

bool StatsDb::readUsage(std::vector<UsageRow>* rows, QString* error) {
    rows->clear();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage ORDER BY ID"))) {
        *error = describe(QStringLiteral("Cannot read table Usage of"), reasonOf(q.lastError()));
        return false;
    }
    while (q.next()) {
        rows->push_back({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                         q.value(3).toDouble(), q.value(4).toDouble()});
    }
    return true;
}

bool StatsDb::topUsage(UsageField field, int limit, std::vector<TopRow>* rows, QString* error) {
    rows->clear();
    // Interpolated into the SQL because a column name cannot be bound.
    const QString name = fieldName(field);  // one of four fixed names, never outside text
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT ID, %1 FROM Usage WHERE %1 > 0 ORDER BY %1 DESC, ID ASC LIMIT ?")
            .arg(name));
    // In SQLite a negative LIMIT means no limit.
    q.addBindValue(limit);
    if (!q.exec()) {
        *error = describe(QStringLiteral("Cannot read table Usage of"), reasonOf(q.lastError()));
        return false;
    }
    while (q.next())
        rows->push_back({q.value(0).toString(), q.value(1).toDouble()});
    return true;
}

bool StatsDb::restart(const QDateTime& now, QString* error) {
    if (!beginWrite(error))
        return false;
    QSqlQuery q(database());
    // No WHERE clause: every Traffic row, totals included, is zeroed and stamped with now.
    q.prepare(QStringLiteral("UPDATE Traffic SET InCount = 0, OutCount = 0, LastUpd = ?"));
    q.addBindValue(formatTimestamp(now));
    // If DELETE fails, exec has already set error; otherwise the UPDATE failed. Telling the two
    // apart relies on error being empty on entry.
    if (!exec(QStringLiteral("DELETE FROM Usage"), error) || !q.exec()) {
        if (error->isEmpty())
            *error =
                describe(QStringLiteral("Cannot reset table Traffic of"), reasonOf(q.lastError()));
        rollback();
        return false;
    }
    // Releases the query so no statement is still active when the transaction commits.
    q.finish();
    // A failed commit is rolled back so the transaction does not stay open.
    if (!commit(error)) {
        rollback();
        return false;
    }
    return true;
}
