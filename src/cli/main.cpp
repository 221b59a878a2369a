#include "cli/CliApp.h"

#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char* argv[]) {
    // A GUI application object only for drawing the chart to PNG; it needs no display.
    bool needsGui = false;
    for (int i = 1; i < argc; ++i)
        needsGui = needsGui || QByteArrayView(argv[i]) == "--png";
    if (needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (needsGui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return RunCli(args, stdout, stderr);
}
