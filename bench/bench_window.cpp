// Times a run started from the process window, as a user would start it, and the longest time
// the window went without handling events:
//   bench_window LOG DB [--stay]
// prints "SECONDS LONGEST_GAP_MS".
#include "ground/Fonts.h"
#include "ground/ui/QtWindowPort.h"
#include "logproc/ui/ProcessWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Fonts::applyProgramFont();
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window LOG DB [--stay]\n");
        return 2;
    }
    // Both paths are made whole before the window's folder becomes the current one, so a path
    // relative to where the benchmark started still names the same file.
    const QString log = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QFileInfo db(QString::fromLocal8Bit(argv[2]));
    // The window opens "Corvana.mdb" in the current folder, as the program does.
    QDir::setCurrent(db.absolutePath());
    SharedGlobals globals;
    globals.LogFileName = log;
    QtWindowPort port;
    ProcessWindow window(port, globals, &QDateTime::currentDateTime);
    window.show();

    // A timer that wants to fire every millisecond measures how long the event loop was away.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    tick.start();
    window.findChild<QPushButton*>(QStringLiteral("cmdStartProcessing"))->click();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    std::printf("%.3f %lld\n", timer.elapsed() / 1000.0, static_cast<long long>(longestGap));
    std::fflush(stdout);
    // --stay keeps the finished window open, to look at it.
    if (argc > 3 && QByteArrayView(argv[3]) == "--stay")
        return app.exec();
    return 0;
}
