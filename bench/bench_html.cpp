// Times the report page as the nightly job writes it, the program's start included:
//   bench_html CORVANA_CLI USERS     over a made database of USERS addresses
//   bench_html CORVANA_CLI --db FILE over an existing database
// Prints the best of five runs in seconds, wall clock and CPU (the machine's load shows in the
// first only), and the page's size in bytes.
#include "UsersDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

// CPU seconds of the children that have ended so far.
double childrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_html CORVANA_CLI USERS | CORVANA_CLI --db FILE\n");
        return 2;
    }
    QTemporaryDir dir;
    QString db = args.size() > 3 && args[2] == QLatin1String("--db") ? args[3] : QString();
    if (db.isEmpty()) {
        db = dir.filePath(QStringLiteral("Corvana.mdb"));
        QString error;
        if (!MakeUsersDb(db, args[2].toLongLong(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const QString page = dir.filePath(QStringLiteral("index.html"));
    double best = 1e9;
    double bestCpu = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double cpu = childrenCpu();
        QElapsedTimer timer;
        timer.start();
        if (QProcess::execute(args[1], {QStringLiteral("--db"), db, QStringLiteral("html"),
                                        QStringLiteral("-o"), page}) != 0)
            return 1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        bestCpu = std::min(bestCpu, childrenCpu() - cpu);
    }
    std::printf("%.3f %.3f %lld\n", best, bestCpu, static_cast<long long>(QFileInfo(page).size()));
    return 0;
}
