#include "maintenance/StatsTableModel.h"

#include "maintenance/CellCheck.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <climits>

namespace {

// No stored row takes fewer bytes of the file than this, so a rowid span above the file's size
// over it cannot be free of gaps.
constexpr qint64 kFewestRowBytes = 8;

// The grid's reads wait only briefly for another program's write: the rows stay blank and are
// tried again a little later, instead of the window freezing for as long as the write lasts.
constexpr int kReadWaitMs = 100;
constexpr int kRetryMs = 500;

class BriefWait {
public:
    explicit BriefWait(const QSqlDatabase& db) : m_db(db) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
            m_was = q.value(0).toInt();
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kReadWaitMs));
    }
    ~BriefWait() { QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_was)); }
    BriefWait(const BriefWait&) = delete;
    BriefWait& operator=(const BriefWait&) = delete;

private:
    QSqlDatabase m_db;
    int m_was = 0;
};

}  // namespace

StatsTableModel::StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), m_db(db) {
    struct Column {
        const char* field;
        const char* heading;
        bool count;
    };
    QList<Column> columns;
    if (table == Table::Usage) {
        m_table = QStringLiteral("Usage");
        columns = {{"ID", QT_TR_NOOP("User ID"), false},
                   {"LastIn", QT_TR_NOOP("Received in Last Period"), true},
                   {"LastOut", QT_TR_NOOP("Send in Last Period"), true},
                   {"TotalIn", QT_TR_NOOP("Total Received"), true},
                   {"TotalOut", QT_TR_NOOP("Total Sent"), true}};
    } else {
        m_table = QStringLiteral("Traffic");  // its RowNo is the rowid: months in their order
        columns = {{"MonthName", QT_TR_NOOP("Month"), false},
                   {"OutCount", QT_TR_NOOP("Messages Send"), true},
                   {"InCount", QT_TR_NOOP("Messages Received"), true}};
    }
    m_quotedTable = m_db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName);
    const QSqlRecord record = m_db.record(m_table);
    for (int i = 0; i < record.count(); ++i)
        m_fields << record.fieldName(i);
    for (const Column& column : columns) {
        const int index = fieldIndex(QString::fromLatin1(column.field));
        if (index < 0)
            continue;
        m_headings.insert(index, tr(column.heading));
        m_visible << index;
        if (column.count)
            m_countColumns.insert(index);
    }
    if (!countRows(false))
        recountLater(kRetryMs);
}

bool StatsTableModel::isValidCount(const QString& text, qint64* value) {
    return CheckCount(text, value) == CountCheck::Ok;
}

void StatsTableModel::takeRow(const QSqlQuery& q, Row* row) const {
    row->rowid = q.value(0).toLongLong();
    row->values.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        row->values << q.value(i + 1);
}

QString StatsTableModel::selectColumns() const {
    QStringList names;
    for (const QString& field : m_fields)
        names << m_db.driver()->escapeIdentifier(field, QSqlDriver::FieldName);
    return QStringLiteral("SELECT rowid, %1 FROM %2 ")
        .arg(names.join(QLatin1Char(',')), m_quotedTable);
}

bool StatsTableModel::countRows(bool exact) {
    m_pages.clear();
    BriefWait brief(m_db);
    // Each a query of its own: min() and max() together would walk the whole table.
    auto one = [this](const QString& sql, QVariant* value) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(sql) || !q.next())
            return false;
        *value = q.value(0);
        return true;
    };
    QVariant first, last, pageCount, pageSize;
    if (!one(QStringLiteral("SELECT min(rowid) FROM %1").arg(m_quotedTable), &first) ||
        !one(QStringLiteral("SELECT max(rowid) FROM %1").arg(m_quotedTable), &last))
        return false;
    const qint64 span = last.toLongLong() - first.toLongLong() + 1;
    qint64 rows = first.isNull() ? 0 : span;
    // Taken as free of gaps until a page read shows otherwise.
    const bool guess = first.isNull() ||
                       (!exact && one(QStringLiteral("PRAGMA page_count"), &pageCount) &&
                        one(QStringLiteral("PRAGMA page_size"), &pageSize) && span <= INT_MAX &&
                        span <= pageCount.toLongLong() * pageSize.toLongLong() / kFewestRowBytes);
    QVariant count;
    if (!guess) {
        if (!one(QStringLiteral("SELECT count(*) FROM %1").arg(m_quotedTable), &count))
            return false;
        rows = std::min<qint64>(count.toLongLong(), INT_MAX);
    }
    m_rows = static_cast<int>(rows);
    m_contiguous = first.isNull() || rows == span;
    m_firstRowid = first.toLongLong();
    m_pageStarts.clear();
    m_pageStarts[0] = m_firstRowid;
    return true;
}

bool StatsTableModel::select() {
    beginResetModel();
    const bool ok = countRows(false);
    endResetModel();
    if (!ok)
        recountLater(kRetryMs);
    return ok;
}

bool StatsTableModel::pageStart(int number, qint64* rowid) const {
    if (m_contiguous) {
        *rowid = m_firstRowid + qint64(number) * kPageRows;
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
    const qint64 fromEnd = m_rows - 1 - qint64(number) * kPageRows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (fromEnd < ahead) {
        q.prepare(QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid DESC LIMIT 1 OFFSET ?")
                      .arg(m_quotedTable));
        q.addBindValue(fromEnd);
    } else {
        q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1 "
                                 "OFFSET ?")
                      .arg(m_quotedTable));
        q.addBindValue(known->second);
        q.addBindValue(ahead);
    }
    if (!q.exec())
        return false;
    if (!q.next()) {
        recountLater(0);
        return false;
    }
    *rowid = q.value(0).toLongLong();
    m_pageStarts[number] = *rowid;
    return true;
}

bool StatsTableModel::readPage(int number, Page* page) const {
    qint64 start = 0;
    if (!pageStart(number, &start))
        return false;
    const int expected = std::min<qint64>(kPageRows, m_rows - qint64(number) * kPageRows);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(selectColumns() + QStringLiteral("WHERE rowid >= ? ORDER BY rowid LIMIT ?"));
    q.addBindValue(start);
    q.addBindValue(kPageRows + 1);  // the row after the page starts the next one
    if (!q.exec())
        return false;
    bool asCounted = true;
    page->rows.reserve(expected);
    while (q.next()) {
        const qint64 rowid = q.value(0).toLongLong();
        if (page->rows.size() == expected) {
            if (!m_contiguous && page->rows.size() == kPageRows)
                m_pageStarts.emplace(number + 1, rowid);
            break;
        }
        if (m_contiguous && rowid != start + page->rows.size())
            asCounted = false;
        Row row;
        takeRow(q, &row);
        page->rows << row;
    }
    if (q.lastError().isValid())
        return false;
    q.finish();  // the read lock goes with it
    if (!asCounted || page->rows.size() < expected)
        recountLater(0);
    return true;
}

void StatsTableModel::keepPage(int number, Page page) const {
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

const StatsTableModel::Page* StatsTableModel::page(int number) const {
    auto it = m_pages.find(number);
    if (it == m_pages.end()) {
        Page fresh;
        bool read = false;
        {
            BriefWait brief(m_db);
            read = readPage(number, &fresh);
        }
        if (!read) {
            // Kept empty for now, so the rest of this paint does not wait again.
            fresh = Page();
            fresh.unread = true;
            readAgainLater();
        }
        keepPage(number, std::move(fresh));
        it = m_pages.find(number);
    }
    it->lastUse = ++m_uses;
    return &*it;
}

const StatsTableModel::Row* StatsTableModel::row(int row) const {
    if (row < 0 || row >= m_rows)
        return nullptr;
    const Page* p = page(row / kPageRows);
    const int at = row % kPageRows;
    return p && at < p->rows.size() ? &p->rows[at] : nullptr;
}

void StatsTableModel::recountLater(int delayMs) const {
    // Rows went or came since they were counted (or the count failed). Counted anew once the
    // grid is done with the current call: a reset in the middle of painting would pull the rows
    // from under it.
    if (m_recountPending)
        return;
    m_recountPending = true;
    auto* self = const_cast<StatsTableModel*>(this);
    QTimer::singleShot(delayMs, self, [self] {
        self->m_recountPending = false;
        self->beginResetModel();
        const bool ok = self->countRows(true);
        self->endResetModel();
        if (!ok)
            self->recountLater(kRetryMs);
    });
}

void StatsTableModel::readAgainLater() const {
    if (m_readAgainPending)
        return;
    m_readAgainPending = true;
    auto* self = const_cast<StatsTableModel*>(this);
    QTimer::singleShot(kRetryMs, self, [self] {
        self->m_readAgainPending = false;
        self->m_pages.removeIf([](const auto& page) { return page.value().unread; });
        if (self->m_rows > 0)
            emit self->dataChanged(self->index(0, 0),
                                   self->index(self->m_rows - 1, self->columnCount() - 1));
    });
}

int StatsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int StatsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (isCountColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Row* r = row(index.row());
    return r ? r->values.value(index.column()) : QVariant();
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_headings.value(section, m_fields.value(section));
}

Qt::ItemFlags StatsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool StatsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    QString error;
    return role == Qt::EditRole && storeCell(index, value, &error);
}

bool StatsTableModel::writeCell(const Row& row, int column, const QVariant& value, QString* error) {
    // The row as the grid names it: after a Restart and a run beside the grid, its rowid may
    // hold another user.
    const int name = m_visible.value(0, 0);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ? AND %3 IS ?")
                  .arg(m_quotedTable,
                       m_db.driver()->escapeIdentifier(m_fields[column], QSqlDriver::FieldName),
                       m_db.driver()->escapeIdentifier(m_fields[name], QSqlDriver::FieldName)));
    q.addBindValue(value);
    q.addBindValue(row.rowid);
    q.addBindValue(row.values.value(name));
    if (!q.exec()) {
        *error = q.lastError().databaseText();
        return false;
    }
    if (q.numRowsAffected() != 1) {
        *error = tr("the row is no longer in the table");
        return false;
    }
    return true;
}

bool StatsTableModel::readRowBack(qint64 rowid, Row* row, QString* error) const {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(selectColumns() + QStringLiteral("WHERE rowid = ?"));
    q.addBindValue(rowid);
    if (!q.exec() || !q.next()) {
        *error = q.lastError().databaseText();
        return false;
    }
    takeRow(q, row);
    return true;
}

bool StatsTableModel::storeCell(const QModelIndex& index, const QVariant& value, QString* error) {
    // Field by field: the row is written and read back on its own, so the grid keeps its
    // current cell and scroll position instead of being read anew.
    const Row* shown = index.isValid() ? row(index.row()) : nullptr;
    const auto kept = m_pages.constFind(index.row() / kPageRows);
    if (!shown && kept != m_pages.cend() && kept->unread) {
        *error = tr("another program is writing the database; try again in a moment");
        return false;
    }
    if (!shown) {
        *error = tr("the row is no longer in the table");
        select();
        return false;
    }
    const Row before = *shown;
    if (!m_db.transaction()) {
        *error = m_db.lastError().databaseText();
        return false;
    }
    Row after;
    QString reason;
    if (writeCell(before, index.column(), value, &reason) &&
        readRowBack(before.rowid, &after, &reason) && m_db.commit()) {
        auto kept = m_pages.find(index.row() / kPageRows);
        if (kept != m_pages.end() && index.row() % kPageRows < kept->rows.size())
            kept->rows[index.row() % kPageRows] = after;
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
        return true;
    }
    *error = reason.isEmpty() ? m_db.lastError().databaseText() : reason;
    m_db.rollback();
    select();
    return false;
}
