/*
 * Checks what a grid cell may hold. Count columns accept only whole numbers within CountLimit.
 * Usage's ID column refuses empty text and any ID that another row already holds in some letter
 * case.
 */
#include "maintenance/CellCheck.h"

#include "ground/CountLimit.h"
#include "ground/modShared.h"
#include "maintenance/BriefLockWait.h"
#include "maintenance/CellWriter.h"
#include "maintenance/StatsTableModel.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("CellCheck", text);
}

enum class IdCheck { Free, Taken, Busy };

// Another row already holds the ID in some letter case; the row's own ID in another case is
// a rename, not a clash. Another program's commit holds readers off, briefly waited for: then
// the edit is refused, since that program may be adding the very ID.
IdCheck checkId(const StatsTableModel& model, const QString& id, const QString& own) {
    // While brief lives, the lookup waits at most kReadWaitMs for a lock.
    const BriefLockWait brief(model.database());
    QSqlQuery query(model.database());
    query.prepare(QStringLiteral("SELECT ID FROM Usage WHERE lower(ID) = lower(?)"));
    query.addBindValue(id);
    if (!query.exec())
        return CellWriter::isBusy(query.lastError()) ? IdCheck::Busy : IdCheck::Free;
    // Only the first match is compared. Example: own "Bob@x" and typed "bob@x" find "Bob@x", which
    // equals own, so the change is a case rename and counts as Free.
    return query.next() && query.value(0).toString() != own ? IdCheck::Taken : IdCheck::Free;
}

}  // namespace

// Only the digits 0–9 pass after trimming, so "-1", "1.5" and "1 000" are NotACount, while " 007 "
// gives 7. Digits too long for qint64 make toLongLong fail, which is reported as TooLarge.
CountCheck CheckCount(const QString& text, qint64* value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return CountCheck::NotACount;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return CountCheck::NotACount;
    }
    bool ok = false;
    *value = trimmed.toLongLong(&ok);
    if (!ok || CountLimit::isOver(*value))
        return CountCheck::TooLarge;
    return CountCheck::Ok;
}

QString CellRefusal(const StatsTableModel& model, const QModelIndex& index, const QString& text,
                    QVariant* value) {
    if (model.isCountColumn(index.column())) {
        qint64 count = 0;
        switch (CheckCount(text, &count)) {
            case CountCheck::NotACount:
                return tr("\"%1\" is not a count. A count is a whole number of 0 or more.")
                    .arg(text);
            case CountCheck::TooLarge:
                return tr("\"%1\" is too large. A count can be at most %2.")
                    .arg(text.trimmed(), CountLimit::maxText());
            case CountCheck::Ok:
                *value = count;
                return {};
        }
    }
    *value = text;
    // Any column other than a count column stores the text unchanged; only the ID column of Usage
    // is checked further.
    if (index.column() != model.fieldIndex(QStringLiteral("ID")) ||
        model.tableName() != QLatin1String("Usage"))
        return {};
    if (text.trimmed().isEmpty())
        return tr("A User ID cannot be empty.");
    // own is the value the grid shows now, not the typed text.
    const QString own = model.data(index).toString();
    switch (checkId(model, text, own)) {
        case IdCheck::Taken:
            return tr("The User ID \"%1\" is already in the table. Each address can have only "
                      "one row.")
                .arg(text);
        case IdCheck::Busy:
            return tr("The User ID \"%1\" cannot be checked against the other rows now: %2.")
                .arg(text, CellWriter::busyReason());
        case IdCheck::Free:
            break;
    }
    return {};
}
