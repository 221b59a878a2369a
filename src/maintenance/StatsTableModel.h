#pragma once

#include <QSqlTableModel>

#include <QSet>

// A whole statistics table for a grid: headings as the grids show them, counts right-aligned,
// and edits stored in one transaction each. Rows cannot be added or removed through the grid.
class StatsTableModel : public QSqlTableModel {
    Q_OBJECT

public:
    enum class Table { Usage, Traffic };

    StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent = nullptr);

    // The model's columns in the order the grid shows them; others are hidden.
    QList<int> visibleColumns() const { return m_visible; }
    bool isCountColumn(int column) const { return m_countColumns.contains(column); }

    // A count must be a whole number of 0 or more, and not above the largest count.
    static bool isValidCount(const QString& text, qint64* value);

    // Stores one cell in its own transaction and reads back only its row; on failure the table
    // is read anew and *error is set.
    bool storeCell(const QModelIndex& index, const QVariant& value, QString* error);

    // Stores pending edits in one transaction; on failure they are undone and *error is set.
    bool submitInTransaction(QString* error);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Reads the whole table: a half-read one would keep the database locked against the
    // commands that write beside an open grid.
    bool select() override;

private:
    QList<int> m_visible;
    QSet<int> m_countColumns;
};
