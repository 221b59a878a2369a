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

int toPixels(double twips, double dpi);
double fromPixels(int pixels, double dpi);
// Negative sizes, which the layout rules allow, become empty rectangles.
QRect toPixels(const TwipRect& rect, double dpi);

}  // namespace Twips
