#pragma once

#include "ground/ui/WindowPort.h"
#include "support/FakePort.h"

#include <QDialog>

// For window tests: a modal window is shown without a nested event loop, so the test drives it.
class FakeWindowPort : public ScriptedPort<WindowPort> {
public:
    QList<QDialog*> modalShown;
    void showModal(QDialog* window) override {
        modalShown << window;
        window->show();
    }
    QStringList openedWithDesktop;
    bool desktopHasLauncher = true;  // false: as on a machine without xdg-open
    bool openWithDesktop(const QString& path) override {
        openedWithDesktop << path;
        return desktopHasLauncher;
    }
};
