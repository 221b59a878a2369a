#pragma once

#include <QStyledItemDelegate>

class StatsTableModel;
class UiPort;

// Editing in a grid: a count takes only a whole number of 0 or more, anything else is refused
// with a message; every accepted edit is stored at once.
class CountDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    CountDelegate(UiPort& port, StatsTableModel& model, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    UiPort& m_port;
    StatsTableModel& m_model;
};
