/*
 * Fits the window's controls to its inner width: the wide ones end 500 twips short of it, and
 * start ends where quit begins at the middle; a minimized window keeps its layout.
 */
#include "logproc/ProcessLayout.h"

ProcessLayout LayoutProcessWindow(const ProcessLayout& current, double innerWidth, bool minimized) {
    ProcessLayout next = current;
    if (minimized)
        return next;
    next.currentIn.width = innerWidth - 500;
    next.currentOut.width = innerWidth - 500;
    next.progress.width = innerWidth - 500;
    next.quit.left = innerWidth / 2;
    next.start.left = next.quit.left - next.start.width;
    return next;
}
