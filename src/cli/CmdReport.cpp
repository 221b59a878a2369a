#include "cli/CliCommands.h"

#include "ground/modShared.h"
#include "reports/ReportOutput.h"
#include "reports/TopReport.h"

int CmdReport(CliContext& context, QStringList args) {
    const QString usage =
        QStringLiteral("usage: report latest-in|latest-out|total-in|total-out [-o OUT]");
    if (args.isEmpty())
        return UsageError(context, usage);
    const ReportKind* kind = FindReportByCliName(args.takeFirst());
    QString outPath;
    if (args.size() == 2 && args[0] == QLatin1String("-o"))
        outPath = args[1];
    else if (!args.isEmpty())
        return UsageError(context, usage);
    if (!kind)
        return UsageError(context, usage);

    std::vector<TopRow> rows;
    QString error;
    if (!LoadTopRows(context.dbPath, kind->field, &rows, &error))
        return Fail(context, error);
    if (rows.empty())
        return Fail(context, kNoDataMessage);
    const QString text = BuildReportText(kind->heading, rows);
    if (!outPath.isEmpty()) {
        if (!WriteReportFile(outPath, text, &error))
            return Fail(context, error);
        return 0;
    }
    QString shown = text;
    shown.replace(modShared::CrLf, QStringLiteral("\n"));
    Print(context.out, shown + QLatin1Char('\n'));
    return 0;
}
