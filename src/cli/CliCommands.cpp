/*
 * Holds the helpers that every command-line command reports through, the init and restart
 * commands, and the table that binds each command word to its option definition and its run
 * function. Fail and UsageError print one prefixed line on the error stream and return exit
 * statuses 1 and 2. Print writes UTF-8 and escapes control characters when the stream is a
 * terminal. Commands check their arguments first, then that the database exists, then act, and
 * send their result through EmitTextOrFail.
 */
#include "cli/CliCommands.h"

#include "cli/CliOutput.h"
#include "store/CountsReset.h"
#include "store/StatsDb.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

int Fail(const CliContext& context, const QString& message) {
    // simplified() folds runs of whitespace, line breaks included, into single spaces, so a
    // message of several lines still prints as one line.
    Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(message.simplified()));
    return 1;
}

int UsageError(const CliContext& context, const QString& message) {
    Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(message.simplified()));
    return 2;
}

void Print(std::FILE* stream, const QString& text) {
    // A terminal acts on control characters: a file name or an address in a message must not
    // retitle it or clear it.
    const bool terminal = isatty(fileno(stream)) == 1;
    const QByteArray bytes = (terminal ? EscapeControlCharacters(text) : text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Each write is flushed at once, so lines sent to out and err appear in the order they were
    // printed.
    std::fflush(stream);
}

namespace {

// The name as a shell would need it typed.
QString shellWord(const QString& name) {
    // For example, "stats.db" comes back unchanged, while "my stats.db" has a blank and comes back
    // as 'my stats.db'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+,@%-]+$"));
    if (plain.match(name).hasMatch())
        return name;
    QString quoted = name;
    // Inside single quotes a quote must close the quoting, be escaped and reopen it: it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool noArguments(const CliContext& context, const QCommandLineParser& parser, const char* name,
                 int* status) {
    // Any positional argument is a usage error, which sets *status to 2.
    if (parser.positionalArguments().isEmpty())
        return true;
    *status = UsageError(context, QStringLiteral("%1 takes no arguments").arg(QLatin1String(name)));
    return false;
}

}  // namespace

bool RequireDatabase(const CliContext& context, QString* error) {
    // Only existence is tested here; whether the file is a usable database is found out when it is
    // opened.
    if (QFileInfo::exists(context.dbPath))
        return true;
    *error = QStringLiteral(
                 "The statistics database \"%1\" does not exist; make one with: corvana-cli --db "
                 "%2 init")
                 .arg(QDir::toNativeSeparators(context.dbPath), shellWord(context.dbName));
    return false;
}

void DefineInit(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Makes a prepared, empty statistics database; never over an existing file."));
}

int CmdInit(CliContext& context, const QCommandLineParser& parser) {
    int status = 0;
    if (!noArguments(context, parser, "init", &status))
        return status;
    QString error;
    if (!StatsDb::create(context.dbPath, &error))
        return Fail(context, error);
    // An empty target means standard output; the status is 0, or 1 when the confirmation cannot be
    // written.
    return EmitTextOrFail(context, QString(),
                          QStringLiteral("Made the statistics database %1\n").arg(context.dbName));
}

void DefineRestart(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Wipes every count: the months, the totals, every address, the monthly history and how "
        "far each log was\ncounted, so that a later process --incremental counts the logs again "
        "from their start. Asks nothing,\nso it needs --yes."));
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Confirm that every count goes.")});
}

int CmdRestart(CliContext& context, const QCommandLineParser& parser) {
    int status = 0;
    if (!noArguments(context, parser, "restart", &status))
        return status;
    // The confirmation is checked before the database is touched, so a missing --yes is a usage
    // error (2) even when no database exists.
    if (!parser.isSet(QStringLiteral("yes")))
        return UsageError(
            context, QStringLiteral("restart wipes every count and how far the logs were counted; "
                                    "confirm with: restart --yes"));
    QString error;
    if (!RequireDatabase(context, &error))
        return Fail(context, error);
    std::unique_ptr<StatsDb> db = StatsDb::open(context.dbPath, &error);
    // Asked first, so that a read-only file is refused in the words process and the window use.
    if (!db || !db->checkWritable(&error) ||
        !ResetAllCounts(*db, QDateTime::currentDateTime(), &error))
        return Fail(context, error);
    return EmitTextOrFail(
        context, QString(),
        QStringLiteral("Every count in %1 is back to zero; the logs will be counted again from "
                       "their start.\n")
            .arg(context.dbName));
}

const std::vector<CliCommand>& CliCommandTable() {
    // This order is the order of the command list in the global help, and command words are
    // matched against these names exactly.
    static const std::vector<CliCommand> table = {
        {"init", "", "make a prepared, empty statistics database (never over an existing file)",
         &DefineInit, &CmdInit},
        {"process", "[options] [LOG...]", "count the messages of LOG (default: mail.log)",
         &DefineProcess, &CmdProcess},
        {"report", "[options] KIND",
         "list the top receivers or senders (KIND: latest-in, latest-out, total-in, total-out)",
         &DefineReport, &CmdReport},
        {"activity", "[options]", "the twelve months and the totals, or the chart as PNG",
         &DefineActivity, &CmdActivity},
        {"history", "[options] ADDRESS | --domain DOMAIN",
         "the months of one address or domain, oldest first", &DefineHistory, &CmdHistory},
        {"html", "[-o OUT]", "the report page: one self-contained HTML file", &DefineHtml,
         &CmdHtml},
        {"restart", "--yes", "wipe every count", &DefineRestart, &CmdRestart},
    };
    return table;
}
