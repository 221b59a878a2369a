#include "cli/ChartModule.h"
#include "cli/CliApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// The toolkit's own warnings (a failed seek, a font or image plug-in's complaint) would land
// between the program's one-line errors; the errors already say what went wrong.
void keepToolkitMessagesOffStderr(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "corvana-cli: %s\n", qPrintable(text));
        std::abort();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    qInstallMessageHandler(&keepToolkitMessagesOffStderr);
    // A closed pipe is a failed write like any other: reported, with exit status 1.
    std::signal(SIGPIPE, SIG_IGN);

    // A GUI application object only for drawing the chart to PNG; it needs no display.
    bool needsGui = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        needsGui = needsGui || arg == "--png" || arg.startsWith("--png=");
    }
    if (needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing without a desktop session: give Qt a private runtime folder rather than a warning.
    if (needsGui && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/corvana-runtime-" + QByteArray::number(getuid());
        if (QDir().mkpath(QString::fromLocal8Bit(runtime)))
            QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    std::unique_ptr<QCoreApplication> app;
    if (needsGui) {
        QString error;
        const auto make = reinterpret_cast<ChartModule::MakeApplication>(
            ChartModule::resolve(ChartModule::kMakeApplication, &error));
        if (!make) {
            std::fprintf(stderr, "corvana-cli: %s\n", qPrintable(error));
            return 1;
        }
        app.reset(make(&argc, argv));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return RunCli(args, stdout, stderr);
}
