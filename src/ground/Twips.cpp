/*
 * Converts twips to pixels at a given dpi, and back.
 */
#include "ground/Twips.h"

#include <algorithm>
#include <cmath>

namespace Twips {

int toPixels(double twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / kPerInch));
}

double fromPixels(int pixels, double dpi) {
    return pixels * kPerInch / dpi;
}

QRect toPixels(const TwipRect& rect, double dpi) {
    const int left = toPixels(rect.left, dpi);
    const int top = toPixels(rect.top, dpi);
    // Each edge is rounded, not the width, so rectangles that meet in twips meet in pixels; at 96
    // dpi, 1440 twips become 96 pixels.
    const int right = toPixels(rect.left + rect.width, dpi);
    const int bottom = toPixels(rect.top + rect.height, dpi);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace Twips
