// Times a Top-100 report over a Usage table of N users: bench_report N
#include "reports/TopReport.h"
#include "store/StatsDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int users = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvana.mdb"));
    QString error;
    if (!StatsDb::create(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        auto db = StatsDb::open(path, &error);
        QSqlQuery q(db->database());
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral(
            "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < users; ++i) {
            q.bindValue(0, QStringLiteral("user%1@koru-mail.example").arg(i));
            q.bindValue(1, (i * 7919) % 100003);
            q.bindValue(2, (i * 104729) % 99991);
            q.bindValue(3, i % 97);
            q.bindValue(4, i % 89);
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<TopRow> rows;
    const ReportKind& kind = ReportKinds()[2];
    if (!LoadTopRows(path, kind.field, &rows, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString text = BuildReportText(kind.heading, rows);
    std::printf("%.3f\n", timer.elapsed() / 1000.0);
    return text.isEmpty() ? 1 : 0;
}
