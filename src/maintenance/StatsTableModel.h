#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>

#include <map>

class QSqlQuery;

// A statistics table for a grid, in stored (rowid) order: headings as the grids show them,
// counts right-aligned, and each edit stored in a transaction of its own. Rows cannot be added
// or removed through the grid.
//
// Rows are read a page at a time as the grid shows them, each page by a short query of its own
// that is run to its end: no read stays open between pages, so Restart and processing runs can
// write the database beside an open grid. Only a bounded number of pages is kept.
class StatsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Table { Usage, Traffic };
    static constexpr int kPageRows = 256;
    static constexpr int kKeptPages = 64;

    StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent = nullptr);

    QSqlDatabase database() const { return m_db; }
    QString tableName() const { return m_table; }
    int fieldIndex(const QString& field) const { return m_fields.indexOf(field); }

    // The model's columns in the order the grid shows them; others are hidden.
    QList<int> visibleColumns() const { return m_visible; }
    bool isCountColumn(int column) const { return m_countColumns.contains(column); }

    // A count must be a whole number of 0 or more, and not above the largest count.
    static bool isValidCount(const QString& text, qint64* value);

    // Stores one cell in its own transaction and reads back only its row; on failure the table
    // is read anew and *error is set.
    bool storeCell(const QModelIndex& index, const QVariant& value, QString* error);

    // Counts the rows anew and forgets every page read so far.
    bool select();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Same as storeCell, for callers without a place for the reason.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Row {
        qint64 rowid = 0;
        QVariantList values;
    };
    struct Page {
        QList<Row> rows;
        quint64 lastUse = 0;
        bool unread = false;  // the database was locked by a writer
    };

    bool countRows(bool exact);
    const Row* row(int row) const;
    const Page* page(int number) const;
    bool pageStart(int number, qint64* rowid) const;
    bool readPage(int number, Page* page) const;
    void keepPage(int number, Page page) const;
    void recountLater(int delayMs) const;
    void readAgainLater() const;
    bool writeCell(const Row& row, int column, const QVariant& value, QString* error);
    bool readRowBack(qint64 rowid, Row* row, QString* error) const;
    // The columns as selectColumns() reads them: the rowid, then every field.
    QString selectColumns() const;
    void takeRow(const QSqlQuery& q, Row* row) const;

    QSqlDatabase m_db;
    QString m_table;
    QString m_quotedTable;
    QStringList m_fields;
    QHash<int, QString> m_headings;
    QList<int> m_visible;
    QSet<int> m_countColumns;

    // While every rowid from the first to the last is taken, a row's rowid follows from its
    // number, and counting the rows (a walk over the whole index) is not needed.
    int m_rows = 0;
    qint64 m_firstRowid = 0;
    bool m_contiguous = true;
    // Rowids known to start a page; with gaps in the rowids they are found as pages are needed.
    mutable std::map<int, qint64> m_pageStarts;
    mutable QHash<int, Page> m_pages;
    mutable quint64 m_uses = 0;
    mutable bool m_recountPending = false;
    mutable bool m_readAgainPending = false;
};
