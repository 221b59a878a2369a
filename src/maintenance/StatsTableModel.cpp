/*
 * Presents a statistics table to a grid. Rows come through row(), which asks the RowidPager and
 * turns what it reports into timer starts, so recounts and retries run from the event loop after
 * the current paint or commit. Those timers put their work off while the editing callback reports
 * an open editor. Edits go through storeCell to the CellWriter, which on success hands back the
 * stored row to put in the cache.
 */
#include "maintenance/StatsTableModel.h"

#include "maintenance/CellCheck.h"
#include "maintenance/CellWriter.h"
#include "maintenance/OutsideWrites.h"

#include <QTimer>

namespace {

// Rows that could not be read (another program was writing) are tried again after this.
constexpr int kRetryMs = 500;

}  // namespace

StatsTableModel::StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent)
    : QAbstractTableModel(parent),
      m_db(db),
      m_columns(table, db),
      m_outside(std::make_unique<OutsideWrites>(db)),
      m_pager(std::make_unique<RowidPager>(m_columns, db)),
      m_writer(std::make_unique<CellWriter>(m_columns, db)),
      m_recountTimer(new QTimer(this)),
      m_readAgainTimer(new QTimer(this)) {
    m_recountTimer->setSingleShot(true);
    m_readAgainTimer->setSingleShot(true);
    // Only the retry timer has a fixed interval; the recount timer is started with 0 or kRetryMs,
    // as each case needs.
    m_readAgainTimer->setInterval(kRetryMs);
    connect(m_recountTimer, &QTimer::timeout, this, &StatsTableModel::recount);
    connect(m_readAgainTimer, &QTimer::timeout, this, &StatsTableModel::readAgain);
    // The constructor takes the guess; if the file is busy, the model starts with no rows and
    // recounts later.
    if (const auto counted = m_pager->countRows(false))
        m_pager->reset(*counted);
    else
        m_recountTimer->start(kRetryMs);
}

StatsTableModel::~StatsTableModel() = default;

bool StatsTableModel::isValidCount(const QString& text, qint64* value) {
    return CheckCount(text, value) == CountCheck::Ok;
}

bool StatsTableModel::select() {
    const auto counted = m_pager->countRows(false);
    beginResetModel();
    // On failure the old count stays, but its pages are dropped.
    m_pager->reset(counted.value_or(m_pager->count()));
    endResetModel();
    if (!counted)
        m_recountTimer->start(kRetryMs);
    return counted.has_value();
}

bool StatsTableModel::postponed(QTimer* timer) {
    // Without an editing callback, nothing is put off.
    if (!m_editing || !m_editing())
        return false;
    // The same timer is started again, so the work is tried every kRetryMs until editing ends.
    timer->start(kRetryMs);
    return true;
}

void StatsTableModel::recount() {
    if (postponed(m_recountTimer))
        return;
    // Rows went or came since they were counted (or the count failed): counted one by one.
    const auto counted = m_pager->countRows(true);
    if (!counted) {
        m_recountTimer->start(kRetryMs);
        return;
    }
    beginResetModel();
    m_pager->reset(*counted);
    endResetModel();
}

void StatsTableModel::readAgain() {
    if (postponed(m_readAgainTimer))
        return;
    m_pager->forgetUnread();
    // Covering every cell makes the view ask for rows again, and the forgotten pages are read
    // then.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void StatsTableModel::readOutsideWrites() {
    if (!m_outside->seen())
        return;
    const auto counted = m_pager->countRows(false);
    if (!counted) {
        m_recountTimer->start(kRetryMs);
        return;
    }
    // A changed row count needs a model reset; with the same count, a pager reset and dataChanged
    // keep the grid's current cell and scroll position.
    if (counted->rows != rowCount()) {
        beginResetModel();
        m_pager->reset(*counted);
        endResetModel();
        return;
    }
    m_pager->reset(*counted);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

const TableRow* StatsTableModel::row(int number) const {
    const TableRow* found = m_pager->row(number);
    // A zero interval runs the recount once control is back in the event loop, not inside this
    // paint.
    if (m_pager->takeRecount())
        m_recountTimer->start(0);
    // The timer is not restarted while it runs, so a paint touching many unread rows does not keep
    // pushing the retry back.
    if (m_pager->takeReadAgain() && !m_readAgainTimer->isActive())
        m_readAgainTimer->start();
    return found;
}

int StatsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_pager->rows();
}

int StatsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.fields().size());
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // Alignment is answered without reading the row.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (isCountColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const TableRow* r = row(index.row());
    return r ? r->values.value(index.column()) : QVariant();
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1: section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_columns.heading(section);
}

Qt::ItemFlags StatsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool StatsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    QString error;
    // Only EditRole stores, and the reason for a failure is dropped.
    return role == Qt::EditRole && storeCell(index, value, &error);
}

bool StatsTableModel::storeCell(const QModelIndex& index, const QVariant& value, QString* error) {
    const TableRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (!shown && index.isValid() && m_pager->isUnread(index.row())) {
        // Blank when the grid showed it, and not read again while the user typed into it: the
        // other program may have finished since.
        m_pager->forgetUnread();
        shown = row(index.row());
    }
    if (!shown && index.isValid() && m_pager->isUnread(index.row())) {
        *error = CellWriter::busyReason();
        return false;
    }
    // The row is outside the counted rows or missing from a page read short, so the table is
    // counted anew.
    if (!shown) {
        *error = tr("the row is no longer in the table");
        m_recountTimer->start(0);
        return false;
    }
    TableRow after;
    switch (m_writer->store(*shown, index.column(), value, &after, error)) {
        case CellWriter::Outcome::Stored:
            // Only this row's cached copy changes, and dataChanged spans its columns, so the grid
            // keeps its place.
            m_pager->replace(index.row(), after);
            emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
            return true;
        case CellWriter::Outcome::Locked:
            // Nothing changed here; what the other program writes shows once it has finished.
            return false;
        // Both outcomes recount once the current call has returned.
        case CellWriter::Outcome::RowGone:
        case CellWriter::Outcome::Failed:
            m_recountTimer->start(0);
            return false;
    }
    return false;
}
