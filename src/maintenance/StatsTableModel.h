#pragma once

#include "maintenance/RowidPager.h"
#include "maintenance/TableColumns.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>

#include <functional>
#include <memory>

class CellWriter;
class OutsideWrites;
class QTimer;

// A statistics table for a grid, in stored (rowid) order: headings as the grids show them,
// counts right-aligned, and each edit stored in a transaction of its own. Rows cannot be added
// or removed through the grid. The rows are read page by page (RowidPager) and edits written
// by a CellWriter; this class puts them in front of the grid.
class StatsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Table = TableColumns::Table;
    static constexpr int kPageRows = RowidPager::kPageRows;
    static constexpr int kKeptPages = RowidPager::kKeptPages;

    StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent = nullptr);
    ~StatsTableModel() override;

    QSqlDatabase database() const { return m_db; }
    QString tableName() const { return m_columns.tableName(); }
    int fieldIndex(const QString& field) const { return m_columns.fieldIndex(field); }

    // The model's columns in the order the grid shows them; others are hidden.
    QList<int> visibleColumns() const { return m_columns.visible(); }
    bool isCountColumn(int column) const { return m_columns.isCount(column); }

    // A count must be a whole number of 0 or more, and not above the largest count.
    static bool isValidCount(const QString& text, qint64* value);

    // Stores one cell in its own transaction and reads back only its row, so the grid keeps its
    // current cell and scroll position. On failure *error says why, and when the row was gone
    // or the write failed the table is read anew once control is back in the event loop: never
    // while the grid is still committing, since a reset takes away the grid's open editor.
    // While another program writes the file the edit is refused at once.
    bool storeCell(const QModelIndex& index, const QVariant& value, QString* error);

    // Counts the rows anew and forgets every page read so far.
    bool select();
    // When another connection has committed to the file since the last look (a count from the
    // command line, a Restart), reads the rows anew, keeping the grid's place while the number
    // of rows stays the same. The grid calls it from time to time, never while it edits a cell.
    void readOutsideWrites();

    // While this says a cell is being edited, rows are neither read again nor counted anew: the
    // grid would put the stored value in place of what is being typed, or close the editor.
    void postponeRereadsWhile(std::function<bool()> editing) { m_editing = std::move(editing); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Same as storeCell, for callers without a place for the reason.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    const TableRow* row(int number) const;
    bool postponed(QTimer* timer);
    void recount();
    void readAgain();

    QSqlDatabase m_db;
    TableColumns m_columns;
    std::unique_ptr<OutsideWrites> m_outside;
    // Reading a row fills the pager's cache, so the const reads of a model change it: it is held
    // by pointer, as a model's private data is.
    std::unique_ptr<RowidPager> m_pager;
    std::unique_ptr<CellWriter> m_writer;
    // What reading finds out is acted on by these, once the grid is done with the current call:
    // a reset in the middle of painting would pull the rows from under it.
    QTimer* m_recountTimer;
    QTimer* m_readAgainTimer;
    std::function<bool()> m_editing;
};
