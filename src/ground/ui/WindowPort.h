#pragma once

#include "ground/UiPort.h"

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The port as windows see it: the commands' needs plus showing a window modally.
class WindowPort : public UiPort {
public:
    // Shows the window modally and returns once it is hidden again.
    virtual void showModal(QDialog* window) = 0;
    // Asks the desktop to open a file in its viewer for the file's kind, without waiting for the
    // viewer. done(opened) comes once the desktop has answered, at once or later: false when it
    // has no viewer to start (no launcher installed, or the launcher found none) or the start
    // failed.
    virtual void openWithDesktop(const QString& path, std::function<void(bool opened)> done) = 0;
};
