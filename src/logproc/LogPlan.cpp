#include "logproc/LogPlan.h"

#include "logproc/LogReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QObject>

QByteArray Sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool HoldsUnendedLine(const LogPlan& plan, const LogReader& reader) {
    return (plan.mayGrow && reader.format() == LogFormat::Plain) || plan.heldTail > 0;
}

const LogProgressRow* FindLogProgress(const std::vector<LogProgressRow>& rows,
                                      const QByteArray& head) {
    const LogProgressRow* best = nullptr;
    for (const LogProgressRow& row : rows) {
        if (row.headLength <= 0 || row.headLength > head.size() || row.headHash.size() != 64)
            continue;
        if (Sha256Hex(head.left(row.headLength)) != row.headHash)
            continue;
        if (!best || row.offset > best->offset)
            best = &row;
    }
    return best;
}

void PlanIncremental(LogReader& reader, const LogProgressRow& row, LogPlan* plan, QString* notice) {
    // What the file says is outside input: a record that cannot be true is no memory to trust.
    const QString fault = LogProgressFault(row);
    if (!fault.isEmpty()) {
        *notice = QObject::tr(
                      "The record of how far the mail log \"%1\" was counted is not sound (%2); "
                      "it is counted as a log never counted before.")
                      .arg(QDir::toNativeSeparators(plan->path), fault);
        plan->from = 0;
        return;
    }
    QByteArray before;
    if (reader.skipTo(row.offset, &before) && Sha256Hex(before) == row.tailHash) {
        plan->from = row.offset;
        std::string_view next;
        plan->read = reader.peek(&next);
        return;
    }
    *notice = QObject::tr(
                  "The mail log \"%1\" has changed since it was counted up to byte %2; "
                  "it is counted from its start.")
                  .arg(QDir::toNativeSeparators(plan->path))
                  .arg(row.offset);
    // The row is taken over by what this run counts: left as it was, it would still be the one
    // found for this beginning, and the log would be counted anew on every later run.
    plan->from = 0;
}
