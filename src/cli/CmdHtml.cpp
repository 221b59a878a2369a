/*
 * The html command writes the report page that BuildHtmlPage makes from what LoadHtmlPageData
 * reads, given ChartForPage to draw the chart and the current time, to the -o file or to standard
 * output.
 */
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "activity/ChartForPage.h"
#include "reports/HtmlExport.h"

#include <QCommandLineParser>

void DefineHtml(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes the report page: one self-contained HTML file with the twelve-month chart and\n"
        "table and the four Top-100 lists, to read in any browser or publish on a web server."));
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Write to the file OUT, replaced whole (- for standard "
                                     "output, the default)."),
                      QStringLiteral("OUT")});
}

int CmdHtml(CliContext& context, const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty())
        return UsageError(context, QStringLiteral("html takes no arguments"));
    // Without -o the value is empty, which EmitOrFail takes as standard output.
    const QString target = parser.value(QStringLiteral("output"));
    QString error;
    // The target is checked before the page data is loaded, so a refused target fails before any
    // reading.
    if (!RequireDatabase(context, &error) || !CheckTarget(context, target, &error))
        return Fail(context, error);
    HtmlPageData data;
    if (!LoadHtmlPageData(context.dbPath, &ChartForPage, QDateTime::currentDateTime(), &data,
                          &error))
        return Fail(context, error);
    return EmitOrFail(context, target, BuildHtmlPage(data));
}
