#include "support/TestDb.h"
#include "store/TrafficTable.h"
#include "store/UsageTable.h"
#include "store/WriteTransaction.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

namespace TestDb {

void create(const QString& path) {
    QString error;
    if (!StatsDb::create(path, &error))
        QFAIL(qPrintable(error));
}

std::unique_ptr<StatsDb> open(const QString& path) {
    QString error;
    auto db = StatsDb::open(path, &error);
    if (!db)
        qFatal("cannot open test database: %s", qPrintable(error));
    return db;
}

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

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace TestDb
