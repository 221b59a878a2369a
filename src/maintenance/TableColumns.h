#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

// One stored row as a grid shows it: its rowid, then the value of every field.
struct TableRow {
    qint64 rowid = 0;
    QVariantList values;
};

// What a grid shows of a statistics table: the table's fields, which of them are visible and in
// what order, their headings, and which hold counts. Read from the file's own columns, so a
// field the grid does not name still has a place (hidden).
class TableColumns {
public:
    enum class Table { Usage, Traffic };

    TableColumns(Table table, const QSqlDatabase& db);

    Table table() const { return m_table; }
    QString tableName() const { return m_tableName; }
    // The table's name ready to be put into SQL text.
    QString quotedTable() const { return m_quotedTable; }
    const QStringList& fields() const { return m_fields; }
    int fieldIndex(const QString& field) const { return int(m_fields.indexOf(field)); }
    QString quotedField(int column) const;

    // The columns in the order the grid shows them; others are hidden.
    QList<int> visible() const { return m_visible; }
    bool isCount(int column) const { return m_counts.contains(column); }
    // The column whose value names a row to the user: the address, or the month.
    int nameColumn() const { return m_visible.value(0, 0); }
    QString heading(int column) const { return m_headings.value(column, m_fields.value(column)); }

    // "SELECT rowid, <every field> FROM <table> ", for a WHERE and ORDER BY to follow; the
    // values of a row read with it start at 1.
    QString selectRows() const;
    // The current row of a query made with selectRows().
    TableRow rowOf(const QSqlQuery& query) const;

private:
    Table m_table;
    QSqlDatabase m_db;
    QString m_tableName;
    QString m_quotedTable;
    QStringList m_fields;
    QHash<int, QString> m_headings;
    QList<int> m_visible;
    QSet<int> m_counts;
};
