/*
 * Computes where the edit window's grids and buttons go, in twips, from the window's inner size.
 */
#include "maintenance/EditLayout.h"

#include "ground/modShared.h"

#include <cmath>

double TrafficGridWidth(double monthColumnWidth) {
    // With the design column width: 3 × 1544.88 + 9 = 4643.64.
    return 3 * monthColumnWidth + 9;
}

EditLayout LayoutEditWindow(const EditLayout& current, double width, double height, bool minimized,
                            double usageRowHeight, double trafficRowHeight) {
    EditLayout next = current;
    if (minimized || usageRowHeight <= 0)
        return next;
    // Example: height 5490 and rows of 240 give floor(3990 / 240) = 16 rows, so 3840 twips; the
    // buttons then sit at 4990.
    next.usageGrid.height = usageRowHeight * std::floor((height - 1500) / usageRowHeight);
    next.usageGrid.width = width - 1000;
    next.cmdTraffic.top = height - 500;
    next.cmdUsage.top = next.cmdTraffic.top;
    next.cmdQuit.top = next.cmdTraffic.top;
    next.usageFirstColumnWidth = next.usageGrid.width / 4;
    next.trafficGrid.height = modShared::MinOf(15 * trafficRowHeight, height - 1500);
    return next;
}
