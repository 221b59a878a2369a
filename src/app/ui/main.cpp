#include "app/ui/MainWindow.h"
#include "ground/Fonts.h"
#include "ground/ui/QtWindowPort.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    // Lets the desktop match the windows to the menu entry and its icon; on X11 the menu entry
    // names the windows' class, "Corvana", as its StartupWMClass.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvana.Corvana"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/corvana-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    Fonts::applyProgramFont();
    QtWindowPort port;
    MainWindow window(port, ProgramDataFolder(QApplication::applicationDirPath()));
    port.setParent(&window);
    window.show();
    return app.exec();
}
