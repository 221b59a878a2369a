/*
 * Reads and writes table Traffic through the Qt connection of the StatsDb it refers to. It opens
 * no transaction, so the caller groups several writes. read accepts the table as stored. readWhole
 * builds on read and also checks that exactly rows 1 to 13 are present, in order, which the
 * month-writing commands rely on. write and clear update rows in place and never add or delete
 * any.
 */
#include "store/TrafficTable.h"

#include <QObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <climits>
#include <cmath>

namespace {

// Rounds to the nearest whole number, halves away from zero (2.5 gives 3), so counts are stored as
// integers.
QVariant countValue(double count) {
    return QVariant(static_cast<qint64>(std::llround(count)));
}

}  // namespace

bool TrafficTable::read(std::vector<TrafficRow>* rows, QString* error) const {
    rows->clear();
    QSqlQuery q(m_db.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT RowNo, MonthName, InCount, OutCount, LastUpd FROM Traffic ORDER BY RowNo"))) {
        *error = m_db.describe(QStringLiteral("Cannot read table Traffic of"),
                               StatsDb::reasonOf(q.lastError()));
        return false;
    }
    while (q.next()) {
        TrafficRow row;
        // A RowNo that is not a whole number names no row (a table made elsewhere may hold one).
        bool whole = false;
        // A fractional RowNo such as 3.5 fails the double comparison and an out-of-int value fails
        // the range check; both become 0, which names no row.
        const qlonglong rowNo = q.value(0).toLongLong(&whole);
        whole = whole && q.value(0).toDouble() == static_cast<double>(rowNo) && rowNo >= INT_MIN &&
                rowNo <= INT_MAX;
        row.rowNo = whole ? static_cast<int>(rowNo) : 0;
        row.monthName = q.value(1).toString();
        row.inCount = q.value(2).toDouble();
        row.outCount = q.value(3).toDouble();
        if (!q.value(4).isNull())
            row.lastUpd = StatsDb::parseTimestamp(q.value(4).toString());
        rows->push_back(row);
    }
    return true;
}

bool TrafficTable::write(const TrafficRow& row, QString* error) {
    QSqlQuery q(m_db.database());
    q.prepare(QStringLiteral(
        "UPDATE Traffic SET InCount = ?, OutCount = ?, LastUpd = ? WHERE RowNo = ?"));
    q.addBindValue(countValue(row.inCount));
    q.addBindValue(countValue(row.outCount));
    q.addBindValue(row.lastUpd.isValid() ? QVariant(StatsDb::formatTimestamp(row.lastUpd))
                                         : QVariant());
    q.addBindValue(row.rowNo);
    // A RowNo the table lacks updates no row, and this still returns true.
    if (q.exec())
        return true;
    *error = m_db.describe(QStringLiteral("Cannot write table Traffic of"),
                           StatsDb::reasonOf(q.lastError()));
    return false;
}

bool TrafficTable::readWhole(std::vector<TrafficRow>* rows, QString* error) const {
    if (!read(rows, error))
        return false;
    // Exactly 13 rows, each at index i holding RowNo i+1. With 12 rows, or with row 14 in place of
    // 13, this fails, and so does a duplicate, because it shifts every later row.
    bool whole = rows->size() == StatsDb::kTrafficRows;
    for (size_t i = 0; whole && i < rows->size(); ++i)
        whole = (*rows)[i].rowNo == static_cast<int>(i + 1);
    // error is set only on failure; rows then still hold what read found.
    if (!whole)
        *error = QObject::tr("Table Traffic of \"%1\" must hold the rows 1 to 13.")
                     .arg(StatsDb::shownPath(m_db.path()));
    return whole;
}

bool TrafficTable::clear(const QDateTime& now, QString* error) {
    QSqlQuery q(m_db.database());
    // Every row, the totals row included, gets zero counts and the same stamp.
    q.prepare(QStringLiteral("UPDATE Traffic SET InCount = 0, OutCount = 0, LastUpd = ?"));
    q.addBindValue(StatsDb::formatTimestamp(now));
    if (q.exec())
        return true;
    *error = m_db.describe(QStringLiteral("Cannot reset table Traffic of"),
                           StatsDb::reasonOf(q.lastError()));
    return false;
}
