#include "app/ui/MainWindow.h"
#include "ground/Fonts.h"
#include "ground/ui/QtWindowPort.h"
#include "store/DataFolder.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    // Lets the desktop match the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvana.Corvana"));
    Fonts::applyProgramFont();
    QtWindowPort port;
    MainWindow window(port, ProgramDataFolder(QApplication::applicationDirPath()));
    port.setParent(&window);
    window.show();
    return app.exec();
}
