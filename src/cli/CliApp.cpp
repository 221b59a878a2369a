#include "cli/CliApp.h"

#include "cli/CliCommands.h"
#include "ground/modShared.h"
#include "store/DataFolder.h"

#include <QCoreApplication>

#include <QString>

namespace {

const char kUsage[] =
    "Usage: corvana-cli [--db FILE] COMMAND [ARGS]\n"
    "\n"
    "Keeps mail statistics in FILE (default: Corvana.mdb in the current folder, else in the\n"
    "program's data folder, ~/.local/share/Corvana; init makes it in the current folder).\n"
    "\n"
    "Commands:\n"
    "  init                       make a prepared, empty statistics database\n"
    "  process [LOG]              count the messages of LOG (default: mail.log)\n"
    "  report KIND [-o OUT]       print a Top-100 list; KIND is latest-in, latest-out,\n"
    "                             total-in or total-out; -o writes it to OUT instead\n"
    "  activity [--png OUT --size WxH]\n"
    "                             print the twelve months and the totals; --png draws the chart\n"
    "  restart --yes              wipe every count\n"
    "  --help                     show this text\n";

}  // namespace

int RunCli(const QStringList& argsIn, std::FILE* out, std::FILE* err) {
    QStringList args = argsIn;
    CliContext context{modShared::kStatsDbName, out, err};
    bool dbGiven = false;

    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help")) {
            std::fputs(kUsage, out);
            return 0;
        }
        if (option == QLatin1String("--db") && !args.isEmpty()) {
            context.dbPath = args.takeFirst();
            dbGiven = true;
            continue;
        }
        return UsageError(context,
                          QStringLiteral("unknown option or missing value: %1").arg(option));
    }
    if (args.isEmpty())
        return UsageError(context, QStringLiteral("no command given (try --help)"));

    const QString command = args.takeFirst();
    for (const CliCommand& entry : CliCommandTable()) {
        if (command != QLatin1String(entry.name))
            continue;
        // Without --db the file is found as the desktop program finds it; init makes a new one
        // where it is told, so it stays in the current folder.
        if (!dbGiven && command != QLatin1String("init")) {
            QString error;
            context.dbPath =
                StatsDbToWrite(ProgramDataFolder(QCoreApplication::applicationDirPath()), &error);
            if (context.dbPath.isEmpty())
                return Fail(context, error);
        }
        return entry.run(context, args);
    }
    return UsageError(context, QStringLiteral("unknown command: %1").arg(command));
}
