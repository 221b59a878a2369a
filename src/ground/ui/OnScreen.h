#pragma once

#include <QPoint>

class QWidget;

// Moves a sized window to its design position, or as near to it as keeps the whole window, frame
// included, on the screen's free area: at a large scale or on a small screen the design position
// alone can put a window's lower part, and its buttons, out of reach.
void MoveOntoScreen(QWidget* window, const QPoint& designed);
