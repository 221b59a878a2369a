#pragma once

#include <QStyledItemDelegate>

class StatsTableModel;
class UiPort;
enum class MsgStyle;

// Editing in a grid: a count takes only a whole number of 0 or more, anything else is refused
// with a message; every accepted edit is stored at once.
//
// Messages wait until the grid has closed its editor: a message box runs an event loop of its
// own, and a model reset in it would take the editor away from the grid while it still commits.
class CountDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    CountDelegate(UiPort& port, StatsTableModel& model, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    void tellLater(const QString& text, MsgStyle style, const QString& title) const;

    UiPort& m_port;
    StatsTableModel& m_model;
};
