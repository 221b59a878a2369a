#include "cli/CliCommands.h"

#include "store/StatsDb.h"

int Fail(const CliContext& context, const QString& message) {
    QString line = message.simplified();
    Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(line));
    return 1;
}

int UsageError(const CliContext& context, const QString& message) {
    Print(context.err, QStringLiteral("corvana-cli: %1\n").arg(message.simplified()));
    return 2;
}

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int CmdInit(CliContext& context, QStringList args) {
    if (!args.isEmpty())
        return UsageError(context, QStringLiteral("init takes no arguments"));
    QString error;
    if (!StatsDb::create(context.dbPath, &error))
        return Fail(context, error);
    Print(context.out, QStringLiteral("Made the statistics database %1\n").arg(context.dbPath));
    return 0;
}

int CmdRestart(CliContext& context, QStringList args) {
    if (args != QStringList{QStringLiteral("--yes")})
        return UsageError(context,
                          QStringLiteral("restart wipes every count; confirm with: restart --yes"));
    QString error;
    std::unique_ptr<StatsDb> db = StatsDb::open(context.dbPath, &error);
    if (!db || !db->restart(QDateTime::currentDateTime(), &error))
        return Fail(context, error);
    Print(context.out, QStringLiteral("Every count in %1 is back to zero.\n").arg(context.dbPath));
    return 0;
}

const std::vector<CliCommand>& CliCommandTable() {
    static const std::vector<CliCommand> table = {
        {"init", &CmdInit},         {"process", &CmdProcess}, {"report", &CmdReport},
        {"activity", &CmdActivity}, {"restart", &CmdRestart},
    };
    return table;
}
