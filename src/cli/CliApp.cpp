#include "cli/CliApp.h"

#include "cli/CliCommands.h"
#include "ground/modShared.h"
#include "store/DataFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("corvana-cli");
const QString kDbOption = QStringLiteral("db");

void addGlobalOptions(QCommandLineParser& parser) {
    parser.addOption({kDbOption,
                      QStringLiteral("The statistics database (default: %1 in the current "
                                     "folder, else in the program's data folder).")
                          .arg(modShared::kStatsDbName),
                      QStringLiteral("FILE")});
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    parser.addOption({QStringLiteral("version"), QStringLiteral("Show the version.")});
}

QString globalHelp() {
    QString text =
        QStringLiteral(
            "Usage: corvana-cli [--db FILE] COMMAND [OPTIONS] [ARGUMENTS]\n"
            "\n"
            "Counts the messages of a mail server's log per month and per address and keeps the\n"
            "counts in the statistics database FILE (default: %1 in the current folder, else in\n"
            "the program's data folder).\n"
            "\n"
            "Commands:\n")
            .arg(modShared::kStatsDbName);
    for (const CliCommand& command : CliCommandTable())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(command.name), -10)
                    .arg(QLatin1String(command.summary));
    text += QStringLiteral(
        "\n"
        "Options:\n"
        "  --db FILE     the statistics database\n"
        "  -h, --help    show this help; COMMAND --help explains a command\n"
        "  --version     show the version\n"
        "\n"
        "Options may come before or after a command's arguments; -- ends the options.\n"
        "Exit status: 0 done, 1 failed (one line on standard error), 2 usage error,\n"
        "3 process stored its counts but could not write its summary,\n"
        "4 process counted, but the log counted last had been rotated away.\n");
    return text;
}

// Qt's help names the running executable; ours names the program and the command.
QString commandHelp(const CliCommand& command, const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    const QString usage = QStringLiteral("corvana-cli [--db FILE] %1 %2")
                              .arg(QLatin1String(command.name), QLatin1String(command.synopsis))
                              .trimmed();
    return QStringLiteral("Usage: %1\n").arg(usage) + text;
}

QString versionText() {
    return QStringLiteral("corvana-cli %1\n").arg(QStringLiteral(CORVANA_VERSION));
}

// The command is the first argument that is neither an option nor the value of --db, so that
// global options may stand before it.
qsizetype findCommandWord(const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            return i + 1 < args.size() ? i + 1 : -1;
        if (arg == QLatin1String("--db")) {
            ++i;
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            return i;
    }
    return -1;
}

const CliCommand* findCommand(const QString& word) {
    for (const CliCommand& command : CliCommandTable()) {
        if (word == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

// A database name is a file name and nothing else: SQLite would take ":memory:" or
// "file:...?mode=rwc" as something other than a file unless it sees an absolute path.
bool setDatabase(CliContext& context, const QString& name) {
    if (name.isEmpty())
        return false;
    context.dbName = name;
    // Not QFileInfo: it would take ":memory:" for one of Qt's resources. A current folder that
    // was removed has no path, and the name would then be taken from the root: no path at all.
    const QString here = QDir::currentPath();
    context.dbPath = name.startsWith(QLatin1Char('/')) ? name
                     : here.isEmpty()                  ? QString()
                                                       : here + QLatin1Char('/') + name;
    return true;
}

}  // namespace

int RunCli(const QStringList& args, std::FILE* out, std::FILE* err, const QStringList& asLogText) {
    CliContext context{modShared::kStatsDbName, QString(), out, err, isatty(fileno(out)) == 1};
    setDatabase(context, modShared::kStatsDbName);

    const qsizetype at = findCommandWord(args);
    if (at < 0) {
        QCommandLineParser parser;
        addGlobalOptions(parser);
        if (!parser.parse(QStringList{kProgram} + args))
            return UsageError(context, parser.errorText() + QStringLiteral(" (try --help)"));
        if (parser.isSet(QStringLiteral("help"))) {
            Print(out, globalHelp());
            return 0;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            Print(out, versionText());
            return 0;
        }
        return UsageError(context, QStringLiteral("no command given (try --help)"));
    }

    const CliCommand* command = findCommand(args[at]);
    if (!command)
        return UsageError(context,
                          QStringLiteral("unknown command: %1 (try --help)").arg(args[at]));
    QCommandLineParser parser;
    addGlobalOptions(parser);
    command->define(parser);
    QStringList rest = args;
    rest.removeAt(at);
    rest.prepend(kProgram);  // the parser skips its first entry, the program's name
    if (!parser.parse(rest))
        return UsageError(context, QStringLiteral("%1: %2 (try corvana-cli %1 --help)")
                                       .arg(QLatin1String(command->name), parser.errorText()));
    if (parser.isSet(QStringLiteral("help"))) {
        Print(out, commandHelp(*command, parser));
        return 0;
    }
    // The same arguments, read otherwise only where a byte is not UTF-8: the options are ASCII,
    // so the parse comes out alike.
    QCommandLineParser textParser;
    if (asLogText.size() == args.size()) {
        addGlobalOptions(textParser);
        command->define(textParser);
        QStringList textRest = asLogText;
        textRest.removeAt(at);
        textRest.prepend(kProgram);
        if (textParser.parse(textRest))
            context.asLogText = &textParser;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(out, versionText());
        return 0;
    }
    if (parser.isSet(kDbOption)) {
        if (!setDatabase(context, parser.value(kDbOption)))
            return UsageError(context,
                              QStringLiteral("--db needs a file name; an empty one names no file"));
    } else if (command->run != &CmdInit) {
        // Without --db the file is found as the desktop program finds it; init makes a new one
        // where it is told, so it stays in the current folder.
        QString error;
        const QString found =
            StatsDbToWrite(ProgramDataFolder(QCoreApplication::applicationDirPath()), &error);
        if (found.isEmpty())
            return Fail(context, error);
        setDatabase(context, found);
    }
    if (context.dbPath.isEmpty())
        return Fail(context, QStringLiteral("The current folder no longer exists, so \"%1\" names "
                                            "no file; name the database by its full path.")
                                 .arg(context.dbName));
    return command->run(context, parser);
}
