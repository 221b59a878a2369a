#include "maintenance/OutsideWrites.h"

#include "maintenance/BriefLockWait.h"

#include <QSqlQuery>

OutsideWrites::OutsideWrites(const QSqlDatabase& db) : m_db(db), m_version(version()) {}

std::optional<qint64> OutsideWrites::version() const {
    const BriefLockWait noWait(m_db, 0);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool OutsideWrites::seen() {
    const std::optional<qint64> now = version();
    if (!now)
        return false;
    // Without a first look nothing is known of what the grid shows: read it anew.
    const bool changed = !m_version || *now != *m_version;
    m_version = now;
    return changed;
}
