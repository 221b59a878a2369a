#pragma once

#include "ground/Twips.h"

// The process window's controls that follow its width, in twips of its inner area.
struct ProcessLayout {
    TwipRect currentIn{240, 2880, 6135, 285};
    TwipRect currentOut{240, 3720, 6135, 285};
    TwipRect progress{240, 4320, 6135, 255};
    TwipRect start{1320, 4920, 1935, 375};
    TwipRect quit{3240, 4920, 1935, 375};

    bool operator==(const ProcessLayout&) const = default;
};

inline constexpr double kProcessWindowLeft = 2010;
inline constexpr double kProcessWindowTop = 1650;
inline constexpr double kProcessWindowWidth = 6690;
inline constexpr double kProcessWindowHeight = 5490;
// The buttons end at 5295 twips, below the inner height that the outer height leaves; the
// window is made tall enough to show them with a margin.
inline constexpr double kProcessInnerHeight = 5415;

// The wide controls end 260 twips before the right edge; the buttons meet at the middle.
ProcessLayout LayoutProcessWindow(const ProcessLayout& current, double innerWidth, bool minimized);
