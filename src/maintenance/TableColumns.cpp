/*
 * Builds a statistics table's column layout from the fields the database reports, in the table's
 * own order, so a model column is a field's position. Headings, visible order and count columns
 * come from a fixed list for each table, matched by field name. The layout also builds the row
 * query and turns its rows into TableRows.
 */
#include "maintenance/TableColumns.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A listed column: its field name, its untranslated heading, and whether it holds counts.
struct Column {
    const char* field;
    const char* heading;
    bool count;
};

// The grids' columns in their order, with the headings the user knows them by.
const QList<Column> kUsageColumns = {
    {"ID", QT_TRANSLATE_NOOP("TableColumns", "User ID"), false},
    {"LastIn", QT_TRANSLATE_NOOP("TableColumns", "Received in Last Period"), true},
    {"LastOut", QT_TRANSLATE_NOOP("TableColumns", "Send in Last Period"), true},
    {"TotalIn", QT_TRANSLATE_NOOP("TableColumns", "Total Received"), true},
    {"TotalOut", QT_TRANSLATE_NOOP("TableColumns", "Total Sent"), true}};
const QList<Column> kTrafficColumns = {
    {"MonthName", QT_TRANSLATE_NOOP("TableColumns", "Month"), false},
    {"OutCount", QT_TRANSLATE_NOOP("TableColumns", "Messages Send"), true},
    {"InCount", QT_TRANSLATE_NOOP("TableColumns", "Messages Received"), true}};

}  // namespace

TableColumns::TableColumns(Table table, const QSqlDatabase& db) : m_table(table), m_db(db) {
    // Traffic's RowNo is its rowid, so the stored order is the months' order.
    m_tableName = table == Table::Usage ? QStringLiteral("Usage") : QStringLiteral("Traffic");
    m_quotedTable = m_db.driver()->escapeIdentifier(m_tableName, QSqlDriver::TableName);
    const QSqlRecord record = m_db.record(m_tableName);
    for (int i = 0; i < record.count(); ++i)
        m_fields << record.fieldName(i);
    // Visible order follows the list; a listed field the table lacks is skipped, and fields that
    // are not listed stay hidden.
    for (const Column& column : table == Table::Usage ? kUsageColumns : kTrafficColumns) {
        const int index = fieldIndex(QString::fromLatin1(column.field));
        if (index < 0)
            continue;
        // Translated here, once, in the same context the list marks the headings with.
        m_headings.insert(index, QCoreApplication::translate("TableColumns", column.heading));
        m_visible << index;
        if (column.count)
            m_counts.insert(index);
    }
}

QString TableColumns::quotedField(int column) const {
    // A column outside the fields gives an empty name.
    return m_db.driver()->escapeIdentifier(m_fields.value(column), QSqlDriver::FieldName);
}

QString TableColumns::selectRows() const {
    QStringList names;
    for (int column = 0; column < m_fields.size(); ++column)
        names << quotedField(column);
    return QStringLiteral("SELECT rowid, %1 FROM %2 ")
        .arg(names.join(QLatin1Char(',')), m_quotedTable);
}

TableRow TableColumns::rowOf(const QSqlQuery& query) const {
    TableRow row;
    row.rowid = query.value(0).toLongLong();
    row.values.reserve(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        row.values << query.value(i + 1);
    return row;
}
