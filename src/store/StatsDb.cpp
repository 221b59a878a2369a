#include "store/StatsDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <cmath>

namespace {

const char kSqliteHeader[] = "SQLite format 3";  // followed by a NUL in the file
const QString kTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

const char* const kMonthNames[] = {"January",  "February", "March",  "April",     "May",
                                   "June",     "July",     "August", "September", "October",
                                   "November", "December", "Total"};

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("corvana-stats-%1").arg(++counter);
}

bool hasSqliteHeader(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    const QByteArray head = file.read(16);
    if (head.size() < 16 || !head.startsWith(kSqliteHeader) || head.at(15) != '\0') {
        *reason = QStringLiteral("it is not an SQLite database");
        return false;
    }
    return true;
}

QVariant countValue(double count) {
    return QVariant(static_cast<qint64>(std::llround(count)));
}

}  // namespace

StatsDb::StatsDb(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)) {}

StatsDb::~StatsDb() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase StatsDb::database() const {
    return QSqlDatabase::database(m_connection, false);
}

QString StatsDb::describe(const QString& what, const QString& reason) const {
    return QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(m_path), reason);
}

std::unique_ptr<StatsDb> StatsDb::open(const QString& path, QString* error) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.exists()) {
        *error = QStringLiteral("The statistics database \"%1\" does not exist.").arg(shown);
        return nullptr;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("The statistics database \"%1\" is not a file.").arg(shown);
        return nullptr;
    }
    QString reason;
    if (!hasSqliteHeader(path, &reason)) {
        *error =
            QStringLiteral("\"%1\" is not a Corvana statistics database: %2.").arg(shown, reason);
        return nullptr;
    }

    std::unique_ptr<StatsDb> stats(new StatsDb(path, nextConnectionName()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), stats->m_connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = QStringLiteral("Cannot open the statistics database \"%1\": %2.")
                         .arg(shown, db.lastError().text());
            return nullptr;
        }
        QSqlQuery probe(db);
        const bool tablesOk =
            probe.exec(QStringLiteral(
                "SELECT RowNo, MonthName, InCount, OutCount, LastUpd FROM Traffic LIMIT 0")) &&
            probe.exec(
                QStringLiteral("SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage LIMIT 0"));
        if (!tablesOk) {
            *error = QStringLiteral("\"%1\" is not a Corvana statistics database: %2.")
                         .arg(shown, probe.lastError().databaseText());
            return nullptr;
        }
    }
    return stats;
}

bool StatsDb::create(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo::exists(path)) {
        *error = QStringLiteral("\"%1\" already exists; it is left as it is.").arg(shown);
        return false;
    }
    const QString connection = nextConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = QStringLiteral("Cannot create \"%1\": %2.").arg(shown, db.lastError().text());
        } else {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("BEGIN")) &&
                 q.exec(QStringLiteral("CREATE TABLE Traffic ("
                                       " RowNo INTEGER PRIMARY KEY,"
                                       " MonthName TEXT NOT NULL,"
                                       " InCount INTEGER NOT NULL DEFAULT 0,"
                                       " OutCount INTEGER NOT NULL DEFAULT 0,"
                                       " LastUpd TEXT)")) &&
                 q.exec(QStringLiteral("CREATE TABLE Usage ("
                                       " ID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
                                       " TotalIn INTEGER NOT NULL DEFAULT 0,"
                                       " TotalOut INTEGER NOT NULL DEFAULT 0,"
                                       " LastIn INTEGER NOT NULL DEFAULT 0,"
                                       " LastOut INTEGER NOT NULL DEFAULT 0)")) &&
                 q.prepare(QStringLiteral(
                     "INSERT INTO Traffic (RowNo, MonthName, InCount, OutCount, LastUpd)"
                     " VALUES (?, ?, 0, 0, NULL)"));
            for (int row = 1; ok && row <= kTrafficRows; ++row) {
                q.addBindValue(row);
                q.addBindValue(QString::fromLatin1(kMonthNames[row - 1]));
                ok = q.exec();
            }
            ok = ok && q.exec(QStringLiteral("COMMIT"));
            if (!ok)
                *error =
                    QStringLiteral("Cannot create \"%1\": %2.").arg(shown, q.lastError().text());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool StatsDb::exec(const QString& sql, QString* error) {
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    *error = describe(QStringLiteral("Database error in"), q.lastError().text());
    return false;
}

bool StatsDb::beginWrite(QString* error) {
    return exec(QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool StatsDb::commit(QString* error) {
    return exec(QStringLiteral("COMMIT"), error);
}

void StatsDb::rollback() {
    QString ignored;
    exec(QStringLiteral("ROLLBACK"), &ignored);
}

QString StatsDb::formatTimestamp(const QDateTime& when) {
    return when.toString(kTimestampFormat);
}

QString StatsDb::fieldName(UsageField field) {
    switch (field) {
        case UsageField::LastIn:
            return QStringLiteral("LastIn");
        case UsageField::LastOut:
            return QStringLiteral("LastOut");
        case UsageField::TotalIn:
            return QStringLiteral("TotalIn");
        case UsageField::TotalOut:
            return QStringLiteral("TotalOut");
    }
    return {};
}

bool StatsDb::readTraffic(std::vector<TrafficRow>* rows, QString* error) {
    rows->clear();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT RowNo, MonthName, InCount, OutCount, LastUpd FROM Traffic ORDER BY RowNo"))) {
        *error = describe(QStringLiteral("Cannot read table Traffic of"), q.lastError().text());
        return false;
    }
    while (q.next()) {
        TrafficRow row;
        row.rowNo = q.value(0).toInt();
        row.monthName = q.value(1).toString();
        row.inCount = q.value(2).toDouble();
        row.outCount = q.value(3).toDouble();
        if (!q.value(4).isNull())
            row.lastUpd = QDateTime::fromString(q.value(4).toString(), kTimestampFormat);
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
    q.addBindValue(row.lastUpd.isValid() ? QVariant(formatTimestamp(row.lastUpd)) : QVariant());
    q.addBindValue(row.rowNo);
    if (q.exec())
        return true;
    *error = describe(QStringLiteral("Cannot write table Traffic of"), q.lastError().text());
    return false;
}

bool StatsDb::clearLatestCounters(QString* error) {
    return exec(QStringLiteral("UPDATE Usage SET LastIn = 0, LastOut = 0"), error);
}

bool StatsDb::addUsage(const std::vector<UsageIncrement>& increments, QString* error) {
    QSqlQuery q(database());
    if (!q.prepare(QStringLiteral(
            "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES (?, ?, ?, ?, ?)"
            " ON CONFLICT (ID) DO UPDATE SET"
            " TotalIn = TotalIn + excluded.TotalIn, TotalOut = TotalOut + excluded.TotalOut,"
            " LastIn = LastIn + excluded.LastIn, LastOut = LastOut + excluded.LastOut"))) {
        *error = describe(QStringLiteral("Cannot write table Usage of"), q.lastError().text());
        return false;
    }
    for (const UsageIncrement& inc : increments) {
        q.bindValue(0, inc.id);
        q.bindValue(1, inc.in);
        q.bindValue(2, inc.out);
        q.bindValue(3, inc.in);
        q.bindValue(4, inc.out);
        if (!q.exec()) {
            *error = describe(QStringLiteral("Cannot write table Usage of"), q.lastError().text());
            return false;
        }
    }
    return true;
}

bool StatsDb::readUsage(std::vector<UsageRow>* rows, QString* error) {
    rows->clear();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage ORDER BY ID"))) {
        *error = describe(QStringLiteral("Cannot read table Usage of"), q.lastError().text());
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
    const QString name = fieldName(field);  // one of four fixed names, never outside text
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT ID, %1 FROM Usage WHERE %1 > 0 ORDER BY %1 DESC, ID ASC LIMIT ?")
            .arg(name));
    q.addBindValue(limit);
    if (!q.exec()) {
        *error = describe(QStringLiteral("Cannot read table Usage of"), q.lastError().text());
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
    q.prepare(QStringLiteral("UPDATE Traffic SET InCount = 0, OutCount = 0, LastUpd = ?"));
    q.addBindValue(formatTimestamp(now));
    if (!exec(QStringLiteral("DELETE FROM Usage"), error) || !q.exec()) {
        if (error->isEmpty())
            *error =
                describe(QStringLiteral("Cannot reset table Traffic of"), q.lastError().text());
        rollback();
        return false;
    }
    q.finish();
    if (!commit(error)) {
        rollback();
        return false;
    }
    return true;
}
