/*
 * Seeds a statistics database with rows or reads them back, opening it anew in each call, so each
 * helper sees what earlier calls wrote. Some seeding uses raw SQL to place exact values, and some
 * goes through the store's UsageTable in a write transaction. Reads use TrafficTable, UsageTable
 * or direct queries on the month tables. create fails only the current test; every other failure
 * aborts the whole test process through qFatal.
 */
#include "support/TestDb.h"
#include "store/TrafficTable.h"
#include "store/UsageTable.h"
#include "store/WriteTransaction.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

namespace TestDb {

// QFAIL records the failure and returns from this helper only, so the calling test function
// carries on unless it checks.
void create(const QString& path) {
    QString error;
    if (!StatsDb::create(path, &error))
        QFAIL(qPrintable(error));
}

// Callers use the returned pointer without a check, so a failed open ends the process instead of
// returning null.
std::unique_ptr<StatsDb> open(const QString& path) {
    QString error;
    auto db = StatsDb::open(path, &error);
    if (!db)
        qFatal("cannot open test database: %s", qPrintable(error));
    return db;
}

// in and out are cut to whole numbers toward zero (2.9 becomes 2). An empty lastUpd is stored as
// SQL NULL. A rowNo with no matching row changes nothing and exec still succeeds.
void setTraffic(const QString& path, int rowNo, double in, double out, const QString& lastUpd) {
    auto db = open(path);
    QSqlQuery q(db->database());
    q.prepare(QStringLiteral("UPDATE Traffic SET InCount=?, OutCount=?, LastUpd=? WHERE RowNo=?"));
    q.addBindValue(static_cast<qint64>(in));
    q.addBindValue(static_cast<qint64>(out));
    q.addBindValue(lastUpd.isEmpty() ? QVariant() : QVariant(lastUpd));
    q.addBindValue(rowNo);
    if (!q.exec())
        qFatal("setTraffic failed");
}

void addUser(const QString& path, const QString& id, double totalIn, double totalOut, double lastIn,
             double lastOut) {
    auto db = open(path);
    QSqlQuery q(db->database());
    q.prepare(QStringLiteral(
        "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES (?, ?, ?, ?, ?)"));
    // The values are bound in the INSERT's column order, with the counts cut to whole numbers like
    // those in setTraffic.
    for (const QVariant& v : {QVariant(id), QVariant(qint64(totalIn)), QVariant(qint64(totalOut)),
                              QVariant(qint64(lastIn)), QVariant(qint64(lastOut))})
        q.addBindValue(v);
    if (!q.exec())
        qFatal("addUser failed");
}

void addUsage(const QString& path, const std::vector<UsageIncrement>& increments) {
    auto db = open(path);
    WriteTransaction transaction(*db);
    QString error;
    // The chain stops at the first step that fails, and error then holds that step's message; add
    // only runs inside the begun transaction.
    if (!transaction.begin(&error) || !UsageTable(*db).add(increments, &error) ||
        !transaction.commit(&error))
        qFatal("addUsage failed: %s", qPrintable(error));
}

std::vector<TrafficRow> traffic(const QString& path) {
    auto db = open(path);
    std::vector<TrafficRow> rows;
    QString error;
    if (!TrafficTable(*db).read(&rows, &error))
        qFatal("cannot read table Traffic: %s", qPrintable(error));
    return rows;
}

std::vector<UsageRow> usage(const QString& path) {
    auto db = open(path);
    std::vector<UsageRow> rows;
    QString error;
    if (!UsageTable(*db).readAll(&rows, &error))
        qFatal("cannot read table Usage: %s", qPrintable(error));
    return rows;
}

QStringList history(const QString& path, int month) {
    auto db = open(path);
    QStringList rows;
    QSqlQuery q(db->database());
    // Binding 0 makes ":m = 0" true and turns the month filter off; binding 202603 keeps only rows
    // of that month. Address rows are sorted by month, then IdKey.
    q.prepare(QStringLiteral(
        "SELECT m.Month, h.ID, m.InCount, m.OutCount FROM UsageMonth m"
        " JOIN HistoryAddress h ON h.AddressNo = m.AddressNo WHERE :m = 0 OR m.Month = :m"
        " ORDER BY m.Month, h.IdKey"));
    q.bindValue(QStringLiteral(":m"), month);
    if (!q.exec())
        qFatal("cannot read the history: %s", qPrintable(q.lastError().text()));
    while (q.next()) {
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString());
    }
    // Preparing again replaces the first statement, so the month must be bound once more before
    // exec.
    q.prepare(
        QStringLiteral("SELECT Month, InCount, OutCount FROM TrafficMonth"
                       " WHERE :m = 0 OR Month = :m ORDER BY Month"));
    q.bindValue(QStringLiteral(":m"), month);
    if (!q.exec())
        qFatal("cannot read the history: %s", qPrintable(q.lastError().text()));
    while (q.next()) {
        rows << QStringLiteral("month %1 %2 %3")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    }
    return rows;
}

// The result of open is not checked; a file that cannot be opened yields empty bytes.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace TestDb
