#include "store/StatsDb.h"
#include "store/TrafficRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool StatsDb::create(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo::exists(path)) {
        *error = QStringLiteral("\"%1\" already exists; it is left as it is.").arg(shown);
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
                q.addBindValue(TrafficRowName(row));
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
