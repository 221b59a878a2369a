// Times a Top-100 report over a Usage table of N users: bench_report N
#include "UsersDb.h"
#include "reports/TopReport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // N defaults to 1,000,000; atoi returns 0 for a non-number.
    const int users = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvana.mdb"));
    QString error;
    if (!MakeUsersDb(path, users, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Only loading the rows and building the text are timed, not making the database.
    QElapsedTimer timer;
    timer.start();
    std::vector<TopRow> rows;
    // The third report kind supplies the field to rank and the heading.
    const ReportKind& kind = ReportKinds()[2];
    if (!LoadTopRows(path, kind.field, &rows, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString text = BuildReportText(kind.heading, rows);
    std::printf("%.3f\n", timer.elapsed() / 1000.0);
    // An empty report text makes the exit status 1.
    return text.isEmpty() ? 1 : 0;
}
