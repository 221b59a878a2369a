/*
 * Edits a grid's cells and stores each change as soon as the editor commits. Count columns get a
 * frameless, right-aligned line edit, and other columns get the base delegate's editor. On commit,
 * setModelData reads the text and returns early if nothing changed. Otherwise it asks CellRefusal
 * whether the text is acceptable and what value it converts to, then hands that value to the
 * model's storeCell. A refusal or a store failure is reported through the UI port on a zero-delay
 * timer, not inside the commit.
 */
#include "maintenance/ui/CountDelegate.h"

#include "ground/UiPort.h"
#include "maintenance/CellCheck.h"
#include "maintenance/StatsTableModel.h"
#include "store/StatsDb.h"

#include <QLineEdit>
#include <QMetaProperty>
#include <QTimer>

CountDelegate::CountDelegate(UiPort& port, StatsTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_port(port), m_model(model) {}

QWidget* CountDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    if (!m_model.isCountColumn(index.column()))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor->setFrame(false);
    return editor;
}

void CountDelegate::tellLater(const QString& text, MsgStyle style, const QString& title) const {
    UiPort* port = &m_port;
    // The timer's context is the delegate, so if the delegate is destroyed before the timer fires,
    // the message is dropped rather than shown.
    QTimer::singleShot(0, this, [port, text, style, title] { port->message(text, style, title); });
}

void CountDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                 const QModelIndex& index) const {
    const auto* line = qobject_cast<QLineEdit*>(editor);
    // Editors from the base delegate are not line edits; their text is read from the widget's user
    // property, the one the base delegate commits.
    const QString text =
        line ? line->text() : editor->metaObject()->userProperty().read(editor).toString();
    if (index.data(Qt::EditRole).toString() == text)
        return;  // nothing changed
    QVariant value;
    // The converted value is used only when the refusal comes back empty.
    const QString refusal = CellRefusal(m_model, index, text, &value);
    if (!refusal.isEmpty()) {
        tellLater(refusal, MsgStyle::Exclamation, tr("Corvana for KORU Edit"));
        return;
    }
    QString error;
    // On failure storeCell fills error, and the message names the database file through
    // StatsDb::shownPath.
    if (!m_model.storeCell(index, value, &error))
        tellLater(tr("The change could not be stored in the statistics database \"%1\": %2.")
                      .arg(StatsDb::shownPath(m_model.database().databaseName()), error),
                  MsgStyle::Critical, tr("Error"));
}
