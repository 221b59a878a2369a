#pragma once

#include "activity/ActivityData.h"
#include "ground/Twips.h"

#include <QSize>
#include <QString>

#include <array>
#include <vector>

struct ChartSegment {
    double x1, y1, x2, y2;
    bool operator==(const ChartSegment&) const = default;
};

struct ChartValueLabel {
    TwipRect place;
    QString text;
};

inline constexpr int kValueLabelCount = 35;
inline constexpr double kChartWindowLeft = 2475;
inline constexpr double kChartWindowTop = 2025;
inline constexpr double kChartWindowWidth = 7050;
inline constexpr double kChartWindowHeight = 6075;

// Everything the chart window shows, as numbers in twips: the window's controls in client
// coordinates, the grid and both series in the plot's own coordinates.
struct ChartGeometry {
    TwipRect plotBox;      // outer box of the plot
    double plotWidth = 0;  // inner width and height (PW, PH)
    double plotHeight = 0;
    std::array<TwipRect, 12> monthLabels;
    std::vector<ChartValueLabel> valueLabels;  // the visible ones, index 0 at the bottom
    TwipRect closeButton, printButton, legendReceived, legendSent;
    std::vector<double> gridLines;  // y of each horizontal line
    ChartScaleResult scale;
    std::vector<ChartSegment> received, sent;
};

// Lays out the window and computes the chart for a client area of width x height twips.
// frame is the plot's border on each side. Tiny windows give empty or negative sizes, never
// a failure; heights are kept within a band around the plot, which clips them anyway.
ChartGeometry ComputeChart(const ActivityData& data, double clientWidth, double clientHeight,
                           double frame, double clientTop = 0);

// The chart window's client area at its design size, in pixels: the picture's default size.
QSize ChartClientPixels(double dpi = 96);
