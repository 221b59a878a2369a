/*
 * Anchors the main window's controls to a new inner size. Only the fields set below change; the
 * rest is carried over from current.
 */
#include "app/MainLayout.h"

MainLayout LayoutMainWindow(const MainLayout& current, double width, double height,
                            bool minimized) {
    MainLayout next = current;
    if (minimized)
        return next;
    next.copyright.left = (width - next.copyright.width) / 2;
    next.copyright.top = height - next.copyright.height - 50;
    next.print.top = height - 750;
    next.save.top = next.print.top;
    next.report.height = height - 1500;
    next.report.width = width - 500;
    return next;
}
