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
    void openWithDesktop(const QString& path, std::function<void(bool opened)> done) override {
        openedWithDesktop << path;
        done(desktopHasLauncher);
    }
};
