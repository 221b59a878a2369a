#include "store/StatsDb.h"

#include "store/SqliteHandle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

const char kSqliteHeader[] = "SQLite format 3";  // followed by a NUL in the file

bool isBusy(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;  // SQLITE_BUSY, SQLITE_LOCKED
}

bool isReadOnly(const QSqlError& error) {
    return (error.nativeErrorCode().toInt() & 0xff) == 8;  // SQLITE_READONLY
}

// Runs step until it succeeds, fails for another reason than a lock, or the wait is over.
template <class Step>
bool retryWhileLocked(const StatsDb::BusyWait& wait, Step step) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const std::optional<QSqlError> failure = step();
        if (!failure)
            return true;
        if (!wait.inSteps() || !isBusy(*failure) || waited.elapsed() > wait.longestMs())
            return false;
        wait.step();
    }
}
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

QString lockedMessage(const QString& shown) {
    return QStringLiteral(
               "The statistics database \"%1\" is locked by another program. Try again when that "
               "program has finished with it.")
        .arg(shown);
}

QString readOnlyMessage(const QString& shown) {
    return QStringLiteral(
               "The statistics database \"%1\" is read-only: Corvana cannot write to it.")
        .arg(shown);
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
    return QStringLiteral("%1 \"%2\": %3").arg(what, shownPath(m_path), reason);
}

QString StatsDb::shownPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString StatsDb::reasonOf(const QSqlError& error) {
    if (isBusy(error))
        return QStringLiteral(
            "it is locked by another program; try again when that program "
            "has finished with it");
    if (isReadOnly(error))
        return QStringLiteral("it is read-only, so Corvana cannot write to it");
    // The driver's own words only: "Unable to fetch row" and the like say nothing to a user.
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

std::unique_ptr<StatsDb> StatsDb::open(const QString& path, QString* error, BusyWait wait) {
    const QFileInfo info(path);
    const QString shown = shownPath(path);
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
    stats->m_busyWait = std::move(wait);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), stats->m_connection);
        db.setDatabaseName(path);
        // Waiting in short steps lets the caller repaint; without a caller to tell, the engine
        // waits by itself.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(stats->m_busyWait.inSteps()
                                          ? std::min(50, stats->m_busyWait.longestMs())
                                          : stats->m_busyWait.longestMs()));
        if (!db.open()) {
            *error = QStringLiteral("Cannot open the statistics database \"%1\": %2.")
                         .arg(shown, reasonOf(db.lastError()));
            return nullptr;
        }
        stats->m_handle = SqliteHandle(db);
        if (!InstallIdCollation(stats->m_handle)) {
            *error = QStringLiteral("Cannot open the statistics database \"%1\": %2.")
                         .arg(shown, QStringLiteral("its ID collation cannot be set up"));
            return nullptr;
        }
        QSqlQuery probe(db);
        const bool tablesOk =
            retryWhileLocked(stats->m_busyWait, [&]() -> std::optional<QSqlError> {
                if (probe.exec(QStringLiteral("SELECT RowNo, MonthName, InCount, OutCount, LastUpd "
                                              "FROM Traffic LIMIT 0")) &&
                    probe.exec(QStringLiteral(
                        "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage LIMIT 0")))
                    return std::nullopt;
                return probe.lastError();
            });
        if (!tablesOk && isBusy(probe.lastError())) {
            *error = lockedMessage(shown);
            return nullptr;
        }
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
    *error = describe(QStringLiteral("Database error in"), reasonOf(q.lastError()));
    return false;
}

bool StatsDb::beginWrite(QString* error) {
    QSqlQuery q(database());
    const bool begun = retryWhileLocked(m_busyWait, [&]() -> std::optional<QSqlError> {
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return std::nullopt;
        return q.lastError();
    });
    if (!begun) {
        if (isBusy(q.lastError()))
            *error = lockedMessage(shownPath(m_path));
        else if (isReadOnly(q.lastError()))
            *error = readOnlyMessage(shownPath(m_path));
        else
            *error = describe(QStringLiteral("Database error in"), reasonOf(q.lastError()));
        return false;
    }
    // The lock is ours now; what follows may wait for readers as long as the engine likes.
    QSqlQuery(database())
        .exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyWait.longestMs()));
    return true;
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
