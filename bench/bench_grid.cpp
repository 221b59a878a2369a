// Times the edit window's Usage grid on a large table: opening it, and scrolling it to the
// middle and to the end, with the memory it takes.
//   bench_grid make DIR USERS   makes DIR/Corvana.mdb with USERS rows (kept when it is there)
//   bench_grid open DIR [PNG]   opens the grid on DIR/Corvana.mdb (and saves a picture of the
//                               window scrolled to the middle)
// "open" prints: open_s open_cpu_s middle_s end_s rss_before_mb rss_after_mb peak_mb
#include "UsersDb.h"
#include "ground/Fonts.h"
#include "ground/modShared.h"
#include "ground/ui/QtWindowPort.h"
#include "maintenance/StatsTableModel.h"
#include "maintenance/ui/EditWindow.h"
#include "store/SessionDatabase.h"
#include "store/StatsDb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM"), in MB.
double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int make(const QString& dir, qint64 users) {
    const QString path = QDir(dir).filePath(modShared::kStatsDbName);
    if (QFile::exists(path))
        return 0;
    QDir().mkpath(dir);
    QString error;
    if (!MakeUsersDb(path, users, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Shows the window and paints the grid at once, as the first frame on screen does.
void paint(QTableView* view) {
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

int open(const QString& dir, const QString& picture) {
    QtWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    {
        // Fonts, style and the SQL driver loaded first, on an empty table, so the figures are
        // the grid's own.
        QTemporaryDir empty;
        QString error;
        StatsDb::create(QDir(empty.path()).filePath(modShared::kStatsDbName), &error);
        SessionDatabase warmDb(empty.path(), QDir(empty.path()).filePath(modShared::kStatsDbName));
        EditWindow warm(port, globals, warmDb);
        warm.show();
        paint(warm.usageGrid()->view());
    }
    const double rssBefore = statusMb("VmRSS");
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    SessionDatabase database(dir, QDir(dir).filePath(modShared::kStatsDbName));
    EditWindow window(port, globals, database);
    window.show();
    QTableView* view = window.usageGrid()->view();
    paint(view);
    const double openSeconds = timer.elapsed() / 1000.0;
    const double openCpu = cpuSeconds() - cpuBefore;
    if (!window.usageModel() || window.usageModel()->rowCount() == 0) {
        std::fprintf(stderr, "no rows in %s\n", qPrintable(dir));
        return 1;
    }

    timer.restart();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    paint(view);
    const double middleSeconds = timer.elapsed() / 1000.0;
    if (!picture.isEmpty())
        window.grab().save(picture);
    timer.restart();
    view->scrollToBottom();
    paint(view);
    const double endSeconds = timer.elapsed() / 1000.0;
    std::printf("%.3f %.3f %.3f %.3f %.1f %.1f %.1f\n", openSeconds, openCpu, middleSeconds,
                endSeconds, rssBefore, statusMb("VmRSS"), statusMb("VmHWM"));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Fonts::applyProgramFont();
    const QByteArrayView command = argc > 2 ? QByteArrayView(argv[1]) : QByteArrayView();
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (command == "make" && argc > 3)
        return make(dir, QByteArray(argv[3]).toLongLong());
    if (command == "open")
        return open(dir, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    std::fprintf(stderr, "usage: bench_grid make DIR USERS | bench_grid open DIR [PNG]\n");
    return 2;
}
