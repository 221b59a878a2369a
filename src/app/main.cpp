/*
 * Starts the Qt application with its name and program font, shows the main window built around a
 * window port, and runs the event loop.
 */
#include "app/MainWindow.h"
#include "ground/Fonts.h"
#include "ground/QtWindowPort.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    Fonts::applyProgramFont();
    QtWindowPort port;
    MainWindow window(port, QApplication::applicationDirPath());
    port.setParent(&window);
    window.show();
    return app.exec();
}
