#pragma once

#include "ground/Twips.h"

// Places of the main window's controls, in twips of its inner area.
struct MainLayout {
    TwipRect report{240, 255, 6000, 4215};
    TwipRect print{240, 4740, 1250, 300};
    TwipRect save{1500, 4725, 1250, 300};
    TwipRect copyright{120, 5160, 6375, 195};

    bool operator==(const MainLayout&) const = default;
};

// The main window's design size in twips, frame and title included.
inline constexpr double kMainWindowWidth = 6690;
inline constexpr double kMainWindowHeight = 5490;

// Lays the controls out for an inner size of width x height twips. A minimized window keeps
// its layout; sizes may come out negative in a tiny window, which the view clamps.
MainLayout LayoutMainWindow(const MainLayout& current, double width, double height, bool minimized);
