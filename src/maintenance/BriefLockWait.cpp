/*
 * Saves the connection's busy_timeout on construction and sets it to waitMs; the destructor
 * restores the saved value, or 0 if reading failed.
 */
#include "maintenance/BriefLockWait.h"

#include <QSqlQuery>

BriefLockWait::BriefLockWait(const QSqlDatabase& db, int waitMs) : m_db(db) {
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
        m_usual = q.value(0).toInt();
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs));
}

BriefLockWait::~BriefLockWait() {
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_usual));
}
