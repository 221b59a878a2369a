#pragma once

#include "ground/Twips.h"

#include <QString>

#include <array>
#include <vector>

// The twelve-month chart as the page draws it: the chart window's own geometry, in twips, taken
// over by the program that writes the page from the window's layout. The page only draws it, so
// its scale, grid and series are the window's by construction.
struct HtmlChart {
    struct Line {
        double x1, y1, x2, y2;
    };
    struct ValueLabel {
        TwipRect place;  // in the window's client coordinates; the text is right-aligned in it
        QString text;
    };

    double clientWidth = 0;  // the window's client area
    double clientHeight = 0;
    TwipRect plotBox;  // outer box of the plot
    double frame = 0;  // the plot's border on each side
    double plotWidth = 0;
    double plotHeight = 0;
    std::array<TwipRect, 12> monthLabels;
    std::vector<ValueLabel> valueLabels;  // index 0 at the bottom
    std::vector<double> gridLines;        // y of each line in the plot's own coordinates
    std::vector<Line> received, sent;     // in the plot's own coordinates
    TwipRect legendReceived, legendSent;
};
