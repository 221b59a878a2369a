#include "store/Schema.h"

#include "store/StatsDb.h"
#include "store/TrafficRows.h"

#include <sqlite3.h>

#include <QObject>

namespace {

bool exec(sqlite3* handle, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : sqlite3_errmsg(handle));
    sqlite3_free(message);
    return false;
}

const char kLogProgress[] =
    "CREATE TABLE IF NOT EXISTS LogProgress ("
    "LogNo INTEGER PRIMARY KEY, HeadHash TEXT NOT NULL, HeadLength INTEGER NOT NULL, "
    "Offset INTEGER NOT NULL, TailHash TEXT NOT NULL, Month INTEGER NOT NULL, "
    "Name TEXT, LastRun TEXT)";

// Every month kept for good, apart from the tables the edit window changes: the addresses the
// history knows (by their folded key, so that two spellings are one address), each address's
// counts per calendar month (year * 100 + month), and each month's totals.
const char kHistory[] =
    "CREATE TABLE IF NOT EXISTS HistoryAddress ("
    "AddressNo INTEGER PRIMARY KEY, IdKey BLOB NOT NULL UNIQUE, ID TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS UsageMonth ("
    "Month INTEGER NOT NULL, AddressNo INTEGER NOT NULL, "
    "InCount INTEGER NOT NULL DEFAULT 0, OutCount INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (Month, AddressNo)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS TrafficMonth ("
    "Month INTEGER PRIMARY KEY, InCount INTEGER NOT NULL DEFAULT 0, "
    "OutCount INTEGER NOT NULL DEFAULT 0)";

// Each step takes a file from the version before it to its own. A step must hold for every file
// an earlier program could have left, so it makes what may already be there "IF NOT EXISTS".
struct Migration {
    int version;
    const char* sql;
};
// Usage's IDs were kept apart by a collation of their own under the name NOCASE, which other
// SQLite programs do not have: to them an ID holding a NUL was the same as another, and the
// file failed their integrity check. The key is now the ID with its ASCII letters folded,
// lower(ID) (the built-in, ASCII-only one), compared byte by byte, which every SQLite program
// computes alike. The rowids stay, so the grid's rows keep their order. A view of the user's own
// over Usage names no table between the drop and the rename, which a rename that checks the whole
// schema refuses; renaming the old way leaves the view to name the new table.
const char kUsageKeyedByFoldedId[] =
    "PRAGMA legacy_alter_table = ON;"
    "CREATE TABLE UsageKeyed ("
    " ID TEXT NOT NULL,"
    " TotalIn INTEGER NOT NULL DEFAULT 0,"
    " TotalOut INTEGER NOT NULL DEFAULT 0,"
    " LastIn INTEGER NOT NULL DEFAULT 0,"
    " LastOut INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO UsageKeyed (rowid, ID, TotalIn, TotalOut, LastIn, LastOut)"
    " SELECT rowid, ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage;"
    "DROP TABLE Usage;"
    "ALTER TABLE UsageKeyed RENAME TO Usage;"
    "PRAGMA legacy_alter_table = OFF;"
    "CREATE UNIQUE INDEX UsageIdKey ON Usage (lower(ID));";

// Each month's Top-100 receivers (Kind 0) and senders (Kind 1), and the month's totals they were
// ranked from: the lists of a month whose totals moved on no longer hold. The month rows lose
// their index by address: keeping it in step cost a run with the history more than the month
// rows themselves, and an address's few dozen months are as quickly found by month.
const char kMonthTop[] =
    "DROP INDEX IF EXISTS UsageMonthByAddress;"
    "CREATE TABLE IF NOT EXISTS MonthTop ("
    "Month INTEGER NOT NULL, Kind INTEGER NOT NULL, Rank INTEGER NOT NULL, "
    "AddressNo INTEGER NOT NULL, Messages INTEGER NOT NULL, "
    "PRIMARY KEY (Month, Kind, Rank)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS MonthTopBasis ("
    "Month INTEGER PRIMARY KEY, InCount INTEGER NOT NULL, OutCount INTEGER NOT NULL)";

const Migration kMigrations[] = {
    {1, kLogProgress},
    {2, kUsageKeyedByFoldedId},
    {3, kHistory},
    {4, kMonthTop},
};

bool setVersion(sqlite3* handle, int version, QString* error) {
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    return exec(handle, sql.constData(), error);
}

}  // namespace

namespace Schema {

int version(sqlite3* handle) {
    sqlite3_stmt* stmt = nullptr;
    int result = -1;
    if (sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return result;
}

QString newerFileMessage(const QString& path, int version) {
    return QObject::tr(
               "The statistics database \"%1\" was made by a newer version of Corvana (database "
               "version %2; this program knows versions up to %3). It is left as it is; open it "
               "with that newer version.")
        .arg(StatsDb::shownPath(path))
        .arg(version)
        .arg(kVersion);
}

bool upgrade(sqlite3* handle, const QString& path, QString* error) {
    const int current = version(handle);
    if (current == kVersion)
        return true;
    if (current < 0 || current > kVersion) {
        *error = current < 0 ? QObject::tr(
                                   "Cannot read the version of the statistics database "
                                   "\"%1\".")
                                   .arg(StatsDb::shownPath(path))
                             : newerFileMessage(path, current);
        return false;
    }
    QString reason;
    for (const Migration& step : kMigrations) {
        if (step.version <= current)
            continue;
        if (!exec(handle, step.sql, &reason) || !setVersion(handle, step.version, &reason)) {
            sqlite3_exec(handle, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
            *error = QObject::tr("Cannot bring the statistics database \"%1\" up to date: %2")
                         .arg(StatsDb::shownPath(path), reason);
            return false;
        }
    }
    return true;
}

bool create(sqlite3* handle, QString* error) {
    if (!exec(handle,
              "CREATE TABLE Traffic ("
              " RowNo INTEGER PRIMARY KEY,"
              " MonthName TEXT NOT NULL,"
              " InCount INTEGER NOT NULL DEFAULT 0,"
              " OutCount INTEGER NOT NULL DEFAULT 0,"
              " LastUpd TEXT)",
              error) ||
        !exec(handle,
              "CREATE TABLE Usage ("
              " ID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
              " TotalIn INTEGER NOT NULL DEFAULT 0,"
              " TotalOut INTEGER NOT NULL DEFAULT 0,"
              " LastIn INTEGER NOT NULL DEFAULT 0,"
              " LastOut INTEGER NOT NULL DEFAULT 0)",
              error))
        return false;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_prepare_v2(handle,
                                 "INSERT INTO Traffic (RowNo, MonthName, InCount, OutCount, "
                                 "LastUpd) VALUES (?, ?, 0, 0, NULL)",
                                 -1, &insert, nullptr) == SQLITE_OK;
    for (int row = 1; ok && row <= StatsDb::kTrafficRows; ++row) {
        const QByteArray name = TrafficRowName(row).toUtf8();
        sqlite3_bind_int(insert, 1, row);
        sqlite3_bind_text(insert, 2, name.constData(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(insert);
    return ok && upgrade(handle, QString(), error);
}

}  // namespace Schema
