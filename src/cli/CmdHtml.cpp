#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"
#include "reports/HtmlExport.h"

#include <QCommandLineParser>

namespace {

// The chart window at its design size, as the page shows it.
HtmlChart chartForPage(const std::vector<TrafficRow>& months) {
    ActivityData data;
    LoadActivityFromRows(months, data);
    const double twip = Twips::kPerInch / 96;
    const QSize client = ChartClientPixels();
    const ChartGeometry g = ComputeChart(data, client.width() * twip, client.height() * twip, twip);
    HtmlChart chart{client.width() * twip,
                    client.height() * twip,
                    g.plotBox,
                    twip,
                    g.plotWidth,
                    g.plotHeight,
                    g.monthLabels,
                    {},
                    g.gridLines,
                    {},
                    {},
                    g.legendReceived,
                    g.legendSent};
    for (const ChartValueLabel& label : g.valueLabels)
        chart.valueLabels.push_back({label.place, label.text});
    for (const ChartSegment& s : g.received)
        chart.received.push_back({s.x1, s.y1, s.x2, s.y2});
    for (const ChartSegment& s : g.sent)
        chart.sent.push_back({s.x1, s.y1, s.x2, s.y2});
    return chart;
}

}  // namespace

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
    const QString target = parser.value(QStringLiteral("output"));
    QString error;
    if (!RequireDatabase(context, &error) || !CheckTarget(context, target, &error))
        return Fail(context, error);
    HtmlPageData data;
    if (!LoadHtmlPageData(context.dbPath, &chartForPage, QDateTime::currentDateTime(), &data,
                          &error))
        return Fail(context, error);
    return EmitOrFail(context, target, BuildHtmlPage(data));
}
