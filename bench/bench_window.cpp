// Times a run started from the process window, as a user would start it:
//   bench_window LOG DB [--stay]
#include "ground/Fonts.h"
#include "ground/QtWindowPort.h"
#include "logproc/ProcessWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Fonts::applyProgramFont();
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window LOG DB\n");
        return 2;
    }
    // The window opens "Corvana.mdb" in the current folder, as the program does.
    const QFileInfo db(QString::fromLocal8Bit(argv[2]));
    QDir::setCurrent(db.absolutePath());
    SharedGlobals globals;
    globals.LogFileName = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QtWindowPort port;
    ProcessWindow window(port, globals, &QDateTime::currentDateTime);
    window.show();
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton*>(QStringLiteral("cmdStartProcessing"))->click();
    std::printf("%.3f\n", timer.elapsed() / 1000.0);
    std::fflush(stdout);
    // --stay keeps the finished window open, to look at it.
    if (argc > 3 && QByteArrayView(argv[3]) == "--stay")
        return app.exec();
    return 0;
}
