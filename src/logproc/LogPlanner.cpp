#include "logproc/LogPlanner.h"

#include "logproc/LogLine.h"

#include <QDir>
#include <QObject>

#include <algorithm>
#include <limits>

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

QString shownName(const QString& path) {
    return path == QLatin1String("-") ? QObject::tr("standard input")
                                      : QDir::toNativeSeparators(path);
}

// A pipe counted before under its name that now begins otherwise (a journal whose oldest part
// was trimmed, say) cannot tell which of its lines were counted: counted anew, they would be
// counted twice.
bool refuseChangedPipe(const QString& path, const std::vector<LogProgressRow>& seen,
                       PlanRefusal* refusal) {
    const bool countedBefore = std::any_of(seen.begin(), seen.end(),
                                           [&path](const auto& row) { return row.name == path; });
    if (!countedBefore)
        return true;
    refusal->message =
        QObject::tr(
            "The mail log \"%1\" does not begin as it did when it was counted, and a pipe "
            "cannot tell which of its lines were counted then; nothing was counted. To count "
            "the journal night by night, read it with journalctl --cursor-file=FILE and "
            "without --incremental.")
            .arg(shownName(path));
    return false;
}

// A row of this log's name so damaged that it cannot be found by the log's beginning: it is
// taken over, so that the run says why the log is counted from its start and the row is mended.
const LogProgressRow* unsoundRowNamed(const std::vector<LogProgressRow>& seen,
                                      const QString& path) {
    const auto found = std::find_if(seen.begin(), seen.end(), [&path](const auto& row) {
        return row.name == path && !LogProgressFault(row).isEmpty();
    });
    return found == seen.end() ? nullptr : &*found;
}

// How a log ends when its last line has no LF at its end: cut off by a rotation, or cut between
// the CR and the LF of its line end. A compressed log is read through to its end to tell; a
// pipe, which cannot be read again, does not say.
struct LogEnd {
    bool insideLine = false;
    bool inCr = false;  // its last byte a CR, which may be the first half of a CR LF
    // The piece of a line the log ends in, behind its last line end; empty when the log ends
    // in a CR, and when the piece is longer than the bytes looked at.
    QByteArray cutLine;
};

LogEnd EndOf(const QString& path) {
    // Standard input is shared with the reader counting it: looking at its end would move that.
    if (path == QLatin1String("-"))
        return {};
    LogReader reader;
    QString ignored;
    if (!reader.open(path, &ignored) || reader.readOnce())
        return {};
    // A stream goes on to its end, where skipping stops.
    QByteArray before;
    reader.skipTo(reader.inPlace() ? reader.size() : std::numeric_limits<qint64>::max(), &before);
    if (!reader.error().isEmpty() || reader.position() == 0)
        return {};
    const QByteArray last = reader.bytesBefore(reader.position());
    LogEnd end;
    end.insideLine = !last.endsWith('\n');
    end.inCr = last.endsWith('\r');
    const qsizetype lineEnd = std::max(last.lastIndexOf('\n'), last.lastIndexOf('\r'));
    if (end.insideLine && !last.endsWith('\r') &&
        (lineEnd >= 0 || reader.position() == last.size()))
        end.cutLine = last.mid(lineEnd + 1);
    return end;
}

// What a log's first bytes (head) show of it after its first line: where its second line
// begins (-1 when they do not show), and whether the whole lines they show after the first all
// lack a month, as no mail log's lines do. Lines without a month come between dated ones, and a
// line may be cut or long: only lines seen whole and none dated tell that the log is none.
struct AfterFirstLine {
    qint64 secondAt = -1;
    bool showsNoLog = false;
};

AfterFirstLine AfterFirstLineOf(const QByteArray& head, qsizetype firstLength, bool headIsWhole) {
    AfterFirstLine after;
    const auto lineEndAt = [&head](qsizetype from) {
        for (qsizetype i = from; i < head.size(); ++i) {
            if (head[i] == '\n' || head[i] == '\r')
                return i;
        }
        return head.size();
    };
    if (firstLength >= head.size())
        return after;
    const auto nextLine = [&head, headIsWhole](qsizetype end) -> qsizetype {
        // Behind the line end at end; -1 when a CR at the edge of what is shown may have its LF
        // behind it.
        if (head[end] != '\r')
            return end + 1;
        if (end + 1 == head.size())
            return headIsWhole ? end + 1 : -1;
        return head[end + 1] == '\n' ? end + 2 : end + 1;
    };
    qsizetype at = nextLine(firstLength);
    after.secondAt = at;
    int wholeLines = 0;
    while (at >= 0 && at < head.size()) {
        const qsizetype end = lineEndAt(at);
        if (end == head.size())
            break;  // a line shown in part, or still being written
        const std::string_view line(head.constData() + at, static_cast<size_t>(end - at));
        if (ReadLogLine(line.substr(0, 10)).month != 0)
            return after;
        ++wholeLines;
        at = nextLine(end);
    }
    after.showsNoLog = wholeLines > 0;
    return after;
}

}  // namespace

bool PlanLogs(const QStringList& paths, bool incremental, const std::vector<LogProgressRow>& seen,
              PlannedLogs* planned, PlanRefusal* refusal) {
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        LogPlan plan;
        plan.path = path;
        plan.mayGrow = incremental && &path == &paths.back();
        planned->readers.push_back(std::make_unique<LogReader>());
        LogReader& reader = *planned->readers.back();
        if (!reader.open(path, &refusal->message))
            return false;
        plan.fileSize = reader.fileSize();
        std::string_view first;
        bool firstEnded = false;
        const bool hasFirst = reader.peek(&first, &firstEnded);
        // A log just made by a rotation: nothing to count yet, or a first line still being
        // written, which waits for its end like any last line.
        const bool waits = !hasFirst || (!firstEnded && HoldsUnendedLine(plan, reader) &&
                                         !reader.peekedLineEndsFurther());
        // Of the logs before this one, the nearest with lines: an empty one between (a rotation
        // of a log the server wrote nothing to) holds no piece of a line.
        qsizetype before = i - 1;
        while (before >= 0 && planned->plans[static_cast<size_t>(before)].empty)
            --before;
        LogPlan* older = before >= 0 ? &planned->plans[static_cast<size_t>(before)] : nullptr;
        if (waits && incremental && reader.error().isEmpty()) {
            plan.read = false;
            plan.empty = !hasFirst;
            // A log before it that ends inside a line keeps that piece back until this log,
            // which its writer is still adding to, has the rest of the line, or has begun with
            // a line of its own.
            if (older && older->read && plan.mayGrow) {
                const LogEnd end = EndOf(paths[before]);
                if (!end.cutLine.isEmpty())
                    older->heldTail = end.cutLine.size();
            }
            planned->plans.push_back(plan);
            continue;
        }
        // The first line decides whether the log is one at all: it must name a month, unless
        // it is the rest of a line the log before it in the run ends in the middle of. A
        // rotation that copies a log and then empties it can catch its writer in the middle of
        // a line (or between the CR and the LF of a line end); the new log then begins with the
        // rest of that line, and counting goes on in the month the log before it ended in.
        // Only that: what follows the piece must not show itself to be no mail log, and after a
        // CR the piece must be the LF that ends its line.
        const bool monthless = !hasFirst || ReadLogLine(first.substr(0, 10)).month == 0;
        // The rest of a cut line may also read as a month by chance ("To: Mary@..."); a line
        // the server began itself starts with its bracketed kind.
        const bool ownLine = first.size() >= 3 && first[0] == '[' && first[2] == ']';
        const bool mayBeRest = monthless || !ownLine;
        // Looking further moves the reader's buffer, which the first line is a view into.
        const std::string firstKept(mayBeRest ? first.substr(0, LogReader::kCheckBytes)
                                              : std::string_view());
        const qsizetype firstLength = static_cast<qsizetype>(first.size());
        plan.head = reader.head(LogReader::kCheckBytes);
        const bool headIsWhole =
            plan.head.size() < LogReader::kCheckBytes || plan.head.size() == reader.size();
        const LogEnd end = mayBeRest && older ? EndOf(paths[before]) : LogEnd();
        const AfterFirstLine after = end.insideLine && hasFirst
                                         ? AfterFirstLineOf(plan.head, firstLength, headIsWhole)
                                         : AfterFirstLine();
        const bool restOfLine =
            end.insideLine && hasFirst && !after.showsNoLog && (!end.inCr || firstLength == 0);
        if (monthless && !restOfLine && !incremental)
            return refuseBadFirstLine(path, paths.size() > 1, reader, firstKept, refusal);
        // Every run keeps the log's row up to date; only an incremental one reads on from it.
        const LogProgressRow* row = FindLogProgress(seen, plan.head);
        if (!row)
            row = unsoundRowNamed(seen, path);
        if (row)
            plan.logNo = row->logNo;
        if (incremental) {
            if (!row && reader.readOnce() && !refuseChangedPipe(path, seen, refusal))
                return false;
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
                            .arg(shownName(path))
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
            // Read on from where an earlier run stood, its first line was let through then.
            if (monthless && !restOfLine && plan.knownMonth == 0)
                return refuseBadFirstLine(path, paths.size() > 1, reader, firstKept, refusal);
        }
        // The two pieces of a cut line are counted as the one line they were, once: the log
        // before holds back its piece, and this one counts the line before its own. Only when
        // neither piece has been counted, and the rest can be found in the file.
        QByteArray rest;
        qint64 secondAt = after.secondAt;
        const bool restKept = secondAt > 0;
        if (restKept)
            rest = QByteArray(firstKept.data(), static_cast<qsizetype>(firstKept.size()));
        if (restOfLine && !end.cutLine.isEmpty() && older && older->read && plan.read &&
            plan.from == 0 && firstEnded && (restKept || FirstLineOf(reader, &rest, &secondAt))) {
            plan.from = secondAt;
            plan.carriedLine = end.cutLine + (restKept ? rest : QByteArray());
            plan.restToRead = !restKept;
            older->heldTail = end.cutLine.size();
            older->heldTailCarried = true;
        }
        // A file is opened again when its turn comes, so that a run over many compressed logs
        // decodes one at a time; a pipe can be read only once, and standard input (a file
        // given with <, say) cannot be opened again: both stay open.
        if (!reader.readOnce() && reader.canReopen())
            reader.close();
        planned->plans.push_back(plan);
    }
    return true;
}

bool FirstLineOf(const LogReader& log, QByteArray* line, qint64* nextAt) {
    if (log.readOnce())
        return false;
    LogReader reader;
    QString ignored;
    std::string_view first;
    if (!reader.openBeside(log, &ignored) || !reader.next(&first) || reader.inLongLine() ||
        first.size() > (size_t(1) << 20))
        return false;
    *line = QByteArray(first.data(), static_cast<qsizetype>(first.size()));
    *nextAt = reader.lastLineEnd();
    return *nextAt > 0;
}
