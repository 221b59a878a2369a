#include "cli/CliCommands.h"

#include "ground/modShared.h"
#include "logproc/ProcessingRun.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace {

// One line that rewrites itself: percent, speed and the time left; for a log of unknown size
// (a pipe) the bytes and lines read so far.
void showProgress(std::FILE* err, const RunDisplay& display, qint64 elapsedMs) {
    if (display.progressMaximum <= 0) {
        const double seconds = std::max(elapsedMs / 1000.0, 0.001);
        Print(err, QStringLiteral("\r%1 MB, %2 lines read  %3 MB/s ")
                       .arg(display.bytesRead / 1e6, 0, 'f', 1)
                       .arg(display.linesRead)
                       .arg(display.bytesRead / 1e6 / seconds, 0, 'f', 1));
        return;
    }
    const double total = std::max<double>(display.progressMaximum, 1);
    const double done = display.progressValue - 1;
    const double seconds = std::max(elapsedMs / 1000.0, 0.001);
    const double rate = done / seconds;
    const double left = rate > 0 ? (total - done) / rate : 0;
    const int width = 30;
    const int filled = static_cast<int>(width * done / total);
    const QString bar =
        QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
    Print(err, QStringLiteral("\r[%1] %2%  %3 MB/s  %4 s left ")
                   .arg(bar)
                   .arg(100.0 * done / total, 5, 'f', 1)
                   .arg(rate / 1e6, 0, 'f', 1)
                   .arg(left, 0, 'f', 0));
}

}  // namespace

int CmdProcess(CliContext& context, QStringList args) {
    if (args.size() > 1)
        return UsageError(context, QStringLiteral("process takes at most one log file"));
    const QString log = args.isEmpty() ? modShared::kDefaultLogName : args.first();

    ProcessingRun run(log, context.dbPath, &QDateTime::currentDateTime);
    QString error;
    if (!run.start(&error))
        return Fail(context, error);

    const bool terminal = isatty(fileno(context.err));
    QElapsedTimer timer;
    timer.start();
    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    while (step == ProcessingRun::Step::MoreToDo) {
        step = run.work(std::chrono::milliseconds(200));
        if (terminal)
            showProgress(context.err, run.display(), timer.elapsed());
    }
    if (terminal)
        Print(context.err, QStringLiteral("\n"));
    if (step == ProcessingRun::Step::Failed)
        return Fail(context, run.error());
    if (!run.finish(&error))
        return Fail(context, error);

    const RunSummary s = run.summary();
    Print(context.out,
          QStringLiteral("Starting date:             %1\n"
                         "Ending date:               %2\n"
                         "Received this month:      %3\n"
                         "Received in total:        %4\n"
                         "Sent this month:          %5\n"
                         "Sent in total:            %6\n"
                         "Lines read:                %7\n"
                         "Lines skipped:             %8\n"
                         "Addresses seen:            %9\n")
              .arg(s.startingDate, s.endingDate, modShared::CountText(s.inThisMonth),
                   modShared::CountText(s.inTotal), modShared::CountText(s.outThisMonth),
                   modShared::CountText(s.outTotal))
              .arg(s.linesRead)
              .arg(s.linesSkipped)
              .arg(static_cast<qulonglong>(s.addresses)));
    return 0;
}
