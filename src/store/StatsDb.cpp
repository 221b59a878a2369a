/*
 * Opens and describes a statistics database file. open checks that the path exists, is a readable
 * file and starts with the 16-byte SQLite header. It then adds a toolkit connection under a fresh
 * name and probes the columns of Traffic and Usage, retrying while the file is locked. Finally it
 * lets bringUpToDate upgrade an older schema when a write lock can be had. The helpers turn engine
 * result codes into messages for the user, and the destructor closes and unregisters the named
 * connection.
 */
#include "store/StatsDb.h"

#include "store/Schema.h"
#include "store/SqliteHandle.h"

#include <sqlite3.h>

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

// Extended result codes keep the primary code in their low byte, so masking with 0xff compares
// primary codes only.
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
        if (!wait || !isBusy(*failure) || waited.elapsed() > wait.longestMs())
            return false;
        wait();
    }
}
// The same format serves formatTimestamp and parseTimestamp, so stored text reads back to the same
// second.
const QString kTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// False with the reason when the file cannot be read at all: then nothing is known of what it
// holds.
bool isReadable(const QString& path, QString* reason) {
    // A failed open here means permissions or the like, which is reported apart from a file that
    // opens but holds something else.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return true;
    *reason = file.errorString();
    return false;
}

bool hasSqliteHeader(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    const QByteArray head = file.read(16);
    // The first 15 bytes must be the header text and the 16th a NUL; a file shorter than 16 bytes,
    // an empty one included, is refused.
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
    // Connections are registered by name, so each StatsDb needs its own; the atomic counter keeps
    // names distinct across threads.
    static std::atomic<int> counter{0};
    return QStringLiteral("corvana-stats-%1").arg(++counter);
}

QDateTime StatsDb::parseTimestamp(const QString& text) {
    return QDateTime::fromString(text, kTimestampFormat);
}

StatsDb::StatsDb(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)) {}

// The inner scope drops this QSqlDatabase copy before removeDatabase, which expects no copy of the
// connection to be alive.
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

// Busy and read-only failures get fixed wording; other failures show the engine's text, and the
// toolkit's text only when the engine gave none.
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

// Cheap file checks run first so their failures get precise messages before the SQL driver is
// involved; any failure returns nullptr with *error set.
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
    if (!isReadable(path, &reason)) {
        *error =
            QStringLiteral("Cannot read the statistics database \"%1\": %2.").arg(shown, reason);
        return nullptr;
    }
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
        const int longest = stats->m_busyWait.longestMs();
        // With a wait callback, the engine waits at most 50 ms per try (less if longestMs is
        // smaller), and retryWhileLocked calls back between tries. Example: longestMs 5000 gives a
        // 50 ms engine timeout. Without a callback, the engine alone waits the whole longestMs.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(stats->m_busyWait ? std::min(50, longest) : longest));
        if (!db.open()) {
            *error = QStringLiteral("Cannot open the statistics database \"%1\": %2.")
                         .arg(shown, reasonOf(db.lastError()));
            return nullptr;
        }
        // The handle is nullptr when the driver's handle is not an sqlite3 pointer;
        // PrepareStatement and Schema::version then see a missing handle.
        stats->m_handle = SqliteHandle(db);
        QSqlQuery probe(db);
        const bool tablesOk =
            retryWhileLocked(stats->m_busyWait, [&]() -> std::optional<QSqlError> {
                // LIMIT 0 reads no rows but fails when a table or any named column is missing.
                if (probe.exec(QStringLiteral("SELECT RowNo, MonthName, InCount, OutCount, LastUpd "
                                              "FROM Traffic LIMIT 0")) &&
                    probe.exec(QStringLiteral(
                        "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage LIMIT 0")))
                    return std::nullopt;
                return probe.lastError();
            });
        // Lock first, then a read-only file with a leftover journal, then any other failure: only
        // the last means the file is not this kind of database.
        if (!tablesOk && isBusy(probe.lastError())) {
            *error = lockedMessage(shown);
            return nullptr;
        }
        // A journal left by a write that was cut off (a kill, a power cut) is played back by the
        // next connection that reads the file, which needs leave to write it.
        if (!tablesOk && isReadOnly(probe.lastError()) &&
            QFileInfo::exists(path + QStringLiteral("-journal"))) {
            *error = QStringLiteral(
                         "Cannot read the statistics database \"%1\" yet: a write to it was cut "
                         "off, and only a user allowed to write the file and its folder can undo "
                         "it. The file is not damaged; corvana-cli activity run on it once by such "
                         "a user undoes the write.")
                         .arg(shown);
            return nullptr;
        }
        if (!tablesOk) {
            *error = QStringLiteral("\"%1\" is not a Corvana statistics database: %2.")
                         .arg(shown, probe.lastError().databaseText());
            return nullptr;
        }
        // Finishing the probe releases its statement before the connection copy leaves scope.
        probe.finish();
    }
    // bringUpToDate fails only for a file made by a newer schema.
    if (!stats->bringUpToDate(error))
        return nullptr;
    return stats;
}

// An unreadable version (-1) also takes the upgrade path; Schema::upgrade refuses it and the
// rollback leaves the file as it was.
bool StatsDb::bringUpToDate(QString* error) {
    const int version = Schema::version(m_handle);
    if (version > Schema::kVersion) {
        *error = Schema::newerFileMessage(m_path, version);
        return false;
    }
    if (version == Schema::kVersion)
        return true;
    // An older file is brought up to date now when it can be; a read-only or busy one is read as
    // it stands, and the first write brings it up to date inside its own transaction.
    if (sqlite3_exec(m_handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return true;
    QString ignored;
    if (Schema::upgrade(m_handle, m_path, &ignored) &&
        sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // A transaction still open means the upgrade or its COMMIT failed; rolling back leaves no
    // half-applied migration.
    if (!sqlite3_get_autocommit(m_handle))
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

bool StatsDb::exec(const QString& sql, QString* error) {
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    *error = describe(QStringLiteral("Database error in"), reasonOf(q.lastError()));
    return false;
}

QString StatsDb::failureText(int resultCode, const QString& engineText) const {
    // As in isBusy, the mask reduces an extended result code to its primary code.
    const int code = resultCode & 0xff;
    if (code == 5 || code == 6)  // SQLITE_BUSY, SQLITE_LOCKED
        return lockedMessage(shownPath(m_path));
    if (code == 8)  // SQLITE_READONLY
        return readOnlyMessage(shownPath(m_path));
    return describe(QStringLiteral("Database error in"), engineText);
}

QString StatsDb::formatTimestamp(const QDateTime& when) {
    return when.toString(kTimestampFormat);
}

// Maps each field to its Usage column name; a value outside the four cases yields an empty string.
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
bool StatsDb::setCacheSize(int mebibytes, QString* error) {
    // A negative size counts KiB rather than pages.
    return exec(QStringLiteral("PRAGMA cache_size = -%1").arg(qint64(mebibytes) * 1024), error);
}
