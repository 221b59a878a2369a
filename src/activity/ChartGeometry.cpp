/*
 * Turns the monthly counts and a client size into every twip coordinate the chart window shows:
 * control rectangles, grid lines, value labels and the two step-line series. ComputeChart lays out
 * the plot box first and derives the inner plot size from it. It then asks ChartScale for twips
 * per count, which both the value labels and series() use.
 */
#include "activity/ChartGeometry.h"

#include "ground/modShared.h"

#include <algorithm>

namespace {

// Builds a step line: each month gets a horizontal run one twelfth of the plot wide, joined to the
// next month's height by a vertical segment. Twelve months give 23 segments.
std::vector<ChartSegment> series(const std::array<double, 13>& counts, double pw, double ph,
                                 double tpc) {
    // A height far outside the plot is drawn as if just outside it: the plot clips both alike,
    // and the coordinates stay small.
    auto height = [&](double count) {
        return std::clamp(HeightOfCount(count, ph, tpc), -250.0, std::max(ph, 0.0) + 250);
    };
    std::vector<ChartSegment> segments;
    const double w = pw / 12;
    double x = 0;
    double y = height(counts[1]);
    for (int m = 2; m <= 12; ++m) {
        // Each x is rounded half to even from the previous, already rounded x, so runs end on
        // whole twips and adjacent segments share their end points exactly.
        const double x2 = modShared::RoundHalfEven(x + w);
        segments.push_back({x, y, x2, y});
        x = x2;
        const double y2 = height(counts[m]);
        segments.push_back({x, y, x, y2});
        y = y2;
    }
    segments.push_back({x, y, modShared::RoundHalfEven(x + w), y});
    return segments;
}

}  // namespace

ChartGeometry ComputeChart(const ActivityData& data, double cw, double ch, double frame,
                           double ct) {
    ChartGeometry g;
    g.plotBox = {750, ct + 250, cw - 1000, ch - 1250};
    g.plotWidth = g.plotBox.width - 2 * frame;
    g.plotHeight = g.plotBox.height - 2 * frame;
    const double pw = g.plotWidth;
    const double ph = g.plotHeight;

    const double w = pw / 12;
    for (int i = 0; i < 12; ++i)
        g.monthLabels[i] = {750 + i * w, ch - 1000, w, 270};

    g.closeButton = {cw / 2 - 1250, ch - 500, 1250, 300};
    g.printButton = {cw / 2, ch - 500, 1250, 300};
    g.legendReceived = {750, ch - 500, 1245, 255};
    g.legendSent = {cw - 1500, ch - 500, 1250, 255};

    // Grid lines climb every 250 twips from 250 above the plot's bottom. For a plot height of 1000
    // they fall at 750, 500 and 250, with none at 0.
    for (double y = ph - 250; y > 0; y -= 250)
        g.gridLines.push_back(y);

    g.scale = ChartScale(data, ph);
    const double bottom = ch - 1000;
    double y = modShared::RoundHalfEven(bottom);
    // Labels start at the rounded top of the month labels and climb 250 twips each, stopping at y
    // 250 or at kValueLabelCount. Each label's caption is the count whose height above that bottom
    // the scale gives, so the first one reads about 0.
    for (int i = 0; y > 250 && i < kValueLabelCount; ++i, y -= 250) {
        const float value = static_cast<float>((bottom - y) / g.scale.twipsPerCount);
        g.valueLabels.push_back({{0, y - 125, 700, 250}, ValueText(value)});
    }

    g.received = series(data.MonthIn, pw, ph, g.scale.twipsPerCount);
    g.sent = series(data.MonthOut, pw, ph, g.scale.twipsPerCount);
    return g;
}

QSize ChartClientPixels(double dpi) {
    return {Twips::toPixels(kChartWindowWidth - Twips::kFrameWidth, dpi),
            Twips::toPixels(kChartWindowHeight - Twips::kFrameHeight, dpi)};
}
