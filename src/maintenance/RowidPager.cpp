/*
 * Reads a statistics table page by page in rowid order. countRows finds how many rows there are
 * and whether their rowids run without gaps. reset must take that count before any row is asked
 * for, since it seeds page 0's start. row() takes its page from a least-recently-used cache or
 * reads it, finding where the page starts by arithmetic or by a cached or queried rowid. Failed or
 * stale reads set flags that the owner clears.
 */
#include "maintenance/RowidPager.h"

#include "maintenance/BriefLockWait.h"

#include <QSqlError>
#include <QSqlQuery>

#include <climits>

namespace {

// No stored row takes fewer bytes of the file than this, so a rowid span above the file's size
// over it cannot be free of gaps.
constexpr qint64 kFewestRowBytes = 8;

// The first column of the first row of sql's result.
bool valueOf(const QSqlDatabase& db, const QString& sql, QVariant* value) {
    // Returns false when the query fails or gives no row; on an empty table min() and max() still
    // give one row, holding NULL.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql) || !q.next())
        return false;
    *value = q.value(0);
    return true;
}

}  // namespace

RowidPager::RowidPager(const TableColumns& columns, const QSqlDatabase& db)
    : m_columns(columns), m_db(db) {}

std::optional<RowCount> RowidPager::countRows(bool exact) {
    const BriefLockWait brief(m_db);
    const QString table = m_columns.quotedTable();
    // Each a query of its own: min() and max() together would walk the whole table.
    QVariant first, last, pageCount, pageSize;
    if (!valueOf(m_db, QStringLiteral("SELECT min(rowid) FROM %1").arg(table), &first) ||
        !valueOf(m_db, QStringLiteral("SELECT max(rowid) FROM %1").arg(table), &last))
        return std::nullopt;
    RowCount count;
    if (first.isNull())
        return count;
    // Rowids 5 to 14 give a span of 10.
    const qint64 span = last.toLongLong() - first.toLongLong() + 1;
    // Taken as free of gaps until a page read shows otherwise.
    const bool guess = !exact && valueOf(m_db, QStringLiteral("PRAGMA page_count"), &pageCount) &&
                       valueOf(m_db, QStringLiteral("PRAGMA page_size"), &pageSize) &&
                       span <= INT_MAX &&
                       span <= pageCount.toLongLong() * pageSize.toLongLong() / kFewestRowBytes;
    qint64 rows = span;
    if (!guess) {
        QVariant counted;
        if (!valueOf(m_db, QStringLiteral("SELECT count(*) FROM %1").arg(table), &counted))
            return std::nullopt;
        // Counts above INT_MAX are capped to fit the model's int row count.
        rows = std::min<qint64>(counted.toLongLong(), INT_MAX);
    }
    count.rows = int(rows);
    // A guess sets rows to the span, so it is taken as contiguous.
    count.contiguous = rows == span;
    count.firstRowid = first.toLongLong();
    return count;
}

void RowidPager::reset(const RowCount& count) {
    m_count = count;
    m_pages.clear();
    m_pageStarts.clear();
    // pageStart's lookup relies on page 0 always having an entry.
    m_pageStarts[0] = count.firstRowid;
    m_recount = false;
}

bool RowidPager::pageStart(int number, qint64* rowid) {
    if (m_count.contiguous) {
        *rowid = m_count.firstRowid + qint64(number) * kPageRows;
        return true;
    }
    auto known = m_pageStarts.upper_bound(number);
    --known;  // page 0 is always known
    if (known->first == number) {
        *rowid = known->second;
        return true;
    }
    // Walked from the nearest known page start, or back from the table's end if that is nearer.
    const qint64 ahead = qint64(number - known->first) * kPageRows;
    // With 1000 rows, and page 3 known only from page 0, ahead is 768 and fromEnd 231, so the
    // descending query with OFFSET 231 is used.
    const qint64 fromEnd = m_count.rows - 1 - qint64(number) * kPageRows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (fromEnd < ahead) {
        q.prepare(QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid DESC LIMIT 1 OFFSET ?")
                      .arg(m_columns.quotedTable()));
        q.addBindValue(fromEnd);
    } else {
        q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1 "
                                 "OFFSET ?")
                      .arg(m_columns.quotedTable()));
        q.addBindValue(known->second);
        q.addBindValue(ahead);
    }
    if (!q.exec())
        return false;
    // No row there means rows went since they were counted.
    if (!q.next()) {
        m_recount = true;
        return false;
    }
    *rowid = q.value(0).toLongLong();
    m_pageStarts[number] = *rowid;
    return true;
}

bool RowidPager::readPage(int number, Page* page) {
    qint64 start = 0;
    if (!pageStart(number, &start))
        return false;
    // The last page may be short: with 1000 rows, page 3 holds min(256, 232) = 232 rows.
    const int expected =
        int(std::min<qint64>(kPageRows, m_count.rows - qint64(number) * kPageRows));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(m_columns.selectRows() + QStringLiteral("WHERE rowid >= ? ORDER BY rowid LIMIT ?"));
    q.addBindValue(start);
    q.addBindValue(kPageRows + 1);  // the row after the page starts the next one
    if (!q.exec())
        return false;
    bool asCounted = true;
    page->rows.reserve(expected);
    while (q.next()) {
        const qint64 rowid = q.value(0).toLongLong();
        // For a full page without contiguous rowids, the extra row is the next page's start;
        // emplace leaves a start that is already known.
        if (page->rows.size() == expected) {
            if (!m_count.contiguous && page->rows.size() == kPageRows)
                m_pageStarts.emplace(number + 1, rowid);
            break;
        }
        // With contiguous rowids, each row must have start plus its place on the page; a gap means
        // the count no longer holds.
        if (m_count.contiguous && rowid != start + page->rows.size())
            asCounted = false;
        page->rows << m_columns.rowOf(q);
    }
    if (q.lastError().isValid())
        return false;
    q.finish();  // the read lock goes with it
    // Fewer rows than counted, or a gap, asks the owner for an exact recount.
    if (!asCounted || page->rows.size() < expected)
        m_recount = true;
    return true;
}

void RowidPager::keep(int number, Page page) {
    if (m_pages.size() >= kKeptPages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_pages.erase(oldest);
    }
    m_pages.insert(number, std::move(page));
}

RowidPager::Page& RowidPager::page(int number) {
    auto it = m_pages.find(number);
    if (it == m_pages.end()) {
        Page fresh;
        bool read = false;
        {
            const BriefLockWait brief(m_db);
            read = readPage(number, &fresh);
        }
        if (!read) {
            // Rows that a failed read had already added are dropped, so the page is wholly blank.
            fresh = Page();
            fresh.unread = true;
            m_readAgain = true;
        }
        keep(number, std::move(fresh));
        it = m_pages.find(number);
    }
    // The counter only grows, so the lowest stamp marks the least recently used page.
    it->lastUse = ++m_uses;
    return *it;
}

const TableRow* RowidPager::row(int number) {
    if (number < 0 || number >= m_count.rows)
        return nullptr;
    const Page& p = page(number / kPageRows);
    const int at = number % kPageRows;
    // A page read short gives nullptr for its missing rows.
    return at < p.rows.size() ? &p.rows[at] : nullptr;
}

bool RowidPager::isUnread(int number) const {
    const auto kept = m_pages.constFind(number / kPageRows);
    return kept != m_pages.cend() && kept->unread;
}

void RowidPager::replace(int number, const TableRow& row) {
    auto kept = m_pages.find(number / kPageRows);
    // A page that is not kept is left alone; it gets the new value when it is next read.
    if (kept != m_pages.end() && number % kPageRows < kept->rows.size())
        kept->rows[number % kPageRows] = row;
}

bool RowidPager::takeReadAgain() {
    const bool wanted = m_readAgain;
    m_readAgain = false;
    return wanted;
}

void RowidPager::forgetUnread() {
    m_pages.removeIf([](const auto& page) { return page.value().unread; });
}

bool RowidPager::takeRecount() {
    const bool wanted = m_recount;
    m_recount = false;
    return wanted;
}
