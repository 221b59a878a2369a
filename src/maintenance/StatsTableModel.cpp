#include "maintenance/StatsTableModel.h"

#include "maintenance/CellCheck.h"

#include <QSqlError>
#include <QSqlRecord>

StatsTableModel::StatsTableModel(Table table, const QSqlDatabase& db, QObject* parent)
    : QSqlTableModel(parent, db) {
    setEditStrategy(QSqlTableModel::OnFieldChange);
    struct Column {
        const char* field;
        const char* heading;
        bool count;
    };
    QList<Column> columns;
    if (table == Table::Usage) {
        setTable(QStringLiteral("Usage"));
        columns = {{"ID", QT_TR_NOOP("User ID"), false},
                   {"LastIn", QT_TR_NOOP("Received in Last Period"), true},
                   {"LastOut", QT_TR_NOOP("Send in Last Period"), true},
                   {"TotalIn", QT_TR_NOOP("Total Received"), true},
                   {"TotalOut", QT_TR_NOOP("Total Sent"), true}};
    } else {
        setTable(QStringLiteral("Traffic"));
        setSort(fieldIndex(QStringLiteral("RowNo")), Qt::AscendingOrder);
        columns = {{"MonthName", QT_TR_NOOP("Month"), false},
                   {"OutCount", QT_TR_NOOP("Messages Send"), true},
                   {"InCount", QT_TR_NOOP("Messages Received"), true}};
    }
    for (const Column& column : columns) {
        const int index = fieldIndex(QString::fromLatin1(column.field));
        setHeaderData(index, Qt::Horizontal, tr(column.heading));
        m_visible << index;
        if (column.count)
            m_countColumns.insert(index);
    }
    select();
}

bool StatsTableModel::isValidCount(const QString& text, qint64* value) {
    return CheckCount(text, value) == CountCheck::Ok;
}

bool StatsTableModel::storeCell(const QModelIndex& index, const QVariant& value, QString* error) {
    // Field by field: the row is written and read back on its own, so the grid keeps its
    // current cell and scroll position instead of being read anew.
    QSqlDatabase db = database();
    if (!db.transaction()) {
        *error = db.lastError().databaseText();
        return false;
    }
    if (setData(index, value) && db.commit())
        return true;
    *error = lastError().databaseText().isEmpty() ? db.lastError().databaseText()
                                                  : lastError().databaseText();
    db.rollback();
    revertAll();
    select();
    return false;
}

bool StatsTableModel::submitInTransaction(QString* error) {
    QSqlDatabase db = database();
    if (!db.transaction()) {
        *error = db.lastError().text();
        revertAll();
        return false;
    }
    if (submitAll() && db.commit())
        return true;
    *error = lastError().text().isEmpty() ? db.lastError().text() : lastError().text();
    db.rollback();
    revertAll();
    return false;
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (isCountColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return QSqlTableModel::data(index, role);
}

bool StatsTableModel::select() {
    if (!QSqlTableModel::select())
        return false;
    while (canFetchMore())
        fetchMore();
    return true;
}
