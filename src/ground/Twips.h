#pragma once

#include <QRect>

// Window geometry is computed in twips (1440 per inch); only the views convert to pixels.
struct TwipRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    bool operator==(const TwipRect&) const = default;
};

namespace Twips {

inline constexpr double kPerInch = 1440.0;

// What a window's frame and title bar take of its outer size; the rest is its own area.
inline constexpr double kFrameWidth = 120;
inline constexpr double kFrameHeight = 405;

int toPixels(double twips, double dpi);
double fromPixels(int pixels, double dpi);
// Negative sizes, which the layout rules allow, become empty rectangles.
QRect toPixels(const TwipRect& rect, double dpi);

}  // namespace Twips
