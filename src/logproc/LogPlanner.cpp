#include "logproc/LogPlanner.h"

#include "logproc/LogLine.h"

#include <QDir>
#include <QObject>

namespace {

bool refuseBadFirstLine(const QString& path, bool severalLogs, const LogReader& reader,
                        std::string_view first, PlanRefusal* refusal) {
    refusal->badLog = reader.error().isEmpty();
    refusal->hasFirstLine = true;
    refusal->startingDate.keep(ReadLogLine(first.substr(0, 10)).dateText, first);
    // With several logs the message names the refused one.
    refusal->message = refusal->badLog ? BadLogMessage() : reader.error();
    if (refusal->badLog && severalLogs)
        refusal->message += QStringLiteral(": \"%1\"").arg(QDir::toNativeSeparators(path));
    return false;
}

}  // namespace

bool PlanLogs(const QStringList& paths, bool incremental, const std::vector<LogProgressRow>& seen,
              PlannedLogs* planned, PlanRefusal* refusal) {
    for (const QString& path : paths) {
        LogPlan plan;
        plan.path = path;
        planned->readers.push_back(std::make_unique<LogReader>());
        LogReader& reader = *planned->readers.back();
        if (!reader.open(path, &refusal->message))
            return false;
        plan.fileSize = reader.fileSize();
        // The first line decides whether the log is one at all: it must name a month.
        std::string_view first;
        bool firstEnded = false;
        const bool hasFirst = reader.peek(&first, &firstEnded);
        // A log just made by a rotation: nothing to count yet, or a first line still being
        // written, which waits for its end like any last line.
        const bool waits = !hasFirst || (!firstEnded && HoldsUnendedLine(incremental, reader));
        if (waits && incremental && reader.error().isEmpty()) {
            plan.read = false;
            planned->plans.push_back(plan);
            continue;
        }
        if (!hasFirst || ReadLogLine(first.substr(0, 10)).month == 0)
            return refuseBadFirstLine(path, paths.size() > 1, reader, first, refusal);
        plan.head = reader.head(LogReader::kCheckBytes);
        // Every run keeps the log's row up to date; only an incremental one reads on from it.
        const LogProgressRow* row = FindLogProgress(seen, plan.head);
        if (row)
            plan.logNo = row->logNo;
        if (incremental) {
            if (row) {
                QString notice;
                PlanIncremental(reader, *row, &plan, &notice);
                if (notice.isEmpty()) {
                    plan.knownMonth = row->month;
                } else if (reader.readOnce()) {
                    // Its start has gone by in the check.
                    refusal->message =
                        QObject::tr(
                            "The mail log \"%1\" has changed since it was counted up to "
                            "byte %2, and a pipe cannot be read again from its start; "
                            "nothing was counted.")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(row->offset);
                    return false;
                } else {
                    planned->notices << notice;
                }
            }
            if (!reader.error().isEmpty()) {
                refusal->message = reader.error();
                return false;
            }
        }
        planned->plans.push_back(plan);
    }
    return true;
}
