/*
 * Builds the report page's chart from the window's own layout at the window's design client size
 * at 96 dpi. It then copies that geometry into an HtmlChart, converting the value labels and both
 * series into the page's own record types.
 */
#include "activity/ChartForPage.h"

#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"

HtmlChart ChartForPage(const std::vector<TrafficRow>& months) {
    ActivityData data;
    LoadActivityFromRows(months, data);
    // One pixel at 96 dpi, in twips. It converts the client size into twips and also serves as the
    // plot frame, so the page's frame is one pixel wide, as it is in the window.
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
