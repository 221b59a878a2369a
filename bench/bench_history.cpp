// What keeping every month costs, each figure against its own baseline in the same run:
//   bench_history run LOG DIR      a run over LOG with the history and without, best of three
//                                  each, alternately: "with_s without_s ratio"
//   bench_history queries DIR [N]  N addresses (default 1,000,000) of about 25 bytes over 24
//                                  months, made once in DIR: bytes per (address, month) row,
//                                  indexes and the address table included; a month's Top-100;
//                                  one address's months; the four lists by domain, one at a
//                                  time and from one reading
#include "logproc/ProcessingRun.h"
#include "reports/MonthList.h"
#include "store/MonthTopTable.h"
#include "store/StatsDb.h"
#include "store/WriteTransaction.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Times one whole processing run over log into a freshly created database, in seconds, with month
// history kept or not; any failure aborts through qFatal.
double timedRun(const QString& log, const QString& db, bool keepHistory) {
    // Removing the file first makes every run start from an empty database rather than adding to
    // the last one.
    QFile::remove(db);
    QString error;
    if (!StatsDb::create(db, &error))
        qFatal("%s", qPrintable(error));
    QElapsedTimer timer;
    timer.start();
    ProcessingRun run({log}, db, &QDateTime::currentDateTime, false);
    run.setKeepHistory(keepHistory);
    if (!run.start(&error) || !run.finish(&error))
        qFatal("%s", qPrintable(error));
    return timer.nsecsElapsed() / 1e9;
}

// Alternates runs without and with history, three of each, and keeps the best of each, so load
// that drifts during the benchmark touches both sides alike; for example, 2.4 s with and 2.0 s
// without print a ratio of 1.200.
int compareRuns(const QString& log, const QString& dir) {
    const QString db = QDir(dir).filePath(QStringLiteral("history-run.mdb"));
    // 1e9 seconds is above any real time, so the first run always replaces it.
    double with = 1e9, without = 1e9;
    for (int i = 0; i < 3; ++i) {
        without = std::min(without, timedRun(log, db, false));
        with = std::min(with, timedRun(log, db, true));
    }
    QFile::remove(db);
    std::printf("%.3f %.3f %.3f\n", with, without, with / without);
    return 0;
}

// Runs one or more semicolon-separated statements through sqlite3_exec; on failure it prints the
// returned message, or "failed" when none came back, and frees it.
bool exec(sqlite3* handle, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", message ? message : "failed");
    sqlite3_free(message);
    return false;
}

// Usage and the history of n addresses in 10,000 domains, made straight in SQL, in order.
bool makeDb(const QString& path, qint64 n, qint64* usageBytes) {
    QString error;
    if (!StatsDb::create(path, &error))
        return false;
    sqlite3* handle = nullptr;
    // The SQLite C API is used directly here, not StatsDb, to run the bulk inserts as plain
    // scripts.
    sqlite3_open(QFile::encodeName(path).constData(), &handle);
    const QByteArray count = QByteArray::number(n);
    const bool usage =
        exec(handle,
             ("BEGIN; WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < " +
              count +
              ") INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut)"
              " SELECT printf('user%07d@d%04d.example', n, n % 10000), (n * 7919) % 100003,"
              " (n * 104729) % 100019, n % 101, n % 103 FROM i ORDER BY 1; COMMIT")
                 .constData());
    // Closing before measuring makes the size on disk that of the Usage table alone, the baseline
    // later subtracted to get the history's cost per row.
    sqlite3_close(handle);
    *usageBytes = QFileInfo(path).size();
    sqlite3_open(QFile::encodeName(path).constData(), &handle);
    // Runs only when Usage was filled. Month k becomes YYYYMM: k = 0 gives 202501, k = 11 gives
    // 202512, k = 12 gives 202601, k = 23 gives 202612; every address gets one UsageMonth row per
    // month, and TrafficMonth holds each month's sums.
    const bool history =
        usage &&
        exec(handle,
             "BEGIN; INSERT INTO HistoryAddress (IdKey, ID) SELECT CAST(lower(ID) AS BLOB), ID"
             " FROM Usage ORDER BY lower(ID);"
             " WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 23)"
             " INSERT INTO UsageMonth (Month, AddressNo, InCount, OutCount)"
             " SELECT (2025 + k / 12) * 100 + k % 12 + 1, AddressNo,"
             " (AddressNo * 7919 + k * 31) % 1009, (AddressNo * 104729 + k) % 997"
             " FROM m, HistoryAddress ORDER BY 1, 2;"
             " INSERT INTO TrafficMonth SELECT Month, sum(InCount), sum(OutCount) FROM UsageMonth"
             " GROUP BY Month; COMMIT");
    sqlite3_close(handle);
    // Each month's lists, as the runs that wrote the months would have left them.
    std::unique_ptr<StatsDb> db = history ? StatsDb::open(path, &error) : nullptr;
    if (!db)
        return false;
    WriteTransaction transaction(*db);
    // Ranking and commit must both succeed; the first failing step's error is printed and makeDb
    // returns false.
    if (!transaction.begin(&error) || !MonthTopTable(*db).rankChangedMonths(&error) ||
        !transaction.commit(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Calls f the given number of times and returns its fastest wall time in seconds.
template <class F>
double bestOf(int times, F&& f) {
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

int queries(const QString& dir, qint64 n) {
    // For N = 1000 the files are history1000.mdb and history1000.mdb.usage-bytes; the second is
    // written only after makeDb succeeds, holds the Usage-only size, and lets later calls with the
    // same N reuse the database.
    const QString db = QDir(dir).filePath(QStringLiteral("history%1.mdb").arg(n));
    const QString sizes = db + QStringLiteral(".usage-bytes");
    if (!QFile::exists(sizes)) {
        QFile::remove(db);
        qint64 usageBytes = 0;
        if (!makeDb(db, n, &usageBytes))
            return 1;
        QFile f(sizes);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(usageBytes));
    }
    QFile f(sizes);
    f.open(QIODevice::ReadOnly);
    const qint64 usageBytes = f.readAll().toLongLong();
    // Bytes per address-month row: a 100,000,000-byte file over a 40,000,000-byte baseline with N
    // = 1,000,000 gives 60,000,000 / 24,000,000 = 2.5.
    const double perRow = double(QFileInfo(db).size() - usageBytes) / double(n * 24);

    QString error;
    std::vector<TopRow> rows;
    ListRequest month;
    month.kind = FindReportByCliName(QStringLiteral("total-in"));
    // 202603 is k = 14 of the made months; the list must come back with exactly 100 rows.
    month.months = {202603, 202603};
    const double top = bestOf(3, [&] {
        if (!LoadList(db, month, &rows, &error) || rows.size() != 100)
            qFatal("month list: %s", qPrintable(error));
    });
    std::vector<MonthTotals> months;
    // n = 500000 gives this address (500000 % 10000 = 0 makes d0000), so it exists only when N is
    // at least 500,000, and it must have all 24 months.
    const double one = bestOf(5, [&] {
        if (!LoadAddressMonths(db, QStringLiteral("user0500000@d0000.example"), &months, &error) ||
            months.size() != 24)
            qFatal("address months: %s", qPrintable(error));
    });
    const double domains = bestOf(2, [&] {
        for (const ReportKind& kind : ReportKinds()) {
            ListRequest byDomain;
            byDomain.kind = &kind;
            byDomain.byDomain = true;
            if (!LoadList(db, byDomain, &rows, &error) || rows.empty())
                qFatal("domain list: %s", qPrintable(error));
        }
    });
    // The same four as the report page makes them, from one reading of the address table.
    const double together = bestOf(2, [&] {
        std::unique_ptr<StatsDb> handle = StatsDb::open(db, &error);
        std::vector<const ReportKind*> kinds;
        for (const ReportKind& kind : ReportKinds())
            kinds.push_back(&kind);
        std::vector<std::vector<TopRow>> lists;
        // kReportRows rows per list; opening the handle happens inside the timed lambda, so it
        // counts in the figure.
        if (!handle || !LoadUsageLists(*handle, kinds, kReportRows, nullptr, &lists, &error))
            qFatal("domain lists: %s", qPrintable(error));
    });
    std::printf("%.1f %.3f %.4f %.3f %.3f\n", perRow, top, one, domains, together);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("run"))
        return compareRuns(args[2], args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("queries"))
        return queries(args[2], args.size() > 3 ? args[3].toLongLong() : 1000000);
    std::fprintf(stderr, "usage: bench_history run LOG DIR | queries DIR [N]\n");
    return 2;
}
