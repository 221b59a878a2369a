#pragma once

#include "ground/UiPort.h"

#include <QString>

class QDialog;
class QWidget;

// The port as windows see it: the commands' needs plus showing a window modally.
class WindowPort : public UiPort {
public:
    // Shows the window modally and returns once it is hidden again.
    virtual void showModal(QDialog* window) = 0;
    // Opens a file in the desktop's viewer for its kind; false when the desktop has none to
    // start (no launcher installed) or the start failed.
    virtual bool openWithDesktop(const QString& path) = 0;
};
