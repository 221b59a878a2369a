// Every month kept: each month's history is what a run over that month's lines alone leaves,
// however the lines come (across a year end, out of order, in several logs or runs, in halves),
// and the lists and histories asked of it add up.
#include "logproc/ProcessingRun.h"
#include "reports/MonthList.h"
#include "store/CountsReset.h"
#include "store/HistoryTable.h"
#include "store/HistoryWriter.h"
#include "store/Schema.h"
#include "store/WriteTransaction.h"
#include "support/LogRuns.h"
#include "support/TestDb.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <map>

namespace {

const QDateTime kNow(QDate(2026, 2, 20), QTime(12, 0, 0));

QByteArray received(const char* date, const QByteArray& to) {
    return "[I] " + QByteArray(date) +
           " 08:00:00 SMTP Server: New mail posted to POP3 folder. To: " + to + ", From: r@x\n";
}

QByteArray sent(const char* date, const QByteArray& from) {
    return "[I] " + QByteArray(date) + " 09:00:00 SMTP Client: Sent To: r@x, From: " + from + "\n";
}

// Lines of Mar 2025 (read in Feb 2026, so last year's), Nov and Dec 2025, Jan and Feb 2026;
// some December lines come after January's, and spellings differ between months.
QList<QByteArray> yearEndLines() {
    QList<QByteArray> lines;
    const char* dates[] = {"Mar 30", "Nov 03", "Nov 28", "Dec 01", "Dec 31", "Jan 01",
                           "Dec 31", "Jan 15", "Feb 02", "Jan 31", "Feb 19", "Feb 19"};
    for (int i = 0; i < 360; ++i) {
        const char* date = dates[(i / 30) % 12];
        const QByteArray who = (i % 3 == 0 ? "Ann.Lee@Koru.example" : "ann.lee@koru.example");
        const QByteArray other =
            "u" + QByteArray::number(i % 7) + "@" + (i % 2 ? "koru.example" : "Shop.example");
        lines << received(date, who) << received(date, other) << sent(date, other);
        if (i % 10 == 0)
            lines << received(date, "postmaster") << sent(date, "a@b@koru.EXAMPLE");
        lines << "[W] " + QByteArray(date) + " 10:00:00 POP3 Server: noise\n";
    }
    return lines;
}

QByteArray join(const QList<QByteArray>& lines, qsizetype from, qsizetype to) {
    return LogRuns::join(lines, from, to);
}

QByteArray linesOfMonth(const QList<QByteArray>& lines, const QByteArray& month) {
    QByteArray out;
    for (const QByteArray& line : lines) {
        if (line.mid(4, 3) == month)
            out += line;
    }
    return out;
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void eachMonthEqualsARunOverItsLines_data();
    void eachMonthEqualsARunOverItsLines();
    void rangeIsTheSumOfItsMonths();
    void domainListsAddUpTheirAddresses_data();
    void domainListsAddUpTheirAddresses();
    void addressAndDomainMonths();
    void latestTwelveMonthsEqualTrafficRows();
    void asOfPlacesAnArchivedLog();
    void archivedLogLeavesTheNewerMonthRows_data();
    void archivedLogLeavesTheNewerMonthRows();
    void archiveFillsOnlyTheMonthsNotSeenLater();
    void archivesAndLiveRunsKeepTheLatestOccurrence_data();
    void archivesAndLiveRunsKeepTheLatestOccurrence();
    void asOfAfterTodayIsRefused();
    void historyPastTheLargestCountIsRefused_data();
    void historyPastTheLargestCountIsRefused();
    void restartWipesTheHistory();
    void keptMonthListsEqualTheirRows_data();
    void keptMonthListsEqualTheirRows();
    void monthsOfAnOlderFileAreRankedByItsNextRun();
    void olderFileReadAsItStandsHasNoMonthsYet();
    void busyFileIsNotTakenForOneWithoutHistory();
    void archiveGoingOnInAMonthTheHistoryLacks();
    void monthRowsWrittenInLotsEqualOneLot();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void write(const QString& name, const QByteArray& bytes);
    // Runs over the logs into db (made when missing); fails the test on error.
    void run(const QString& db, const QStringList& logs, bool incremental = false,
             qint64 splitSize = ProcessingRun::kDefaultSplitSize, QDate asOf = {});
    ListRequest request(const char* kind, MonthSpan months, bool byDomain) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistory::init() {
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestHistory::write(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void TestHistory::run(const QString& db, const QStringList& logs, bool incremental,
                      qint64 splitSize, QDate asOf) {
    if (!QFile::exists(path(db)))
        TestDb::create(path(db));
    QStringList paths;
    for (const QString& log : logs)
        paths << path(log);
    ProcessingRun run(
        paths, path(db), [] { return kNow; }, incremental);
    run.setSplitSize(splitSize);
    run.setAsOf(asOf);
    QString error;
    QVERIFY2(run.start(&error) && run.finish(&error), qPrintable(error));
}

ListRequest TestHistory::request(const char* kind, MonthSpan months, bool byDomain) const {
    ListRequest r;
    r.kind = FindReportByCliName(QString::fromLatin1(kind));
    r.months = months;
    r.byDomain = byDomain;
    r.limit = -1;
    return r;
}

void TestHistory::eachMonthEqualsARunOverItsLines_data() {
    QTest::addColumn<QList<int>>("cuts");   // where the log is cut into logs or runs
    QTest::addColumn<bool>("incremental");  // one log growing over runs, or several logs
    QTest::addColumn<qint64>("splitSize");
    const qint64 whole = ProcessingRun::kDefaultSplitSize;
    QTest::newRow("one log") << QList<int>{} << false << whole;
    QTest::newRow("three logs in one run") << QList<int>{400, 900} << false << whole;
    QTest::newRow("one log in halves") << QList<int>{} << false << qint64(4096);
    QTest::newRow("three logs, each in halves") << QList<int>{555, 1001} << false << qint64(4096);
    QTest::newRow("a growing log, three runs") << QList<int>{300, 1100} << true << whole;
}

void TestHistory::eachMonthEqualsARunOverItsLines() {
    QFETCH(QList<int>, cuts);
    QFETCH(bool, incremental);
    QFETCH(qint64, splitSize);
    const QList<QByteArray> lines = yearEndLines();
    cuts << int(lines.size());
    QStringList logs;
    for (int i = 0, from = 0; i < cuts.size(); from = cuts[i++]) {
        const QString name =
            incremental ? QStringLiteral("mail.log") : QStringLiteral("part%1.log").arg(i);
        write(name, join(lines, incremental ? 0 : from, cuts[i]));
        if (incremental)
            run(QStringLiteral("all.mdb"), {name}, true, splitSize);
        else
            logs << name;
    }
    if (!incremental)
        run(QStringLiteral("all.mdb"), logs, false, splitSize);

    const std::map<QByteArray, int> months = {
        {"Mar", 202503}, {"Nov", 202511}, {"Dec", 202512}, {"Jan", 202601}, {"Feb", 202602}};
    int rows = 0;
    for (const auto& [name, month] : months) {
        const QString db = QStringLiteral("%1.mdb").arg(month);
        write(QStringLiteral("month.log"), linesOfMonth(lines, name));
        run(db, {QStringLiteral("month.log")});
        const QStringList alone = TestDb::history(path(db));
        QVERIFY(alone.size() > 1);
        QVERIFY(alone.last().startsWith(QStringLiteral("month %1 ").arg(month)));
        QCOMPARE(TestDb::history(path(QStringLiteral("all.mdb")), month), alone);
        rows += int(alone.size());
    }
    QCOMPARE(TestDb::history(path(QStringLiteral("all.mdb"))).size(), rows);
}

void TestHistory::rangeIsTheSumOfItsMonths() {
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, yearEndLines().size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    for (const char* kind : {"total-in", "total-out"}) {
        for (const bool byDomain : {false, true}) {
            std::map<QString, double> sums;
            for (int month : {202511, 202512, 202601}) {
                std::vector<TopRow> rows;
                QString error;
                QVERIFY2(LoadList(db, request(kind, {month, month}, byDomain), &rows, &error),
                         qPrintable(error));
                for (const TopRow& row : rows)
                    sums[row.id.toLower()] += row.value;
            }
            std::vector<TopRow> range;
            QString error;
            QVERIFY(LoadList(db, request(kind, {202511, 202601}, byDomain), &range, &error));
            QCOMPARE(range.size(), sums.size());
            for (size_t i = 0; i < range.size(); ++i) {
                QCOMPARE(range[i].value, sums[range[i].id.toLower()]);
                if (i > 0)  // most first, ties by name
                    QVERIFY(range[i - 1].value > range[i].value ||
                            range[i - 1].id.toLower() < range[i].id.toLower());
            }
        }
    }
}

void TestHistory::domainListsAddUpTheirAddresses_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("months");
    for (const char* kind : {"latest-in", "latest-out", "total-in", "total-out"})
        QTest::newRow(kind) << QString::fromLatin1(kind) << false;
    QTest::newRow("total-in, months") << QStringLiteral("total-in") << true;
    QTest::newRow("total-out, months") << QStringLiteral("total-out") << true;
}

void TestHistory::domainListsAddUpTheirAddresses() {
    QFETCH(QString, kind);
    QFETCH(bool, months);
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, yearEndLines().size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    const MonthSpan span = months ? MonthSpan{202503, 202602} : MonthSpan{};
    const QByteArray name = kind.toLatin1();
    std::vector<TopRow> addresses, domains;
    QString error;
    QVERIFY(LoadList(db, request(name.constData(), span, false), &addresses, &error));
    QVERIFY(LoadList(db, request(name.constData(), span, true), &domains, &error));
    std::map<QString, double> expected;
    for (const TopRow& row : addresses) {
        const qsizetype at = row.id.lastIndexOf(QLatin1Char('@'));
        expected[(at < 0 ? row.id : row.id.mid(at + 1)).toLower()] += row.value;
    }
    // Every list names a domain alike, in lower case, whichever spelling it met first.
    std::map<QString, double> got;
    for (const TopRow& row : domains) {
        QCOMPARE(row.id, row.id.toLower());
        got[row.id] = row.value;
    }
    QCOMPARE(got, expected);
    // "postmaster" is its own domain; "a@b@koru.EXAMPLE" counts for koru.example.
    QVERIFY(got.count(QStringLiteral("postmaster")) || kind.endsWith(QLatin1String("out")));
    QVERIFY(got.count(QStringLiteral("koru.example")));
    QCOMPARE(domains.size(), size_t(kind.endsWith(QLatin1String("out")) ? 2 : 3));
}

void TestHistory::addressAndDomainMonths() {
    const QList<QByteArray> lines = {received("Nov 01", "Ann@Koru.example"),
                                     received("Jan 02", "ann@koru.example"),
                                     sent("Jan 03", "ANN@koru.example"),
                                     received("Jan 04", "bo@koru.EXAMPLE"),
                                     received("Jan 05", "bo@koru.example.org"),
                                     received("Jan 06", "@koru.example"),
                                     received("Jan 07", "@"),
                                     received("Jan 08", "x@")};
    write(QStringLiteral("mail.log"), join(lines, 0, lines.size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    std::vector<MonthTotals> months;
    QString error;
    QVERIFY(LoadAddressMonths(db, QStringLiteral("aNN@KORU.example"), &months, &error));
    // December has no line: it is there with nothing in it.
    QCOMPARE(months.size(), size_t(3));
    QCOMPARE(months[0].month, 202511);
    QCOMPARE(months[1].month, 202512);
    QCOMPARE(months[1].in + months[1].out, int64_t(0));
    QCOMPARE(months[2].in, int64_t(1));
    QCOMPARE(months[2].out, int64_t(1));
    QVERIFY(LoadDomainMonths(db, QStringLiteral("KORU.example"), &months, &error));
    QCOMPARE(months.size(), size_t(3));
    QCOMPARE(months[2].in, int64_t(3));  // ann, bo and "@koru.example", not bo@koru.example.org
    // The empty domain: the addresses that end in "@", whatever stands before it.
    QVERIFY(LoadDomainMonths(db, QString(), &months, &error));
    QCOMPARE(months.size(), size_t(1));
    QCOMPARE(months[0].in, int64_t(2));
    QVERIFY(LoadDomainMonths(db, QStringLiteral("nobody.example"), &months, &error));
    QVERIFY(months.empty());
    QVERIFY(LoadDomainMonths(db, QStringLiteral("x@koru.example"), &months, &error));
    QVERIFY(months.empty());
}

void TestHistory::latestTwelveMonthsEqualTrafficRows() {
    // Twelve months in order, Mar 2025 to Feb 2026, counted in two runs; Traffic's rows were
    // written only by the runs.
    static const char* const names[] = {"Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec", "Jan", "Feb"};
    QList<QByteArray> lines;
    for (int m = 0; m < 12; ++m) {
        const QByteArray date = QByteArray(names[m]) + " 10";
        for (int i = 0; i <= m; ++i) {
            lines << received(date.constData(), "u" + QByteArray::number(i) + "@k")
                  << sent(date.constData(), "s@k");
        }
    }
    write(QStringLiteral("a.log"), join(lines, 0, 40));
    write(QStringLiteral("b.log"), join(lines, 40, lines.size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("a.log")});
    run(QStringLiteral("all.mdb"), {QStringLiteral("b.log")});
    const QStringList history = TestDb::history(path(QStringLiteral("all.mdb")));
    int checked = 0;
    for (const TrafficRow& row : TestDb::traffic(path(QStringLiteral("all.mdb")))) {
        if (row.rowNo > 12)
            continue;
        const int month = (row.rowNo > 2 ? 2025 : 2026) * 100 + row.rowNo;
        QVERIFY2(
            history.contains(
                QStringLiteral("month %1 %2 %3").arg(month).arg(row.inCount).arg(row.outCount)),
            qPrintable(row.monthName));
        ++checked;
    }
    QCOMPARE(checked, 12);
}

void TestHistory::asOfPlacesAnArchivedLog() {
    // The same lines read on two dates: their years follow the date, never into its future.
    write(QStringLiteral("old.log"),
          received("Dec 31", "a@k") + received("Jan 01", "a@k") + received("Jun 01", "a@k"));
    run(QStringLiteral("now.mdb"), {QStringLiteral("old.log")});
    run(QStringLiteral("then.mdb"), {QStringLiteral("old.log")}, false,
        ProcessingRun::kDefaultSplitSize, QDate(2024, 1, 10));
    QCOMPARE(TestDb::history(path(QStringLiteral("now.mdb"))),
             (QStringList{"202506 a@k 1 0", "202512 a@k 1 0", "202601 a@k 1 0", "month 202506 1 0",
                          "month 202512 1 0", "month 202601 1 0"}));
    QCOMPARE(TestDb::history(path(QStringLiteral("then.mdb"))),
             (QStringList{"202306 a@k 1 0", "202312 a@k 1 0", "202401 a@k 1 0", "month 202306 1 0",
                          "month 202312 1 0", "month 202401 1 0"}));
}

void TestHistory::archivedLogLeavesTheNewerMonthRows_data() {
    QTest::addColumn<bool>("archiveFirst");
    QTest::newRow("archive after the live log") << false;
    QTest::newRow("archive before the live log") << true;
}

// A month row holds the latest occurrence of its month: a year-old archive counted with
// --as-of, before or after the live log, ends with the rows the live log alone gives.
void TestHistory::archivedLogLeavesTheNewerMonthRows() {
    QFETCH(bool, archiveFirst);
    static const char* const dates[] = {"Mar 10", "Apr 10", "May 10", "Jun 10", "Jul 10", "Aug 10",
                                        "Sep 10", "Oct 10", "Nov 10", "Dec 10", "Jan 10", "Feb 10"};
    QByteArray live, archive;
    for (int m = 0; m < 12; ++m) {
        for (int i = 0; i <= m; ++i)
            live += received(dates[m], "u" + QByteArray::number(i) + "@k");
        for (int i = 0; i < 3; ++i)
            archive += received(dates[m], "old@k") + sent(dates[m], "old@k");
    }
    write(QStringLiteral("live.log"), live);
    write(QStringLiteral("archive.log"), archive);
    const QDate yearBefore = kNow.date().addYears(-1);
    run(QStringLiteral("live.mdb"), {QStringLiteral("live.log")});
    if (archiveFirst) {
        run(QStringLiteral("both.mdb"), {QStringLiteral("archive.log")}, false,
            ProcessingRun::kDefaultSplitSize, yearBefore);
        // The archive's month rows are stamped in the years of their counts, so the live
        // log's first month starts afresh; the totals row has the clock's time.
        for (const TrafficRow& row : TestDb::traffic(path(QStringLiteral("both.mdb")))) {
            if (row.rowNo <= 12)
                QCOMPARE(row.lastUpd.date().year(), row.rowNo > 2 ? 2024 : 2025);
            else
                QCOMPARE(row.lastUpd, kNow);
        }
    }
    run(QStringLiteral("both.mdb"), {QStringLiteral("live.log")});
    if (!archiveFirst) {
        run(QStringLiteral("both.mdb"), {QStringLiteral("archive.log")}, false,
            ProcessingRun::kDefaultSplitSize, yearBefore);
    }
    const std::vector<TrafficRow> expected = TestDb::traffic(path(QStringLiteral("live.mdb")));
    const std::vector<TrafficRow> got = TestDb::traffic(path(QStringLiteral("both.mdb")));
    QCOMPARE(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].inCount, expected[i].inCount);
        QCOMPARE(got[i].outCount, expected[i].outCount);
        QCOMPARE(got[i].lastUpd, expected[i].lastUpd);
    }
    // The history has both years.
    const QStringList history = TestDb::history(path(QStringLiteral("both.mdb")));
    QVERIFY(history.contains(QStringLiteral("month 202403 3 3")));
    QVERIFY(history.contains(QStringLiteral("month 202502 3 3")));
    QVERIFY(history.contains(QStringLiteral("month 202503 1 0")));
    QVERIFY(history.contains(QStringLiteral("month 202602 12 0")));
}

// An archive of Nov 2024 to Feb 2025 read after the live log of Jan and Feb 2026: November and
// December take the archive's counts, January and February keep the live ones, and the totals
// row stays the sum of the month rows.
void TestHistory::archiveFillsOnlyTheMonthsNotSeenLater() {
    write(QStringLiteral("live.log"),
          received("Jan 10", "a@k") + received("Feb 10", "a@k") + received("Feb 11", "a@k"));
    write(QStringLiteral("archive.log"), received("Nov 10", "b@k") + received("Dec 10", "b@k") +
                                             received("Dec 11", "b@k") + received("Dec 12", "b@k") +
                                             received("Jan 10", "b@k") + sent("Feb 10", "b@k"));
    run(QStringLiteral("all.mdb"), {QStringLiteral("live.log")});
    ProcessingRun archived(
        {path(QStringLiteral("archive.log"))}, path(QStringLiteral("all.mdb")), [] { return kNow; },
        false);
    archived.setAsOf(QDate(2025, 2, 28));
    QString error;
    QVERIFY2(archived.start(&error) && archived.finish(&error), qPrintable(error));
    const std::vector<TrafficRow> rows = TestDb::traffic(path(QStringLiteral("all.mdb")));
    QCOMPARE(rows.size(), size_t(13));
    // The run's last messages were of January and February 2025: its counters are the rows'.
    QCOMPARE(archived.summary().inTotal, rows[12].inCount);
    QCOMPARE(archived.summary().outTotal, rows[12].outCount);
    const double in[12] = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3};
    double sumIn = 0, sumOut = 0;
    for (int m = 0; m < 12; ++m) {
        QCOMPARE(rows[m].inCount, in[m]);
        QCOMPARE(rows[m].outCount, 0.0);
        sumIn += rows[m].inCount;
        sumOut += rows[m].outCount;
    }
    QCOMPARE(rows[10].lastUpd.date(), QDate(2024, 11, 30));
    QCOMPARE(rows[0].lastUpd, kNow);
    QCOMPARE(rows[12].lastUpd, kNow);
    QCOMPARE(rows[12].inCount, sumIn);
    QCOMPARE(rows[12].outCount, sumOut);
}

void TestHistory::archivesAndLiveRunsKeepTheLatestOccurrence_data() {
    QTest::addColumn<QList<QByteArray>>("firstLines");
    QTest::addColumn<QDateTime>("firstAt");
    QTest::addColumn<QDate>("firstAsOf");
    QTest::addColumn<QList<QByteArray>>("secondLines");
    QTest::addColumn<QDateTime>("secondAt");
    QTest::addColumn<QDate>("secondAsOf");
    const QDateTime dec14(QDate(2026, 12, 14), QTime(10, 0));
    const QDateTime jan3(QDate(2027, 1, 3), QTime(10, 0));
    const QDateTime jan5(QDate(2027, 1, 5), QTime(10, 0));
    const QDate live;
    QTest::newRow("archive of last November, then this November live")
        << QList<QByteArray>{received("Nov 10", "a@k"), received("Nov 11", "a@k"),
                             received("Nov 12", "a@k")}
        << dec14 << QDate(2026, 1, 31) << QList<QByteArray>{received("Nov 20", "b@k")} << dec14
        << live;
    QTest::newRow("December and January live, then an archive of the same December")
        << QList<QByteArray>{received("Dec 20", "a@k"), received("Dec 28", "a@k"),
                             received("Jan 02", "a@k")}
        << jan3 << live
        << QList<QByteArray>{received("Dec 01", "b@k"), received("Dec 05", "b@k"),
                             received("Dec 19", "b@k"), sent("Dec 19", "b@k")}
        << jan5 << QDate(2026, 12, 19);
    QTest::newRow("archive of December read in January, then the live log carries it on")
        << QList<QByteArray>{received("Dec 01", "a@k"), received("Dec 15", "a@k"),
                             received("Dec 30", "a@k")}
        << jan3 << QDate(2026, 12, 30)
        << QList<QByteArray>{received("Dec 31", "b@k"), received("Jan 01", "b@k"),
                             received("Jan 02", "b@k")}
        << jan3.addSecs(3600) << live;
    QTest::newRow("live log, then its rotated predecessor counted as an archive")
        << QList<QByteArray>{received("Dec 06", "a@k"), received("Dec 10", "a@k"),
                             received("Dec 14", "a@k")}
        << dec14 << live
        << QList<QByteArray>{received("Nov 20", "b@k"), received("Dec 01", "b@k"),
                             received("Dec 05", "b@k")}
        << dec14 << QDate(2026, 12, 5);
    QTest::newRow("an archive going back into a month it left, then the live log")
        << QList<QByteArray>{received("Mar 31", "a@k"), received("Mar 31", "a@k"),
                             received("Apr 01", "a@k"), received("Mar 31", "b@k"),
                             received("Apr 01", "b@k")}
        << dec14 << QDate(2026, 4, 2) << QList<QByteArray>{received("Dec 10", "c@k")} << dec14
        << live;
}

// Two runs, live or archived, in either order: every month row holds the latest occurrence of
// its month as the history has it, and the totals row is the sum of the month rows.
void TestHistory::archivesAndLiveRunsKeepTheLatestOccurrence() {
    QFETCH(QList<QByteArray>, firstLines);
    QFETCH(QDateTime, firstAt);
    QFETCH(QDate, firstAsOf);
    QFETCH(QList<QByteArray>, secondLines);
    QFETCH(QDateTime, secondAt);
    QFETCH(QDate, secondAsOf);
    const QString db = path(QStringLiteral("all.mdb"));
    TestDb::create(db);
    const auto runAt = [&](const QString& log, const QList<QByteArray>& lines, const QDateTime& at,
                           const QDate& asOf) {
        write(log, join(lines, 0, lines.size()));
        ProcessingRun run(
            {path(log)}, db, [at] { return at; }, false);
        run.setAsOf(asOf);
        QString error;
        QVERIFY2(run.start(&error) && run.finish(&error), qPrintable(error));
    };
    runAt(QStringLiteral("first.log"), firstLines, firstAt, firstAsOf);
    runAt(QStringLiteral("second.log"), secondLines, secondAt, secondAsOf);

    std::map<int, QStringList> latest;  // month of the year -> its latest "month M in out"
    for (const QString& row : TestDb::history(db)) {
        if (row.startsWith(QLatin1String("month ")))
            latest[row.section(QLatin1Char(' '), 1, 1).toInt() % 100] = row.split(QLatin1Char(' '));
    }
    const std::vector<TrafficRow> rows = TestDb::traffic(db);
    double sumIn = 0, sumOut = 0;
    for (int m = 1; m <= 12; ++m) {
        const TrafficRow& row = rows[size_t(m - 1)];
        const auto it = latest.find(m);
        QCOMPARE(row.inCount, it == latest.end() ? 0.0 : it->second[2].toDouble());
        QCOMPARE(row.outCount, it == latest.end() ? 0.0 : it->second[3].toDouble());
        sumIn += row.inCount;
        sumOut += row.outCount;
    }
    QCOMPARE(rows[12].inCount, sumIn);
    QCOMPARE(rows[12].outCount, sumOut);
}

void TestHistory::asOfAfterTodayIsRefused() {
    write(QStringLiteral("mail.log"), received("Jan 10", "a@k"));
    TestDb::create(path(QStringLiteral("all.mdb")));
    ProcessingRun run(
        {path(QStringLiteral("mail.log"))}, path(QStringLiteral("all.mdb")), [] { return kNow; },
        false);
    run.setAsOf(kNow.date().addDays(1));
    QString error;
    QVERIFY(!(run.start(&error) && run.finish(&error)));
    QVERIFY2(error.contains(QLatin1String("lies after today")), qPrintable(error));
    QVERIFY(TestDb::history(path(QStringLiteral("all.mdb"))).isEmpty());
    QVERIFY(TestDb::usage(path(QStringLiteral("all.mdb"))).empty());
}

void TestHistory::historyPastTheLargestCountIsRefused_data() {
    // A count of the kept history, set by hand two short of the largest count kept exactly.
    QTest::addColumn<QString>("table");
    QTest::newRow("an address's month") << QStringLiteral("UsageMonth");
    QTest::newRow("a month's totals") << QStringLiteral("TrafficMonth");
}

void TestHistory::historyPastTheLargestCountIsRefused() {
    QFETCH(QString, table);
    write(QStringLiteral("mail.log"),
          received("Jan 10", "a@k") + received("Jan 11", "a@k") + received("Jan 12", "a@k"));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    {
        auto db = TestDb::open(path(QStringLiteral("all.mdb")));
        QSqlQuery q(db->database());
        QVERIFY(q.exec(QStringLiteral("UPDATE %1 SET InCount = 9007199254740990").arg(table)));
    }
    const QByteArray before = TestDb::fileBytes(path(QStringLiteral("all.mdb")));
    ProcessingRun again(
        {path(QStringLiteral("mail.log"))}, path(QStringLiteral("all.mdb")), [] { return kNow; },
        false);
    QString error;
    QVERIFY(!(again.start(&error) && again.finish(&error)));
    QVERIFY2(error.contains(QLatin1String("past 9007199254740992")), qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path(QStringLiteral("all.mdb"))), before);
}

void TestHistory::restartWipesTheHistory() {
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, 100));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    QVERIFY(!TestDb::history(path(QStringLiteral("all.mdb"))).isEmpty());
    {
        auto db = TestDb::open(path(QStringLiteral("all.mdb")));
        QString error;
        QVERIFY2(ResetAllCounts(*db, kNow, &error), qPrintable(error));
        QSqlQuery q(db->database());
        QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM MonthTop) + "
                                      "(SELECT count(*) FROM MonthTopBasis)")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    QVERIFY(TestDb::history(path(QStringLiteral("all.mdb"))).isEmpty());
    // A run after it starts the addresses afresh, with the spelling it meets.
    write(QStringLiteral("b.log"), received("Feb 01", "NEW@k"));
    run(QStringLiteral("all.mdb"), {QStringLiteral("b.log")});
    QCOMPARE(TestDb::history(path(QStringLiteral("all.mdb"))),
             (QStringList{"202602 NEW@k 1 0", "month 202602 1 0"}));
}

// Each month's Top-100 lists are ranked by the run that writes the month; they must read as the
// month's rows rank, after every run that adds to the month, and the rows must win when the
// month's totals moved on without a ranking.
void TestHistory::keptMonthListsEqualTheirRows_data() {
    QTest::addColumn<qint64>("splitSize");
    QTest::newRow("each log read whole") << ProcessingRun::kDefaultSplitSize;
    // An address both halves meet has counts of one month in each.
    QTest::newRow("each log read in halves") << qint64(4096);
}

void TestHistory::keptMonthListsEqualTheirRows() {
    QFETCH(qint64, splitSize);
    const QList<QByteArray> lines = yearEndLines();
    const QString db = path(QStringLiteral("all.mdb"));
    const std::vector<int> months = {202503, 202511, 202512, 202601, 202602};
    const auto listsAgree = [&] {
        for (const int month : months) {
            for (const char* kind : {"total-in", "total-out"}) {
                std::vector<TopRow> all;
                QString error;
                QVERIFY2(LoadList(db, request(kind, {month, month}, false), &all, &error),
                         qPrintable(error));
                // A cut inside a run of ties, and the whole list.
                for (const int limit : {2, 100}) {
                    ListRequest kept = request(kind, {month, month}, false);
                    kept.limit = limit;
                    std::vector<TopRow> rows;
                    QVERIFY2(LoadList(db, kept, &rows, &error), qPrintable(error));
                    QCOMPARE(rows.size(), std::min(all.size(), size_t(limit)));
                    for (size_t i = 0; i < rows.size(); ++i) {
                        QCOMPARE(rows[i].id, all[i].id);
                        QCOMPARE(rows[i].value, all[i].value);
                    }
                }
            }
        }
    };
    for (const int cut : {400, 1100, int(lines.size())}) {
        write(QStringLiteral("mail.log"), join(lines, 0, cut));
        run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")}, true, splitSize);
        listsAgree();
    }
    auto handle = TestDb::open(db);
    QSqlQuery q(handle->database());
    QVERIFY(q.exec(QStringLiteral("SELECT count(DISTINCT Month) FROM MonthTop")) && q.next());
    QCOMPARE(q.value(0).toInt(), int(months.size()));
    // A month changed behind the lists' back: its rows rank it.
    QVERIFY(
        q.exec(QStringLiteral("UPDATE UsageMonth SET InCount = InCount + 1000 WHERE Month = "
                              "202512 AND AddressNo = (SELECT max(AddressNo) FROM "
                              "UsageMonth WHERE Month = 202512 AND InCount > 0)")));
    QVERIFY(q.exec(
        QStringLiteral("UPDATE TrafficMonth SET InCount = InCount + 1000 WHERE Month = 202512")));
    listsAgree();
    std::vector<TopRow> rows;
    QString error;
    QVERIFY(LoadList(db, request("total-in", {202512, 202512}, false), &rows, &error));
    QVERIFY(rows.front().value > 1000);
}

// A file whose history an earlier version wrote has no lists: its months are ranked from their
// rows until the next run ranks them all, the months it does not touch too.
void TestHistory::monthsOfAnOlderFileAreRankedByItsNextRun() {
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, yearEndLines().size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    const auto keptMonths = [&db] {
        auto handle = TestDb::open(db);
        QSqlQuery q(handle->database());
        return q.exec(QStringLiteral("SELECT count(DISTINCT Month) FROM MonthTop")) && q.next()
                   ? q.value(0).toInt()
                   : -1;
    };
    std::vector<TopRow> ranked;
    QString error;
    QVERIFY(LoadList(db, request("total-out", {202512, 202512}, false), &ranked, &error));
    {
        auto handle = TestDb::open(db);
        QSqlQuery q(handle->database());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE MonthTop")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE MonthTopBasis")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 3")));
    }
    QCOMPARE(keptMonths(), 0);
    std::vector<TopRow> rows;
    QVERIFY2(LoadList(db, request("total-out", {202512, 202512}, false), &rows, &error),
             qPrintable(error));
    QCOMPARE(rows.size(), ranked.size());
    write(QStringLiteral("b.log"), received("Feb 20", "late@k"));
    run(QStringLiteral("all.mdb"), {QStringLiteral("b.log")});
    QCOMPARE(keptMonths(), 5);
}

// A file from before the history that cannot be brought up to date when opened (another program
// is writing to it, or it is read-only) is read as it stands: its history is still empty, and
// the questions asked of it say so instead of failing on tables it lacks.
void TestHistory::olderFileReadAsItStandsHasNoMonthsYet() {
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, yearEndLines().size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    {
        auto handle = TestDb::open(db);
        QSqlQuery q(handle->database());
        for (const char* table :
             {"MonthTop", "MonthTopBasis", "UsageMonth", "TrafficMonth", "HistoryAddress"})
            QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 2")));
    }
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &writer), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QString error;
    auto stats = StatsDb::open(db, &error, LockWait(0));
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(Schema::version(stats->handle()), 2);
    const HistoryTable history(*stats);
    int first = -1, last = -1;
    QVERIFY2(history.monthSpan(&first, &last, &error), qPrintable(error));
    QCOMPARE(first, 0);
    QCOMPARE(last, 0);
    std::vector<MonthTotals> months{{202501, 1, 1}};
    QVERIFY2(history.monthsOfAddress("ann.lee@koru.example", &months, &error), qPrintable(error));
    QVERIFY(months.empty());
    months = {{202501, 1, 1}};
    QVERIFY2(history.monthsOfDomain("koru.example", &months, &error), qPrintable(error));
    QVERIFY(months.empty());
    for (const bool byDomain : {false, true}) {
        std::vector<TopRow> rows{{QStringLiteral("stale"), 1}};
        QVERIFY2(LoadList(*stats, request("total-in", {202512, 202601}, byDomain), &rows, &error),
                 qPrintable(error));
        QVERIFY(rows.empty());
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

// A file another program holds while it commits cannot even tell its version: that is no sign
// of a file from before the history, and the reads say the file is busy.
void TestHistory::busyFileIsNotTakenForOneWithoutHistory() {
    write(QStringLiteral("mail.log"), join(yearEndLines(), 0, yearEndLines().size()));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")});
    const QString db = path(QStringLiteral("all.mdb"));
    QString error;
    auto stats = StatsDb::open(db, &error, LockWait(0));
    QVERIFY2(stats, qPrintable(error));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int first = 0, last = 0;
    const bool read = HistoryTable(*stats).monthSpan(&first, &last, &error);
    std::vector<TopRow> rows;
    const bool listed =
        LoadList(*stats, request("total-in", {202512, 202512}, false), &rows, &error);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(!read);
    QVERIFY(!listed);
    QVERIFY2(error.contains(QLatin1String("lock")), qPrintable(error));
}

// An archive counted in two runs over a growing log, into a file whose history lacks the month
// the first run ended in (as one made before the history has it): the second run's return to
// that month carries the month on, as one run over the whole log does.
void TestHistory::archiveGoingOnInAMonthTheHistoryLacks() {
    const QByteArray start = received("Jan 30", "a@k") + received("Jan 31", "a@k");
    write(QStringLiteral("mail.log"), start);
    const QDate asOf(2026, 2, 10);
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")}, true,
        ProcessingRun::kDefaultSplitSize, asOf);
    {
        auto handle = TestDb::open(path(QStringLiteral("all.mdb")));
        QSqlQuery q(handle->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM TrafficMonth")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM UsageMonth")));
    }
    write(QStringLiteral("mail.log"), start + received("Feb 01", "b@k") +
                                          received("Jan 31", "c@k") + received("Feb 02", "b@k"));
    run(QStringLiteral("all.mdb"), {QStringLiteral("mail.log")}, true,
        ProcessingRun::kDefaultSplitSize, asOf);
    const std::vector<TrafficRow> rows = TestDb::traffic(path(QStringLiteral("all.mdb")));
    QCOMPARE(rows[0].inCount, 3.0);
    QCOMPARE(rows[1].inCount, 2.0);
    QCOMPARE(rows[12].inCount, 5.0);
}

// A run's month rows go to the table in lots as its addresses are numbered; the size of a lot
// must change nothing written, the months' lists included, for a month the history lacked and
// for one it had.
void TestHistory::monthRowsWrittenInLotsEqualOneLot() {
    QList<QStringList> written;
    for (const size_t lot : {size_t(1), size_t(3), HistoryWriter::kChunkRows}) {
        const QString db = path(QStringLiteral("lot%1.mdb").arg(lot));
        TestDb::create(db);
        auto handle = TestDb::open(db);
        for (int pass = 0; pass < 2; ++pass) {  // the second adds to a month and opens one
            WriteTransaction transaction(*handle);
            QString error;
            QVERIFY2(transaction.begin(&error), qPrintable(error));
            HistoryWriter writer(*handle, lot);
            for (int i = 0; i < 150; ++i) {  // in the index's order, as a run queues them
                const std::string id = "a" + std::to_string(1000 + i) + "@x";
                int64_t place = 0;
                QVERIFY2(writer.queueAddress(id, &place, &error), qPrintable(error));
                QVERIFY(writer.addMonth(202601, place, (i * 7) % 11, i % 3, &error));
                if (pass == 1 && i % 2)
                    QVERIFY(writer.addMonth(202602, place, i % 5, 1, &error));
                // Given twice: the month's list must rank the sum, not the two parts.
                if (pass == 1 && i < 3) {
                    QVERIFY(writer.addMonth(202603, place, 60, 0, &error));
                    QVERIFY(writer.addMonth(202603, place, i == 0 ? 60 : 0, 0, &error));
                }
            }
            QVERIFY2(writer.finishMonths(&error) && transaction.commit(&error), qPrintable(error));
        }
        QStringList rows = TestDb::history(db);
        QSqlQuery q(handle->database());
        QVERIFY(
            q.exec(QStringLiteral("SELECT Month, Kind, Rank, AddressNo, Messages FROM "
                                  "MonthTop ORDER BY 1, 2, 3")));
        while (q.next())
            rows << QStringLiteral("top %1 %2 %3 %4 %5")
                        .arg(q.value(0).toInt())
                        .arg(q.value(1).toInt())
                        .arg(q.value(2).toInt())
                        .arg(q.value(3).toLongLong())
                        .arg(q.value(4).toLongLong());
        written << rows;
    }
    QVERIFY(written.last().filter(QStringLiteral("top 202602 ")).size() > 100);
    ListRequest twice = request("total-in", {202603, 202603}, false);
    twice.limit = 100;  // as the page asks, from the kept list
    std::vector<TopRow> rows;
    QString error;
    QVERIFY(LoadList(path(QStringLiteral("lot1.mdb")), twice, &rows, &error));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].value, 120.0);
    QCOMPARE(written[0], written.last());
    QCOMPARE(written[1], written.last());
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
