#include "store/StatsDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

const char kSqliteHeader[] = "SQLite format 3";  // followed by a NUL in the file
const QString kTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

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

}  // namespace

QString StatsDb::newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("corvana-stats-%1").arg(++counter);
}

QDateTime StatsDb::parseTimestamp(const QString& text) {
    return QDateTime::fromString(text, kTimestampFormat);
}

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

    std::unique_ptr<StatsDb> stats(new StatsDb(path, newConnectionName()));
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
