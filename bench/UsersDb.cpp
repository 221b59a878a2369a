/*
 * Builds a benchmark statistics database: StatsDb::create makes the file, a handle in an inner
 * scope fills Usage in one transaction, and a failed fill removes the file.
 */
#include "UsersDb.h"

#include "store/StatsDb.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

bool MakeUsersDb(const QString& path, qint64 users, QString* error) {
    if (!StatsDb::create(path, error))
        return false;
    bool ok = false;
    {
        auto db = StatsDb::open(path, error);
        if (!db)
            return false;
        // For users = 3, i runs 0, 1, 2 and TotalIn takes 0, 7919 and 15838.
        QSqlQuery q(db->database());
        // In ID order, so the rows go to the end of the index: made in seconds.
        ok = q.exec(QStringLiteral("BEGIN")) &&
             q.prepare(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1) "
                 "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) "
                 "SELECT printf('user%08d@koru-mail.example', i), (i * 7919) % 100003, "
                 "(i * 104729) % 99991, i % 97, i % 89 FROM n")) &&
             (q.addBindValue(users), q.exec()) && q.exec(QStringLiteral("COMMIT"));
        if (!ok)
            *error = q.lastError().text();
    }
    // Removal comes after the inner scope, once the handle is gone.
    if (!ok)
        QFile::remove(path);
    return ok;
}
