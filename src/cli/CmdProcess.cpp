#include "cli/CliCommands.h"
#include "cli/CliFormats.h"
#include "cli/CliOutput.h"
#include "cli/LogCheck.h"
#include "cli/ProgressBar.h"

#include "ground/modShared.h"
#include "logproc/ProcessingRun.h"
#include "store/StatsDb.h"
#include "store/TrafficTable.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

namespace {

// The exit status of a run whose counts were stored but whose summary could not be written.
constexpr int kExitStoredNotShown = 3;

const QStringList kFormats = {QStringLiteral("text"), QStringLiteral("json")};

// The run counted what was there, but the log counted last had been rotated away first: the
// counts have a gap, and a nightly job's mail should say so.
constexpr int kGapStatus = 4;

// What the database holds after the run, read back from the file once the counts are stored.
struct StoredFigures {
    QString month;  // the month row the run ended in
    double inThisMonth = 0, inTotal = 0, outThisMonth = 0, outTotal = 0;
};

struct RunFigures {
    QStringList logs;
    QString database;  // the file's full path
    RunSummary summary;
    StoredFigures stored;
    double seconds = 0;
};

// The run's own counters tell what it counted; what the file holds can differ (a month row
// begun afresh by a later line of the same month), so the database's figures come from it.
bool readStored(const QString& dbPath, const QString& month, StoredFigures* stored,
                QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    std::vector<TrafficRow> rows;
    if (!db || !TrafficTable(*db).readWhole(&rows, error))
        return false;
    stored->month = month;
    for (const TrafficRow& row : rows) {
        if (row.rowNo <= 12 && row.monthName == month) {
            stored->inThisMonth = row.inCount;
            stored->outThisMonth = row.outCount;
        }
        if (row.rowNo == 13) {
            stored->inTotal = row.inCount;
            stored->outTotal = row.outCount;
        }
    }
    return true;
}

QString textFigures(const RunFigures& f) {
    const RunSummary& s = f.summary;
    const qint64 skippedReceived = s.linesSkipped - s.skippedSent;
    auto line = [](const QString& label, const QString& value) {
        return QStringLiteral("%1 %2\n").arg(label + QLatin1Char(':'), -34).arg(value);
    };
    QStringList shownLogs = f.logs;
    shownLogs.replaceInStrings(QRegularExpression(QStringLiteral("^-$")),
                               QStringLiteral("standard input"));
    QString text = QStringLiteral("This run\n");
    text +=
        line(QStringLiteral("  Logs read"),
             QStringLiteral("%1 (%2)").arg(f.logs.size()).arg(shownLogs.join(QLatin1String(", "))));
    text += line(QStringLiteral("  Counted into"), f.database);
    text += line(QStringLiteral("  Starting date"), s.startingDate);
    text += line(QStringLiteral("  Ending date"), s.endingDate);
    text += line(QStringLiteral("  Lines read"), QString::number(s.linesRead));
    text += line(QStringLiteral("  Received messages counted"), QString::number(s.received));
    text += line(QStringLiteral("  Sent messages counted"), QString::number(s.sent));
    text += line(QStringLiteral("  Lines skipped"), QString::number(s.linesSkipped));
    // No usable address: none, or one longer than any mail address (see kMaxAddressBytes).
    text +=
        line(QStringLiteral("    received, no usable address"), QString::number(skippedReceived));
    text += line(QStringLiteral("    sent, no usable sender"), QString::number(s.skippedSent));
    text += line(QStringLiteral("  Addresses seen"), QString::number(s.addresses));
    text +=
        line(QStringLiteral("  Addresses new to the database"), QString::number(s.newAddresses));
    text += line(QStringLiteral("  Time taken"), QStringLiteral("%1 s").arg(f.seconds, 0, 'f', 2));
    text += QStringLiteral("Statistics database\n");
    const StoredFigures& d = f.stored;
    text += line(QStringLiteral("  Month"), d.month);
    text += line(QStringLiteral("  Received this month"), QString::number(d.inThisMonth, 'f', 0));
    text += line(QStringLiteral("  Received in total"), QString::number(d.inTotal, 'f', 0));
    text += line(QStringLiteral("  Sent this month"), QString::number(d.outThisMonth, 'f', 0));
    text += line(QStringLiteral("  Sent in total"), QString::number(d.outTotal, 'f', 0));
    text += line(QStringLiteral("  File"), f.database);
    return text;
}

QString jsonFigures(const RunFigures& f) {
    const RunSummary& s = f.summary;
    const QJsonObject run{
        {QStringLiteral("logs"), QJsonArray::fromStringList(f.logs)},
        {QStringLiteral("database"), f.database},
        {QStringLiteral("starting_date"), s.startingDate},
        {QStringLiteral("ending_date"), s.endingDate},
        {QStringLiteral("lines_read"), s.linesRead},
        {QStringLiteral("received"), s.received},
        {QStringLiteral("sent"), s.sent},
        {QStringLiteral("lines_skipped"), s.linesSkipped},
        {QStringLiteral("skipped_received_without_address"), s.linesSkipped - s.skippedSent},
        {QStringLiteral("skipped_sent_without_sender"), s.skippedSent},
        {QStringLiteral("addresses_seen"), static_cast<qint64>(s.addresses)},
        {QStringLiteral("addresses_new"), s.newAddresses},
        {QStringLiteral("seconds"), f.seconds}};
    const StoredFigures& d = f.stored;
    const QJsonObject database{{QStringLiteral("path"), f.database},
                               {QStringLiteral("month"), d.month},
                               {QStringLiteral("received_this_month"), d.inThisMonth},
                               {QStringLiteral("received_total"), d.inTotal},
                               {QStringLiteral("sent_this_month"), d.outThisMonth},
                               {QStringLiteral("sent_total"), d.outTotal}};
    const QJsonObject document{{QStringLiteral("run"), run},
                               {QStringLiteral("database"), database}};
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// The logs named on the command line ("-" is standard input), checked before anything is
// opened; they are counted as one log, in the order given.
bool readLogs(const CliContext& context, const QCommandLineParser& parser, QStringList* logs,
              int* status) {
    *logs = parser.positionalArguments();
    if (logs->isEmpty())
        *logs = QStringList{modShared::kDefaultLogName};
    QString error;
    for (const QString& log : *logs) {
        if (!CheckLogFile(log, &error)) {
            *status = Fail(context, error);
            return false;
        }
    }
    if (!CheckPipesNamedOnce(*logs, &error)) {
        *status = Fail(context, error);
        return false;
    }
    return true;
}

// The reading's bar, or a pipe's bytes and lines; then the write's bar.
QString progressText(const RunDisplay& display, ProcessingRun::Step step, qint64 elapsedMs,
                     int fd) {
    const int columns = TerminalColumns(fd);
    if (display.writing) {
        if (step == ProcessingRun::Step::Done)
            return WriteProgressLine(1, 1, columns);
        return WriteProgressLine(display.writeValue, display.writeMaximum, columns);
    }
    if (display.progressMaximum <= 0)  // a pipe: its size is known at its end only
        return StreamProgressLine(display.bytesRead, display.linesRead, elapsedMs, columns);
    const double fraction =
        step == ProcessingRun::Step::Done
            ? 1.0
            : double(display.progressValue - 1) / std::max<double>(display.progressMaximum, 1);
    return ProgressLine(fraction, display.progressMaximum, elapsedMs, columns);
}

// The bar is the program's own text, whose CR returns to the start of the line: it goes to
// the terminal as it is, where Print would show the CR as an escape.
void printProgress(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void DefineProcess(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Counts the received and sent messages of the mail log LOG (default: mail.log) into the\n"
        "statistics database, in one transaction, and prints what the run counted and the\n"
        "database's month and totals as the file holds them. A progress bar goes to standard\n"
        "error on a terminal.\n"
        "\n"
        "With --incremental and one LOG, the log's rotations (LOG.1, LOG.2.gz ...,\n"
        "LOG-YYYYMMDD[.gz]) written since the last run are read first, oldest first. When the\n"
        "log counted last has been rotated away, what is there is counted, standard error says\n"
        "what is missing, and the exit status is 4."));
    parser.addPositionalArgument(QStringLiteral("LOG"),
                                 QStringLiteral("The mail log (default: mail.log); - is "
                                                "standard input; a gzip, bzip2, xz or zstd "
                                                "log is read as it is."),
                                 QStringLiteral("[LOG...]"));
    parser.addOption(FormatOption(kFormats));
    parser.addOption(
        {QStringLiteral("incremental"),
         QStringLiteral("Count only what earlier runs have not counted of each log.")});
    parser.addOption(
        {QStringLiteral("as-of"),
         QStringLiteral("Give the lines the years of the twelve months up to DATE (default: "
                        "today), for counting an archived log; not a date after today."),
         QStringLiteral("YYYY-MM-DD")});
}

namespace {

bool readAsOf(const QCommandLineParser& parser, QDate* date, QString* error) {
    if (!parser.isSet(QStringLiteral("as-of")))
        return true;
    *date = QDate::fromString(parser.value(QStringLiteral("as-of")), QStringLiteral("yyyy-MM-dd"));
    if (date->isValid() && date->year() >= 1000 && date->year() <= 9999)
        return true;
    *error = QStringLiteral("--as-of takes a date as YYYY-MM-DD");
    return false;
}

}  // namespace

int CmdProcess(CliContext& context, const QCommandLineParser& parser) {
    OutputFormat format = OutputFormat::Text;
    QString error;
    QDate asOf;
    if (!ReadFormat(parser, kFormats, &format, &error) || !readAsOf(parser, &asOf, &error))
        return UsageError(context, error);
    RunFigures figures;
    int status = 0;
    if (!readLogs(context, parser, &figures.logs, &status))
        return status;
    if (!RequireDatabase(context, &error))
        return Fail(context, error);

    QElapsedTimer timer;
    timer.start();
    ProcessingRun run(figures.logs, context.dbPath, &QDateTime::currentDateTime,
                      parser.isSet(QStringLiteral("incremental")));
    run.setAsOf(asOf);
    if (!run.start(&error))
        return Fail(context, error);
    figures.logs = run.logPaths();
    figures.database = context.dbPath;
    const QStringList planned = run.notices();
    for (const QString& notice : planned)
        Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(notice));

    const int errFd = fileno(context.err);
    const bool terminal = isatty(errFd) == 1;
    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    while (step == ProcessingRun::Step::MoreToDo) {
        step = run.work(std::chrono::milliseconds(200));
        if (terminal)
            printProgress(context.err, progressText(run.display(), step, timer.elapsed(), errFd));
    }
    if (terminal)
        printProgress(context.err, QStringLiteral("\n"));
    if (step == ProcessingRun::Step::Failed)
        return Fail(context, run.error());
    if (!run.finish(&error))
        return Fail(context, error);
    // What the reading found to say (data left after a compressed log's end, say).
    for (const QString& notice : run.notices().mid(planned.size()))
        Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(notice));
    figures.summary = run.summary();
    figures.seconds = timer.elapsed() / 1000.0;
    // The counts are stored from here on: nothing below may look like a failed run, which a
    // retry would count twice.
    if (!readStored(context.dbPath, figures.summary.monthName, &figures.stored, &error))
        Print(context.err,
              QStringLiteral("corvana-cli: The counts were stored, but the database could not be "
                             "read back for the summary: %1\n")
                  .arg(error));
    const QString summary =
        format == OutputFormat::Json ? jsonFigures(figures) : textFigures(figures);
    if (EmitTextOrFail(context, QString(), summary) != 0) {
        Print(context.err,
              QStringLiteral("corvana-cli: The counts were stored in \"%1\"; only this "
                             "summary is missing. Do not count these logs again.\n")
                  .arg(QDir::toNativeSeparators(context.dbPath)));
        return kExitStoredNotShown;
    }
    if (run.gap().isEmpty())
        return 0;
    Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(run.gap()));
    return kGapStatus;
}
