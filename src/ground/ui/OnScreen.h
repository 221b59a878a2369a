#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Moves a sized window to its design position, or as near to it as keeps the whole window, frame
// included, on the screen's free area: at a large scale or on a small screen the design position
// alone can put a window's lower part, and its buttons, out of reach.
void MoveOntoScreen(QWidget* window, const QPoint& designed);

// The size wanted, made small enough that the window, frame included, fits the free area of the
// window's screen: for a window whose size the program picks, not one laid out by design.
QSize SizeOnScreen(const QWidget* window, const QSize& wanted);
