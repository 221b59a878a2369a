/*
 * Edits grid cells for a StatsTableModel. Count columns get a frameless, right-aligned line edit
 * whose text must pass the model's count check before it is stored; other columns use the default
 * editor. Every accepted edit is followed by submitInTransaction, and failures are shown through
 * the UiPort.
 */
#include "maintenance/CountDelegate.h"

#include "ground/UiPort.h"
#include "maintenance/StatsTableModel.h"

#include <QLineEdit>

CountDelegate::CountDelegate(UiPort& port, StatsTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_port(port), m_model(model) {}

QWidget* CountDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Only count columns get the line edit, aligned as the model aligns counts.
    if (!m_model.isCountColumn(index.column()))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor->setFrame(false);
    return editor;
}

void CountDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    if (m_model.isCountColumn(index.column())) {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        // An editor that is not a QLineEdit is read through its "value" property.
        const QString text = line ? line->text() : editor->property("value").toString();
        qint64 value = 0;
        if (!StatsTableModel::isValidCount(text, &value)) {
            m_port.message(
                tr("\"%1\" is not a count. A count is a whole number of 0 or more.").arg(text),
                MsgStyle::Exclamation, tr("Corvana for KORU Edit"));
            // Text such as "-3" or "12a" is reported, and nothing is stored or submitted.
            return;
        }
        model->setData(index, value);
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
    QString error;
    if (!m_model.submitInTransaction(&error))
        m_port.message(tr("The change could not be stored: %1").arg(error), MsgStyle::Critical,
                       tr("Error"));
}
