#pragma once

#include "maintenance/TableColumns.h"

#include <QHash>
#include <QSqlDatabase>

#include <map>
#include <optional>

// How many rows a table holds and where its rowids begin.
struct RowCount {
    int rows = 0;
    qint64 firstRowid = 0;
    // While every rowid from the first to the last is taken, a row's rowid follows from its
    // number, and neither counting the rows (a walk over the whole index) nor looking up where
    // a page starts is needed.
    bool contiguous = true;
};

// The rows of a statistics table in stored (rowid) order, read a page at a time as they are
// asked for, each page by a short query of its own that is run to its end: no read stays open
// between pages, so Restart and processing runs can write the database beside an open grid.
// Only a bounded number of pages is kept, the least recently used going first.
//
// Reads wait only briefly for another program's write: a page that cannot be read is kept blank
// and marked unread, so the rest of a paint does not wait again. What reading finds out (a page
// left unread, rows gone or come since they were counted) is noted for the owner to act on once
// it is safe to (see takeReadAgain, takeRecount).
class RowidPager {
public:
    static constexpr int kPageRows = 256;
    static constexpr int kKeptPages = 64;

    RowidPager(const TableColumns& columns, const QSqlDatabase& db);

    // Counts the rows; exact counts them one by one where a guess from the rowids would do.
    // Nothing when the file cannot be read now.
    std::optional<RowCount> countRows(bool exact);
    // Takes a count and forgets every page read so far.
    void reset(const RowCount& count);
    const RowCount& count() const { return m_count; }
    int rows() const { return m_count.rows; }

    // The row numbered number (from 0), its page read first unless kept; nullptr when there is
    // no such row or its page could not be read.
    const TableRow* row(int number);
    // Whether number's page is kept blank because another program held the file.
    bool isUnread(int number) const;
    // Puts a row read anew in place of number, if its page is kept.
    void replace(int number, const TableRow& row);

    // Whether pages were left unread since the last call.
    bool takeReadAgain();
    // Forgets the pages left unread, so that they are read when next asked for.
    void forgetUnread();
    // Whether a read found rows gone or come since they were counted, since the last call.
    bool takeRecount();

private:
    struct Page {
        QList<TableRow> rows;
        quint64 lastUse = 0;
        bool unread = false;
    };

    Page& page(int number);
    bool pageStart(int number, qint64* rowid);
    bool readPage(int number, Page* page);
    void keep(int number, Page page);

    const TableColumns& m_columns;
    QSqlDatabase m_db;
    RowCount m_count;
    // Rowids known to start a page; with gaps in the rowids they are found as pages are needed.
    std::map<int, qint64> m_pageStarts;
    QHash<int, Page> m_pages;
    quint64 m_uses = 0;
    bool m_readAgain = false;
    bool m_recount = false;
};
