#pragma once

#include "ground/UiPort.h"

class QDialog;
class QWidget;

// The port as windows see it: the commands' needs plus showing a window modally.
class WindowPort : public UiPort {
public:
    // Shows the window modally and returns once it is hidden again.
    virtual void showModal(QDialog* window) = 0;
};
