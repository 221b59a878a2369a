#pragma once

class QWidget;

// Asks the window manager for a frame that only moves the window: no minimise, maximise or close
// button and no resizing. Qt's own window flags cannot say so on X11 (without a minimise,
// maximise or close flag it leaves every function to the window manager, and some offer them
// all), so the request goes to the window directly; elsewhere the flags alone do it. Call it
// before each showing, once the window exists (winId()).
void AskForMoveOnlyFrame(QWidget* window);
