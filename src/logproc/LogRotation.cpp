#include "logproc/LogRotation.h"

#include "logproc/LogLine.h"
#include "logproc/LogPlan.h"
#include "logproc/LogReader.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// NAME.N or NAME-DATE, plain or with one of the compressions Corvana reads.
QRegularExpression rotationPattern(const QString& base) {
    return QRegularExpression(QStringLiteral("^%1(?:\\.([0-9]+)|-([0-9][0-9_-]*[0-9]))"
                                             "(?:\\.(?:gz|bz2|xz|zst))?$")
                                  .arg(QRegularExpression::escape(base)));
}

struct Rotation {
    QString path;
    bool dated = false;
    QString age;  // the number or the date's digits
};

// Newest first: NAME.1 before NAME.2, a later date before an earlier one.
bool newerThan(const Rotation& a, const Rotation& b) {
    if (a.dated != b.dated)
        return a.dated;
    if (a.age.size() != b.age.size())
        return a.dated ? a.age.size() > b.age.size() : a.age.size() < b.age.size();
    return a.dated ? a.age > b.age : a.age < b.age;
}

struct Beginning {
    QByteArray head;
    QString firstDate;
};

Beginning beginningOf(const QString& path) {
    Beginning beginning;
    LogReader reader;
    QString ignored;
    if (!reader.open(path, &ignored))
        return beginning;
    beginning.head = reader.head(LogReader::kCheckBytes);
    std::string_view first;
    if (reader.peek(&first)) {
        const std::string_view date = ReadLogLine(first.substr(0, 10)).dateText;
        beginning.firstDate = QString::fromLatin1(date.data(), static_cast<qsizetype>(date.size()));
    }
    return beginning;
}

bool sameLog(const QString& recorded, const QString& path, const QRegularExpression& rotation) {
    if (recorded.isEmpty() || recorded == QLatin1String("-"))
        return false;
    const QFileInfo was(recorded), is(path);
    return was.absoluteDir() == is.absoluteDir() &&
           (was.fileName() == is.fileName() || rotation.match(was.fileName()).hasMatch());
}

// Of the rows of path and its rotations, the one of the latest run; nullptr when path was never
// counted.
const LogProgressRow* lastCounted(const QString& path, const std::vector<LogProgressRow>& seen) {
    const QRegularExpression rotation = rotationPattern(QFileInfo(path).fileName());
    const LogProgressRow* last = nullptr;
    for (const LogProgressRow& row : seen) {
        if (sameLog(row.name, path, rotation) && (!last || row.lastRun > last->lastRun))
            last = &row;
    }
    return last;
}

// The live log as the latest run left it, when that run counted lines in it under path's own
// name: of the logs there are, the newest ever counted. nullptr when the latest run counted none
// in it (it was empty then, or the run named only rotations, as an archive or a catch-up does).
const LogProgressRow* liveLogOfLastRun(const QString& path, const LogProgressRow& last,
                                       const std::vector<LogProgressRow>& seen) {
    // Runs within one second share their time: of those, the latest log first counted.
    const QFileInfo live(path);
    const LogProgressRow* found = nullptr;
    for (const LogProgressRow& row : seen) {
        const QFileInfo named(row.name);
        if (row.lastRun == last.lastRun && named.fileName() == live.fileName() &&
            named.absoluteDir() == live.absoluteDir() && (!found || row.logNo > found->logNo))
            found = &row;
    }
    return found;
}

QString gapMessage(const QString& path, const LogProgressRow& row, const QString& oldest,
                   const QString& oldestDate) {
    return QObject::tr(
               "The mail log \"%1\" was last counted on %2, and the log counted then has since "
               "been rotated away: what was written to it after that run and before %3 (where "
               "\"%4\" begins) is missing from the counts. The logs there now were counted.")
        .arg(QDir::toNativeSeparators(path),
             row.lastRun.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             oldestDate.isEmpty() ? QObject::tr("its first line") : oldestDate,
             QDir::toNativeSeparators(oldest));
}

}  // namespace

namespace {

void addRotations(const QFileInfo& log, std::vector<Rotation>* found) {
    const QRegularExpression pattern = rotationPattern(log.fileName());
    const QDir folder = log.dir();
    const QStringList names =
        folder.entryList({log.fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        Rotation rotation;
        rotation.path = folder.filePath(name);
        rotation.dated = match.capturedLength(1) == 0;
        rotation.age = rotation.dated
                           ? match.captured(2).remove(QRegularExpression(QStringLiteral("[^0-9]")))
                           : match.captured(1);
        // NAME.01 and NAME.1 are the same age.
        if (!rotation.dated)
            rotation.age = QString::number(rotation.age.toULongLong());
        found->push_back(rotation);
    }
}

}  // namespace

QStringList RotatedLogs(const QString& path) {
    const QFileInfo log(path);
    std::vector<Rotation> found;
    addRotations(log, &found);
    // A log named by a link is rotated where the file is: logrotate leaves links alone, so it
    // is given the file's own name.
    const QFileInfo target(log.canonicalFilePath());
    if (log.isSymLink() && target.exists() &&
        (target.absoluteDir() != log.absoluteDir() || target.fileName() != log.fileName()))
        addRotations(target, &found);
    std::sort(found.begin(), found.end(), newerThan);
    QStringList paths;
    for (const Rotation& rotation : found)
        paths << rotation.path;
    return paths;
}

FollowedLogs FollowRotation(const QString& path, const std::vector<LogProgressRow>& seen) {
    FollowedLogs followed;
    followed.paths << path;
    if (FindLogProgress(seen, beginningOf(path).head))
        return followed;  // the counted part is still at the log's start
    const LogProgressRow* last = lastCounted(path, seen);
    if (!last)
        return followed;  // never counted: the log is counted from its start, as it is
    const QStringList rotated = RotatedLogs(path);
    // The rotations newer than the first counted one are read, and that one on from where it was
    // counted. When the latest run counted lines in the live log, that log is the one to reach:
    // an older counted log found first means it is gone (emptied by hand, say, rather than
    // rotated). Then the gap stays, and only the logs newer than that older one are read: it
    // would set the month counting goes on in, and one older still predates what was counted.
    const LogProgressRow* live = liveLogOfLastRun(path, *last, seen);
    qsizetype newerThanCounted = -1;
    for (const QString& rotation : rotated) {
        const LogProgressRow* counted = FindLogProgress(seen, beginningOf(rotation).head);
        if (counted && newerThanCounted < 0)
            newerThanCounted = followed.paths.size();
        followed.paths.prepend(rotation);
        if (counted && (!live || counted->logNo == live->logNo))
            return followed;
    }
    if (live && newerThanCounted >= 0)
        followed.paths = followed.paths.mid(followed.paths.size() - newerThanCounted);
    const QString oldest = followed.paths.first();
    followed.gap = gapMessage(path, *last, oldest, beginningOf(oldest).firstDate);
    return followed;
}
