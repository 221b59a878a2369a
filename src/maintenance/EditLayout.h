#pragma once

#include "ground/Twips.h"

// The edit window's grids and buttons, in twips of its inner area.
struct EditLayout {
    TwipRect usageGrid{500, 500, 2790, 3735};  // moved to 500, 500 at load
    TwipRect trafficGrid{480, 495, 2805, 3750};
    TwipRect cmdTraffic{500, 5040, 1225, 375};
    TwipRect cmdUsage{1725, 5040, 1225, 375};
    TwipRect cmdQuit{2955, 5040, 1215, 375};
    double usageFirstColumnWidth = 1544.88;

    bool operator==(const EditLayout&) const = default;
};

inline constexpr double kEditDesignColumnWidth = 1544.88;
inline constexpr double kEditWindowLeft = 1950;
inline constexpr double kEditWindowTop = 2025;
inline constexpr double kEditWindowWidth = 6690;
inline constexpr double kEditWindowHeight = 5490;

// At load the Traffic grid becomes three month columns wide, and stays so.
double TrafficGridWidth(double monthColumnWidth);

// On every resize: the Usage grid fills the window in whole rows of usageRowHeight, its first
// column a quarter of it; the Traffic grid is at most 15 of its rows high; the buttons sit
// 500 twips above the bottom. A minimized window keeps its layout.
EditLayout LayoutEditWindow(const EditLayout& current, double width, double height, bool minimized,
                            double usageRowHeight, double trafficRowHeight);
