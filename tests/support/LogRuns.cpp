/*
 * Drives a ProcessingRun through start, repeated work slices and finish, copying what it shows
 * into the caller's options, and flattens a database into text lines that tests compare. process
 * returns the error of the first stage that fails and an empty string on success. The other
 * helpers slice log lines and pipe bytes through an external compressor.
 */
#include "support/LogRuns.h"

#include "support/TestDb.h"

#include <QProcess>

namespace LogRuns {

// The clock captures a fixed time, so every timestamp the run takes is options.now. Notices are
// copied after start and again after finish, so a completed run leaves the later set. Display is
// overwritten after each 20 ms slice, so the last one remains.
QString process(const QStringList& logs, const QString& db, const Options& options) {
    const QDateTime now = options.now;
    ProcessingRun run(
        logs, db, [now] { return now; }, options.incremental);
    run.setSplitSize(options.splitSize);
    QString error;
    if (!run.start(&error))
        return error;
    if (options.notices)
        *options.notices = run.notices();
    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    // Any step other than MoreToDo ends the loop; only Failed counts as an error, and any other
    // step goes on to finish.
    while (step == ProcessingRun::Step::MoreToDo) {
        step = run.work(std::chrono::milliseconds(20));
        if (options.display)
            *options.display = run.display();
    }
    if (step == ProcessingRun::Step::Failed)
        return run.error();
    if (!run.finish(&error))
        return error;
    if (options.notices)
        *options.notices = run.notices();
    if (options.summary)
        *options.summary = run.summary();
    return QString();
}

// Traffic lines come first, then usage lines, then the history of all months, in the order the
// readers return them.
QStringList totals(const QString& db, bool withLatest) {
    QStringList out;
    for (const TrafficRow& row : TestDb::traffic(db))
        out << QStringLiteral("%1 %2 %3").arg(row.rowNo).arg(row.inCount).arg(row.outCount);
    for (const UsageRow& row : TestDb::usage(db)) {
        QString line = QStringLiteral("%1 %2 %3").arg(row.id).arg(row.totalIn).arg(row.totalOut);
        if (withLatest)
            line += QStringLiteral(" %1 %2").arg(row.lastIn).arg(row.lastOut);
        out << line;
    }
    return out + TestDb::history(db);
}

// from is included and to is not, with no separator added: join(lines, 1, 3) is lines[1] +
// lines[2], and from == to gives empty bytes.
QByteArray join(const QList<QByteArray>& lines, qsizetype from, qsizetype to) {
    QByteArray out;
    for (qsizetype i = from; i < to; ++i)
        out += lines[i];
    return out;
}

// command.first() is the program and the rest its arguments, so command must not be empty. Closing
// the write channel tells the tool its input has ended.
QByteArray compress(const QStringList& command, const QByteArray& input) {
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    if (!tool.waitForStarted())
        qFatal("cannot start %s", qPrintable(command.first()));
    tool.write(input);
    tool.closeWriteChannel();
    QByteArray out;
    // Reading continues while the tool runs or output is left, so output is drained during the run
    // and nothing remains unread after exit.
    while (tool.state() != QProcess::NotRunning || tool.bytesAvailable() > 0) {
        tool.waitForReadyRead(1000);
        out += tool.readAllStandardOutput();
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        qFatal("%s failed", qPrintable(command.first()));
    return out;
}

}  // namespace LogRuns
