#include "ground/SafeWrite.h"
#include "store/Schema.h"
#include "store/SqliteHandle.h"
#include "store/StatsDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <sqlite3.h>

bool StatsDb::create(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo::exists(path)) {
        *error = QStringLiteral("\"%1\" already exists; it is left as it is.").arg(shown);
        return false;
    }
    // SQLite follows a link itself, even one the system refuses to follow (another user's, in
    // a folder anyone may write): the database would be made wherever that user chose. A link
    // of one's own that leads nowhere yet gets its target made, as every file the program writes.
    QString reason;
    if (!MayFollowLinksOf(path, &reason)) {
        *error = QStringLiteral("Cannot create \"%1\": %2.").arg(shown, reason);
        return false;
    }
    const QString connection = newConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = QStringLiteral("Cannot create \"%1\": %2.").arg(shown, db.lastError().text());
        } else {
            sqlite3* handle = SqliteHandle(db);
            QString reason;
            ok = sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 Schema::create(handle, &reason) &&
                 sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!ok)
                *error =
                    QStringLiteral("Cannot create \"%1\": %2.")
                        .arg(shown,
                             reason.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(handle)) : reason);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        QFile::remove(path);
    return ok;
}
