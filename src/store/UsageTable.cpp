/*
 * Reads and writes table Usage of a StatsDb. Adding increments and clearing the latest counters go
 * through a UsageWriter made for each call on the same database. Reading every row and deleting
 * them use Qt SQL queries, and the top list comes from ScanUsage. Failures return false, and the
 * Qt queries describe theirs in *error.
 */
#include "store/UsageTable.h"

#include "store/UsageScan.h"
#include "store/UsageWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool UsageTable::clearLatestCounters(QString* error) {
    return UsageWriter(m_db).clearLatestCounters(error);
}

// The writer holds rows until a batch fills, so finish() writes the rest and counts the new rows.
// An early return drops the unwritten rows along with the writer.
bool UsageTable::add(const std::vector<UsageIncrement>& increments, QString* error, qint64* added) {
    UsageWriter writer(m_db);
    for (const UsageIncrement& inc : increments) {
        // The writer copies the bytes, so this buffer need only live through the call.
        const QByteArray id = inc.id.toUtf8();
        if (!writer.add(std::string_view(id.constData(), static_cast<size_t>(id.size())), inc.in,
                        inc.out, error))
            return false;
    }
    if (!writer.finish(error))
        return false;
    if (added)
        *added = writer.added();
    return true;
}

bool UsageTable::readAll(std::vector<UsageRow>* rows, QString* error) const {
    rows->clear();
    QSqlQuery q(m_db.database());
    q.setForwardOnly(true);
    // Sorting by lower(ID) follows the table's rule that IDs match without regard to letter case.
    if (!q.exec(QStringLiteral(
            "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage ORDER BY lower(ID)"))) {
        *error = m_db.describe(QStringLiteral("Cannot read table Usage of"),
                               StatsDb::reasonOf(q.lastError()));
        return false;
    }
    while (q.next()) {
        rows->push_back({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                         q.value(3).toDouble(), q.value(4).toDouble()});
    }
    return true;
}

bool UsageTable::top(UsageField field, int limit, std::vector<TopRow>* rows, QString* error) const {
    std::vector<std::vector<TopRow>> lists;
    // Only one field is asked for, so only the first list is kept.
    if (!ScanUsage(m_db, {field}, limit, &lists, {}, error))
        return false;
    *rows = std::move(lists.front());
    return true;
}

bool UsageTable::removeAll(QString* error) {
    QSqlQuery q(m_db.database());
    if (q.exec(QStringLiteral("DELETE FROM Usage")))
        return true;
    *error = m_db.describe(QStringLiteral("Cannot write table Usage of"),
                           StatsDb::reasonOf(q.lastError()));
    return false;
}
