/*
 * Drives ProcessingRun end to end against a temporary statistics database and mail log. Each test
 * seeds Traffic rows (months 1 to 12, plus row 13 for the totals) and usage rows through TestDb,
 * writes a log, and runs start, then repeated time-sliced work calls, then finish. It then reads
 * the tables back. A clock that always returns kNow is injected, so update stamps compare exactly.
 * The helper process() aborts the test binary if start or finish fails, so tests that expect a
 * failure build their own run. Those tests compare the database file's bytes before and after to
 * show nothing was written.
 */
#include "logproc/LogLine.h"
#include "logproc/ProcessingRun.h"
#include "support/AsOrdinaryUser.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>

namespace {

// Marker text that makes a line count as a received message, credited to the address after "To:".
const QByteArray kReceived = "SMTP Server: New mail posted to POP3 folder.";

QByteArray received(const char* date, const char* to) {
    return QByteArray("[I] ") + date + " 10:00:00 " + kReceived + " To: " + to +
           ", From: x@remote.example\n";
}

// Builds one sent line; here the recipient is fixed and the counted address is the one after
// "From:".
QByteArray sent(const char* date, const char* from) {
    return QByteArray("[I] ") + date +
           " 10:00:00 SMTP Client: Sent To: y@remote.example, From: " + from + "\n";
}

// The injected clock's only value; a stamp from 2026 is this year, while the 2025 stamps in
// staleYearResetsFirstMonth count as stale.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0, 0));
// Busy wait given to runs in the lock tests; it is kept short because the lock is held until the
// test ends.
constexpr int kShortLockWaitMs = 300;

}  // namespace

// Each private slot is a test function; each slot ending in _data supplies rows, and its partner
// runs once per row.
class TestProcessing : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function, so each test starts with a fresh folder,
    // database and log path.
    void init();

    void oneReceivedLineGrowsMonthAndTotals();
    void staleYearResetsFirstMonth();
    void monthChangeResetsNewMonth();
    void returnToMonthResetsItAgain();
    void firstLineIsCountedOnce();
    void badLogsChangeNothing_data();
    void badLogsChangeNothing();
    void missingLogOrDatabaseFails();
    void damagedTrafficTableIsRefused_data();
    void damagedTrafficTableIsRefused();
    void readOnlyDatabaseIsFoundBeforeReading_data();
    void readOnlyDatabaseIsFoundBeforeReading();
    void logWithoutCountedLines();
    void sameLogTwiceAddsTwice();
    void monthZeroLineKeepsCurrentMonth();
    void mixedEncodingsAndCaseShareRows();
    void addressesDifferingAfterNulStayApart();
    void displayShowsCountTexts();
    void alternatingMonthsFollowTheRule();
    void monthChangesReadTheClockOncePerSlice();
    void longLinesCountLikeShortOnes_data();
    void longLinesCountLikeShortOnes();
    void shrinkingLogFailsTheRun_data();
    void shrinkingLogFailsTheRun();
    void splitRunMatchesWholeRun_data();
    void splitRunMatchesWholeRun();
    void countersKeepValuesAtLastMessage_data();
    void countersKeepValuesAtLastMessage();
    void countsPastTheLimitRefuseTheRun_data();
    void countsPastTheLimitRefuseTheRun();
    void databaseFailuresSayWhich_data();
    void databaseFailuresSayWhich();

private:
    // Writes the log, runs the whole pipeline with a clock fixed at now, and returns the summary;
    // any start or finish error ends the binary through qFatal.
    RunSummary process(const QByteArray& log, QDateTime now = kNow);
    void writeLog(const QByteArray& log);
    // Turns a 1-based row number into an index; assumes TestDb::traffic lists rows 1 to 13 in
    // order.
    TrafficRow row(int rowNo) { return TestDb::traffic(m_db)[rowNo - 1]; }
    UsageRow user(const QString& id);

    // Replaced in every init; the replaced QTemporaryDir deletes its folder, and the database and
    // log go with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db, m_log;
};

void TestProcessing::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    m_log = m_dir->filePath(QStringLiteral("mail.log"));
    TestDb::create(m_db);
}

void TestProcessing::writeLog(const QByteArray& log) {
    QFile file(m_log);
    // Truncate makes a second process() call replace the log rather than extend it;
    // sameLogTwiceAddsTwice depends on that.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(log);
}

RunSummary TestProcessing::process(const QByteArray& log, QDateTime now) {
    writeLog(log);
    // The lambda captures now by value, so every clock reading in this run returns the same
    // instant.
    ProcessingRun run(m_log, m_db, [now] { return now; });
    QString error;
    if (!run.start(&error))
        qFatal("start failed: %s", qPrintable(error));
    // Work runs in 20 ms slices until it reports anything but MoreToDo; a Failed step is left for
    // finish to report.
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
    }
    if (!run.finish(&error))
        qFatal("finish failed: %s", qPrintable(error));
    return run.summary();
}

UsageRow TestProcessing::user(const QString& id) {
    for (const UsageRow& r : TestDb::usage(m_db)) {
        if (r.id == id)
            return r;
    }
    return {QStringLiteral("<none>")};
}

// Stamps from this year let March carry on. One received March line takes row 3 from 10 to 11 and
// row 13 from 25 to 26, and stamps both with kNow. Ann's total goes from 7 to 8, and her last-run
// counts become this run's 1 in and 0 out. Idle, absent from the log, keeps its totals but its
// last-run counts drop to 0.
void TestProcessing::oneReceivedLineGrowsMonthAndTotals() {
    TestDb::setTraffic(m_db, 3, 10, 4, QStringLiteral("2026-03-30 08:00:00"));
    TestDb::setTraffic(m_db, 13, 25, 9, QStringLiteral("2026-03-30 08:00:00"));
    TestDb::addUser(m_db, QStringLiteral("ann@koru.example"), 7, 2, 3, 1);
    TestDb::addUser(m_db, QStringLiteral("idle@koru.example"), 1, 1, 1, 1);

    process(received("Mar 31", "ann@koru.example"));

    QCOMPARE(row(3).inCount, 11.0);
    QCOMPARE(row(3).outCount, 4.0);
    QCOMPARE(row(3).lastUpd, kNow);
    QCOMPARE(row(13).inCount, 26.0);
    QCOMPARE(row(13).outCount, 9.0);
    QCOMPARE(row(13).lastUpd, kNow);
    QVERIFY(!row(4).lastUpd.isValid());  // untouched rows keep their stamp
    const UsageRow ann = user(QStringLiteral("ann@koru.example"));
    QCOMPARE(ann.lastIn, 1.0);
    QCOMPARE(ann.totalIn, 8.0);
    QCOMPARE(ann.lastOut, 0.0);
    QCOMPARE(ann.totalOut, 2.0);
    const UsageRow idle = user(QStringLiteral("idle@koru.example"));
    QCOMPARE(idle.lastIn, 0.0);
    QCOMPARE(idle.lastOut, 0.0);
    QCOMPARE(idle.totalIn, 1.0);
}

// With last year's stamps, March restarts at this run's count, and the totals shed the old March
// values: in 25 - 10 + 1 = 16, out 9 - 4 + 0 = 5.
void TestProcessing::staleYearResetsFirstMonth() {
    TestDb::setTraffic(m_db, 3, 10, 4, QStringLiteral("2025-03-30 08:00:00"));
    TestDb::setTraffic(m_db, 13, 25, 9, QStringLiteral("2025-03-30 08:00:00"));
    process(received("Mar 31", "ann@koru.example"));
    QCOMPARE(row(3).inCount, 1.0);
    QCOMPARE(row(3).outCount, 0.0);
    QCOMPARE(row(13).inCount, 16.0);  // 25 - 10 + 1
    QCOMPARE(row(13).outCount, 5.0);
}

// March is stamped this year, so it carries on: in 10 + 1 = 11, out 4 + 1 = 5. Entering April
// resets it despite its current stamp, so it ends at the two April lines. The totals must equal
// the sum of the twelve months, and a@k's last-run in is 2, one per month.
void TestProcessing::monthChangeResetsNewMonth() {
    TestDb::setTraffic(m_db, 3, 10, 4, QStringLiteral("2026-03-30 08:00:00"));
    TestDb::setTraffic(m_db, 4, 50, 60,
                       QStringLiteral("2026-04-30 08:00:00"));  // same year, reset anyway
    // The totals row gets an empty stamp; only its agreement with the month sum is checked.
    TestDb::setTraffic(m_db, 13, 60, 64, QString());
    process(received("Mar 31", "a@k") + sent("Mar 31", "b@k") + received("Apr 01", "a@k") +
            received("Apr 01", "c@k"));
    QCOMPARE(row(3).inCount, 11.0);
    QCOMPARE(row(3).outCount, 5.0);
    QCOMPARE(row(4).inCount, 2.0);
    QCOMPARE(row(4).outCount, 0.0);
    double sumIn = 0, sumOut = 0;
    for (int m = 1; m <= 12; ++m) {
        sumIn += row(m).inCount;
        sumOut += row(m).outCount;
    }
    QCOMPARE(row(13).inCount, sumIn);
    QCOMPARE(row(13).outCount, sumOut);
    QCOMPARE(user(QStringLiteral("a@k")).lastIn, 2.0);
}

// Leaving May for June and coming back resets May each time it is entered, so May and June hold 1
// each and the totals 1 + 1 = 2. The summary's dates are the raw texts of the first and last
// lines.
void TestProcessing::returnToMonthResetsItAgain() {
    const RunSummary s = process(received("May 01", "a@k") + received("May 02", "a@k") +
                                 received("Jun 01", "a@k") + received("May 03", "a@k"));
    QCOMPARE(row(5).inCount, 1.0);  // the first stretch of May left the row on the return
    QCOMPARE(row(6).inCount, 1.0);
    QCOMPARE(row(13).inCount, 2.0);
    QCOMPARE(user(QStringLiteral("a@k")).totalIn, 4.0);  // user rows keep every message
    QCOMPARE(s.startingDate, QStringLiteral("May 01"));
    QCOMPARE(s.endingDate, QStringLiteral("May 03"));
}

// Start already reads the first line to learn the starting date (see displayShowsCountTexts), so a
// one-line log shows whether work counts that line a second time.
void TestProcessing::firstLineIsCountedOnce() {
    const RunSummary s = process(received("Jul 04", "solo@k"));
    QCOMPARE(s.linesRead, qint64(1));
    QCOMPARE(user(QStringLiteral("solo@k")).totalIn, 1.0);
    QCOMPARE(row(7).inCount, 1.0);
}

void TestProcessing::badLogsChangeNothing_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("empty log") << QByteArray();
    // The first line is empty, so no month can be read from it even though a good line follows.
    QTest::newRow("first line without month") << ("\n" + received("Mar 01", "a@k"));
    QTest::newRow("lower-case month") << QByteArray("[I] mar 01 hello\n");
    // The explicit length of 12 keeps the embedded NUL bytes that a C-string constructor would
    // stop at.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe\x01garbage\x00", 12);
}

// Each bad log must fail at start with badLog set and a fixed message, and must leave every byte
// of the seeded database as it was.
void TestProcessing::badLogsChangeNothing() {
    QFETCH(QByteArray, log);
    TestDb::addUser(m_db, QStringLiteral("kept@k"), 5, 5, 2, 3);
    TestDb::setTraffic(m_db, 13, 5, 5, QStringLiteral("2026-01-01 00:00:00"));
    const QByteArray before = TestDb::fileBytes(m_db);
    writeLog(log);
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    QString error;
    QVERIFY(!run.start(&error));
    QVERIFY(run.badLog());
    QCOMPARE(error, QStringLiteral("Bad MAIL.LOG file"));
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

// A missing log is an ordinary failure, not a bad log, and the message names the file. A missing
// database also fails by name, and start must not create it.
void TestProcessing::missingLogOrDatabaseFails() {
    QString error;
    {
        ProcessingRun run(m_dir->filePath(QStringLiteral("nope.log")), m_db, [] { return kNow; });
        QVERIFY(!run.start(&error));
        QVERIFY(!run.badLog());
        QVERIFY2(error.contains(QStringLiteral("nope.log")), qPrintable(error));
    }
    writeLog(received("Mar 01", "a@k"));
    ProcessingRun run(m_log, m_dir->filePath(QStringLiteral("absent.mdb")), [] { return kNow; });
    QVERIFY(!run.start(&error));
    QVERIFY2(error.contains(QStringLiteral("absent.mdb")), qPrintable(error));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("absent.mdb"))));
}

void TestProcessing::damagedTrafficTableIsRefused_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("May deleted") << "DELETE FROM Traffic WHERE RowNo = 5";
    QTest::newRow("totals deleted") << "DELETE FROM Traffic WHERE RowNo = 13";
    QTest::newRow("extra row 0") << "INSERT INTO Traffic (RowNo, MonthName) VALUES (0, 'Extra')";
    QTest::newRow("extra row 14") << "INSERT INTO Traffic (RowNo, MonthName) VALUES (14, 'Extra')";
}

void TestProcessing::damagedTrafficTableIsRefused() {
    // Counting into a table whose rows are not the months would put counts in the wrong place.
    QFETCH(QString, damage);
    {
        // The block ends this handle's lifetime before the bytes are taken and the run opens the
        // file.
        auto db = TestDb::open(m_db);
        QVERIFY(QSqlQuery(db->database()).exec(damage));
    }
    TestDb::addUser(m_db, QStringLiteral("kept@k"), 5, 5, 2, 3);
    const QByteArray before = TestDb::fileBytes(m_db);
    writeLog(received("Mar 01", "a@k"));
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    QString error;
    QVERIFY(!run.start(&error));
    QVERIFY(!run.badLog());
    QVERIFY2(error.contains(QStringLiteral("must hold the rows 1 to 13")), qPrintable(error));
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

// A reason starting with ':' is about the file itself; any other reason follows a folder clause
// built in the test.
void TestProcessing::readOnlyDatabaseIsFoundBeforeReading_data() {
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("linked");
    // 0444 leaves the file unwritable; 0555 on a folder blocks creating new files in it while the
    // file stays 0666.
    QTest::newRow("read-only file") << 0444 << 0777 << ": the file is read-only." << false;
    QTest::newRow("read-only folder")
        << 0666 << 0555 << "\" is read-only, and every write keeps a journal file there." << false;
    // The journal is kept beside the file the link leads to, not beside the link.
    QTest::newRow("linked from a writable folder into a read-only one")
        << 0666 << 0555 << "\" is read-only, and every write keeps a journal file there." << true;
}

void TestProcessing::readOnlyDatabaseIsFoundBeforeReading() {
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, reason);
    QFETCH(bool, linked);
    TestDb::addUser(m_db, QStringLiteral("kept@k"), 5, 5, 2, 3);
    writeLog(received("Mar 01", "a@k"));
    const QByteArray before = TestDb::fileBytes(m_db);
    QString folder = m_dir->path();
    // Moves the database into a subfolder "real" and leaves a symbolic link at the old path. The
    // outer folder is made writable, so only the link target's folder can block the journal.
    if (linked) {
        folder = m_dir->filePath(QStringLiteral("real"));
        const QString real = folder + QStringLiteral("/Corvana.mdb");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::rename(m_db, real));
        QVERIFY(QFile::link(real, m_db));
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(m_db).constData(), fileMode), 0);
    // For the linked case this is the "real" folder, so the expected message must name the
    // target's folder, not the link's.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
    QString error;
    bool started = false;
    {
        // The run is made inside this guard's scope; if modesBind says modes do not bind, the test
        // is skipped.
        AsOrdinaryUser user;
        if (!AsOrdinaryUser::modesBind())
            QSKIP("file modes do not stop root");
        ProcessingRun run(m_log, m_db, [] { return kNow; });
        started = run.start(&error);
        QVERIFY(!run.badLog());
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Refused at the start, before the log is read, in words and not in the engine's.
    QVERIFY(!started);
    // Expected text for the folder case: "The statistics database \"<db>\" cannot be written: its
    // folder \"<folder>\" is read-only, and every write keeps a journal file there." The file case
    // appends ": the file is read-only." directly.
    QCOMPARE(error,
             QStringLiteral("The statistics database \"%1\" cannot be written")
                     .arg(QDir::toNativeSeparators(m_db)) +
                 (reason.startsWith(QLatin1Char(':'))
                      ? reason
                      : QStringLiteral(": its folder \"%1").arg(QDir::toNativeSeparators(folder)) +
                            reason));
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

// A log with no counted lines still completes a run. The user's last-run counts drop to 0 and
// August keeps its 3, yet both the August row and the totals row are stamped with kNow.
void TestProcessing::logWithoutCountedLines() {
    TestDb::addUser(m_db, QStringLiteral("u@k"), 4, 4, 2, 2);
    TestDb::setTraffic(m_db, 8, 3, 3, QStringLiteral("2026-08-01 00:00:00"));
    process("[I] Aug 01 POP3 Server: hello\n[W] Aug 02 something\n");
    QCOMPARE(user(QStringLiteral("u@k")).lastIn, 0.0);
    QCOMPARE(user(QStringLiteral("u@k")).lastOut, 0.0);
    QCOMPARE(row(8).inCount, 3.0);
    QCOMPARE(row(8).lastUpd, kNow);
    QCOMPARE(row(13).lastUpd, kNow);
}

// Counts add across runs with no memory of lines already seen, so October and the totals reach 2 +
// 2 = 4 in. The last-run counts reflect only the second run.
void TestProcessing::sameLogTwiceAddsTwice() {
    const QByteArray log =
        received("Oct 01", "a@k") + sent("Oct 01", "a@k") + received("Oct 02", "b@k");
    process(log);
    process(log);
    QCOMPARE(row(10).inCount, 4.0);
    QCOMPARE(row(10).outCount, 2.0);
    QCOMPARE(row(13).inCount, 4.0);
    const UsageRow a = user(QStringLiteral("a@k"));
    QCOMPARE(a.totalIn, 2.0);
    QCOMPARE(a.totalOut, 2.0);
    QCOMPARE(a.lastIn, 1.0);
    QCOMPARE(a.lastOut, 1.0);
}

// The "xxx 00" line has no readable month, so its message stays in November, which makes 2 in for
// row 11. The empty line and the garbage line still count as read, 4 in all, and the ending date
// is that line's raw text.
void TestProcessing::monthZeroLineKeepsCurrentMonth() {
    const RunSummary s = process(received("Nov 01", "a@k") + "\n" + "garbage line\n" +
                                 "[I] xxx 00 " + kReceived + " To: b@k, x\n");
    QCOMPARE(row(11).inCount, 2.0);
    QCOMPARE(s.endingDate, QStringLiteral("xxx 00"));
    QCOMPARE(s.linesRead, qint64(4));
}

void TestProcessing::mixedEncodingsAndCaseShareRows() {
    // The same address in UTF-8, in Latin-1 on a line that is not UTF-8, and in other letter case.
    const QByteArray utf8 = "j\xc3\xb6rg@koru.example";
    // Byte 0xf6 alone is not valid UTF-8, so this line must be taken as Latin-1 to match the UTF-8
    // spelling above.
    const QByteArray latin1 = "j\xf6rg@koru.example";
    // The fourth address is (kMaxAddressBytes - 2) letters plus "@k", exactly kMaxAddressBytes
    // bytes. It must get a row of its own, which makes the expected two rows.
    process("[I] Dec 01 " + kReceived + " To: " + utf8 + ", x\n" + "[I] Dec 01 " + kReceived +
            " To: " + latin1 + ", x\n" + "[I] Dec 01 " + kReceived +
            " To: J\xc3\xb6RG@KORU.example, x\n" + "[I] Dec 01 " + kReceived +
            " To: " + QByteArray(kMaxAddressBytes - 2, 'L') + "@k, x\n");
    const auto users = TestDb::usage(m_db);
    QCOMPARE(users.size(), size_t(2));
    // The three spellings land in one row, stored under the first spelling met, the UTF-8 one.
    const UsageRow jorg = user(QString::fromUtf8(utf8));
    QCOMPARE(jorg.totalIn, 3.0);
}

void TestProcessing::addressesDifferingAfterNulStayApart() {
    // Each array is given length 5 so the NUL stays inside the address; b and bUpper differ only
    // in case, as do c and cUpper.
    const QByteArray b("a\0b@x", 5), bUpper("A\0B@x", 5), c("a\0c@x", 5), cUpper("a\0C@X", 5);
    auto line = [](const QByteArray& address) {
        return "[I] Dec 01 " + kReceived + " To: " + address + ", x\n";
    };
    process(line(b) + line(bUpper) + line(c));
    // The first run makes one row per case-folded address, b with 2 and c with 1. cUpper must find
    // c's stored row, making 2, and b's last-run count falls to 0.
    process(line(cUpper));  // the second run finds the stored rows again
    const auto users = TestDb::usage(m_db);
    QCOMPARE(users.size(), size_t(2));
    QCOMPARE(user(QString::fromUtf8(b)).totalIn, 2.0);
    QCOMPARE(user(QString::fromUtf8(c)).totalIn, 2.0);
    QCOMPARE(user(QString::fromUtf8(c)).lastIn, 1.0);
    QCOMPARE(user(QString::fromUtf8(b)).lastIn, 0.0);
}

// After start only the starting date is known and nothing is counted yet. After work, February
// shows 41 + 1 = 42 and the totals, which were not seeded, show 1; both texts start with a space.
// The current-in text is the received line from "To:" onward, and the ending date comes from the
// last line even though that line counts nothing.
void TestProcessing::displayShowsCountTexts() {
    TestDb::setTraffic(m_db, 2, 41, 0, QStringLiteral("2026-02-01 00:00:00"));
    writeLog(received("Feb 10", "a@k") + "[I] Feb 11 nothing\n");
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    QString error;
    QVERIFY(run.start(&error));
    QCOMPARE(run.display().startingDate, QStringLiteral("Feb 10"));
    QVERIFY(!run.display().hasIn);
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
    }
    const RunDisplay d = run.display();
    QVERIFY(d.hasIn);
    QVERIFY(!d.hasOut);
    QCOMPARE(d.inThisMonth, QStringLiteral(" 42"));
    QCOMPARE(d.inTotal, QStringLiteral(" 1"));
    QCOMPARE(d.currentIn, QStringLiteral("To: a@k, From: x@remote.example"));
    QCOMPARE(d.endingDate, QStringLiteral("Feb 11"));
    QCOMPARE(d.progressValue, d.progressMaximum);
    // The write's progress: the one user row, done.
    QCOMPARE(d.writeMaximum, qint64(1));
    QCOMPARE(d.writeValue, d.writeMaximum);
    QVERIFY(run.finish(&error));
}

void TestProcessing::alternatingMonthsFollowTheRule() {
    TestDb::setTraffic(m_db, 8, 5, 0, QStringLiteral("2026-08-01 00:00:00"));
    TestDb::setTraffic(m_db, 9, 7, 0, QStringLiteral("2026-09-01 00:00:00"));
    TestDb::setTraffic(m_db, 13, 12, 0, QStringLiteral("2026-09-01 00:00:00"));
    // Aug carries on its row (6), then every change resets the month it enters.
    process(received("Aug 01", "a@k") + received("Sep 01", "a@k") + received("Aug 02", "a@k") +
            received("Sep 02", "a@k") + received("Sep 03", "a@k") + received("Aug 03", "a@k"));
    // Worked through: Aug goes 5 to 6; Sep resets to 1; Aug resets to 1; Sep resets, then 2; Aug
    // resets to 1. The totals hold 1 + 2 = 3, while the user keeps all 6.
    QCOMPARE(row(8).inCount, 1.0);
    QCOMPARE(row(9).inCount, 2.0);
    QCOMPARE(row(13).inCount, 3.0);
    QCOMPARE(user(QStringLiteral("a@k")).totalIn, 6.0);
}

void TestProcessing::monthChangesReadTheClockOncePerSlice() {
    // A month change costs what any other line costs: no reading of the clock, no memory.
    QByteArray log;
    // 20000 uncounted lines alternate August and September, so every line changes the month.
    for (int i = 0; i < 20000; ++i)
        log += QByteArray(i % 2 ? "[I] Sep 01 x\n" : "[I] Aug 01 x\n");
    writeLog(log + received("Sep 02", "a@k"));
    int readings = 0;
    ProcessingRun run(m_log, m_db, [&readings] {
        ++readings;
        return kNow;
    });
    QString error;
    QVERIFY(run.start(&error));
    int slices = 0;
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo)
        ++slices;
    QVERIFY(run.finish(&error));
    // The clock may be read once per slice plus a small fixed number of times, not once per month
    // change.
    QVERIFY2(readings <= slices + 4, qPrintable(QString::number(readings)));
    // The changes leave August reset to 0 and September with only the final line, and August is
    // still stamped.
    QCOMPARE(row(8).inCount, 0.0);
    QCOMPARE(row(9).inCount, 1.0);
    QCOMPARE(row(8).lastUpd, kNow);
}

void TestProcessing::longLinesCountLikeShortOnes_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<qint64>("lines");
    // 3 MB filler that pushes an address or line end far past any small read buffer.
    const QByteArray big(3 << 20, 'a');
    const QByteArray longest(kMaxAddressBytes, 's');
    // The sender address has the maximum length and comes after 3 MB of filler, and it must still
    // be counted as one out.
    QTest::newRow("longest sender address, 3 MB into the line")
        << received("Oct 01", "r@k") + "[I] Oct 01 SMTP Client: Sent To: y@r, " + big +
               " From: " + longest + "\n"
        << longest << 0.0 << 1.0 << qint64(2);
    // The 20 MB run of NUL bytes ends at the newline and forms one line, so three lines are read
    // and both received lines count.
    QTest::newRow("20 MB of NUL bytes inside the log")
        << received("Oct 01", "r@k") + QByteArray(20 << 20, '\0') + "\n" + received("Oct 02", "r@k")
        << QByteArray("r@k") << 2.0 << 0.0 << qint64(3);
    QTest::newRow("5 MB before the address")
        << "[I] Oct 03 " + QByteArray(5 << 20, ' ') + kReceived + " To: far@k, " + big + "\n"
        << QByteArray("far@k") << 1.0 << 0.0 << qint64(1);
    // A 3 MB Latin-1 line ending in CR LF; its address must be stored as the UTF-8 "jörg@k".
    QTest::newRow("Latin-1 line of 3 MB")
        << "[I] Oct 04 " + kReceived + " To: j\xf6rg@k, " + big + "\r\n" + received("Oct 05", "x@k")
        << QByteArray("j\xc3\xb6rg@k") << 1.0 << 0.0 << qint64(2);
}

// Besides the counts, the shown texts must stay within ShownText::kShownCap however long the line
// was.
void TestProcessing::longLinesCountLikeShortOnes() {
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, address);
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(qint64, lines);
    writeLog(log);
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    QString error;
    QVERIFY(run.start(&error));
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
    }
    const RunDisplay shown = run.display();
    QVERIFY(shown.currentIn.size() <= int(ShownText::kShownCap));
    QVERIFY(shown.currentOut.size() <= int(ShownText::kShownCap));
    QVERIFY2(run.finish(&error), qPrintable(error));
    QCOMPARE(run.summary().linesRead, lines);
    const UsageRow counted = user(QString::fromUtf8(address));
    QCOMPARE(counted.totalIn, in);
    QCOMPARE(counted.totalOut, out);
}

void TestProcessing::shrinkingLogFailsTheRun_data() {
    QTest::addColumn<qint64>("cutTo");
    QTest::newRow("emptied") << qint64(0);
    // -1 means truncating to half the log's size.
    QTest::newRow("cut in half") << qint64(-1);
}

// One unsplit reader is given 100000 lines. A zero-millisecond slice must still leave work to do,
// so the file is cut mid-run. The run must then fail saying the log "became shorter", finish must
// refuse, and the database bytes must be unchanged.
void TestProcessing::shrinkingLogFailsTheRun() {
    QFETCH(qint64, cutTo);
    QByteArray log;
    for (int i = 0; i < 100000; ++i)
        log += received("Nov 01", "a@k");
    writeLog(log);
    const QByteArray before = TestDb::fileBytes(m_db);
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    run.setSplitSize(std::numeric_limits<qint64>::max());
    QString error;
    QVERIFY(run.start(&error));
    QCOMPARE(run.work(std::chrono::milliseconds(0)), ProcessingRun::Step::MoreToDo);
    QVERIFY(QFile::resize(m_log, cutTo < 0 ? log.size() / 2 : cutTo));
    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    while (step == ProcessingRun::Step::MoreToDo)
        step = run.work(std::chrono::milliseconds(20));
    QCOMPARE(step, ProcessingRun::Step::Failed);
    QVERIFY2(run.error().contains(QStringLiteral("became shorter")), qPrintable(run.error()));
    QVERIFY(!run.finish(&error));
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

void TestProcessing::splitRunMatchesWholeRun_data() {
    QTest::addColumn<QByteArray>("log");

    // Every third pair is a sent line and the rest received, each followed by an uncounted noise
    // line dated the same day.
    auto lines = [](int count, const char* date, const char* who) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out +=
                (i % 3 == 0 ? sent(date, who) : received(date, who)) + "[I] " + date + " noise\n";
        return out;
    };
    QTest::newRow("months change in both halves") << lines(40, "Mar 01", "Ann@K") +
                                                         lines(30, "Apr 01", "ann@k") +
                                                         lines(30, "Mar 02", "bob@k");
    QTest::newRow("second half opens with lines without a month")
        << lines(50, "May 01", "a@k") + QByteArray(2000, '\n') + lines(10, "May 09", "A@K");
    QTest::newRow("second half counts nothing")
        << lines(60, "Jun 01", "a@k") + QByteArray("[W] Jun 02 x\n").repeated(400);
    QTest::newRow("CR line ends")
        << QByteArray(lines(30, "Jul 01", "x@k") + lines(30, "Aug 01", "y@k")).replace('\n', '\r');
    QTest::newRow("CR LF line ends")
        << QByteArray(lines(31, "Sep 01", "x@k") + lines(29, "Oct 01", "X@k"))
               .replace("\n", "\r\n");
    QTest::newRow("one long line across the middle") << lines(3, "Nov 01", "a@k") + "[I] Nov 02 " +
                                                            QByteArray(100000, 'z') + "\n" +
                                                            lines(3, "Dec 01", "b@k");
    QByteArray alternating;
    for (int i = 0; i < 300; ++i)
        alternating += received(i % 2 ? "Mar 01" : "Apr 01", i % 3 ? "a@k" : "b@k");
    QTest::newRow("months change on every line") << alternating;
    QTest::newRow("an address first met in the second half") << lines(40, "Jan 01", "a@k") +
                                                                    lines(20, "Jan 02", "Late@K") +
                                                                    lines(20, "Jan 03", "late@k");
}

// The same log runs twice from identical databases, copied before either run. Split size 0 runs on
// one copy and the largest qint64 on the other. Summaries, shown texts, every Traffic row and
// every usage row must match. The seeded "ANN@k" tests which spelling is kept.
void TestProcessing::splitRunMatchesWholeRun() {
    QFETCH(QByteArray, log);
    writeLog(log);
    TestDb::addUser(m_db, QStringLiteral("ANN@k"), 5, 5, 5, 5);
    TestDb::setTraffic(m_db, 3, 7, 7, QStringLiteral("2026-03-01 00:00:00"));
    const QString whole = m_dir->filePath(QStringLiteral("whole.mdb"));
    QVERIFY(QFile::copy(m_db, whole));

    struct Outcome {
        RunSummary summary;
        RunDisplay display;
    };
    auto run = [this](const QString& db, qint64 splitSize) {
        ProcessingRun run(m_log, db, [] { return kNow; });
        run.setSplitSize(splitSize);
        QString error;
        if (!run.start(&error))
            qFatal("start failed: %s", qPrintable(error));
        while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
        }
        const Outcome outcome{run.summary(), run.display()};
        if (!run.finish(&error))
            qFatal("finish failed: %s", qPrintable(error));
        return outcome;
    };
    // The two extremes of split size: 0 on the first copy, the largest qint64 on the copy taken
    // before it.
    const Outcome split = run(m_db, 0);
    const Outcome one = run(whole, std::numeric_limits<qint64>::max());

    QCOMPARE(split.summary.linesRead, one.summary.linesRead);
    QCOMPARE(split.summary.linesSkipped, one.summary.linesSkipped);
    QCOMPARE(split.summary.endingDate, one.summary.endingDate);
    QCOMPARE(split.summary.inThisMonth, one.summary.inThisMonth);
    QCOMPARE(split.summary.outTotal, one.summary.outTotal);
    QCOMPARE(split.display.currentIn, one.display.currentIn);
    QCOMPARE(split.display.currentOut, one.display.currentOut);
    QCOMPARE(split.display.progressValue, one.display.progressValue);

    const auto splitTraffic = TestDb::traffic(m_db);
    const auto wholeTraffic = TestDb::traffic(whole);
    for (size_t i = 0; i < wholeTraffic.size(); ++i) {
        QCOMPARE(splitTraffic[i].inCount, wholeTraffic[i].inCount);
        QCOMPARE(splitTraffic[i].outCount, wholeTraffic[i].outCount);
        QCOMPARE(splitTraffic[i].lastUpd, wholeTraffic[i].lastUpd);
    }
    const auto splitUsage = TestDb::usage(m_db);
    const auto wholeUsage = TestDb::usage(whole);
    QCOMPARE(splitUsage.size(), wholeUsage.size());
    for (size_t i = 0; i < wholeUsage.size(); ++i) {
        // Ids are compared exactly, so both runs must keep the same first-met spelling for case
        // variants.
        QCOMPARE(splitUsage[i].id, wholeUsage[i].id);  // the first spelling met, exactly
        QCOMPARE(splitUsage[i].totalIn, wholeUsage[i].totalIn);
        QCOMPARE(splitUsage[i].totalOut, wholeUsage[i].totalOut);
        QCOMPARE(splitUsage[i].lastIn, wholeUsage[i].lastIn);
        QCOMPARE(splitUsage[i].lastOut, wholeUsage[i].lastOut);
    }
}

void TestProcessing::countersKeepValuesAtLastMessage_data() {
    QTest::addColumn<qint64>("splitSize");
    // The default size reads this short log as one piece; 150 bytes splits it in two.
    QTest::newRow("one reader") << ProcessingRun::kDefaultSplitSize;
    QTest::newRow("two halves") << qint64(150);
}

// Worked through: March in 5 + 2 = 7 and total 12 + 2 = 14, which stay as shown. March out goes 6
// + 1 = 7. Entering April resets its out 8 and drops it from the totals: 14 + 1 - 8 + 1 = 8, and
// April out ends at 1. In the stored totals row, April's old 7 in also leaves, giving 14 - 7 = 7.
void TestProcessing::countersKeepValuesAtLastMessage() {
    // March 5/6 and April 7/8 of this year, totals 12/14. The log leaves March for April with
    // a sent message: the received counters stay at the last received message, in March.
    QFETCH(qint64, splitSize);
    TestDb::setTraffic(m_db, 3, 5, 6, QStringLiteral("2026-03-20 00:00:00"));
    TestDb::setTraffic(m_db, 4, 7, 8, QStringLiteral("2026-04-20 00:00:00"));
    TestDb::setTraffic(m_db, 13, 12, 14, QStringLiteral("2026-04-20 00:00:00"));
    writeLog(received("Mar 30", "a@k") + received("Mar 30", "b@k") + sent("Mar 31", "c@k") +
             sent("Apr 01", "d@k"));
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    run.setSplitSize(splitSize);
    QString error;
    QVERIFY(run.start(&error));
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
    }
    const RunDisplay d = run.display();
    QCOMPARE(d.inThisMonth, QStringLiteral(" 7"));
    QCOMPARE(d.inTotal, QStringLiteral(" 14"));
    QCOMPARE(d.currentIn, QStringLiteral("To: b@k, From: x@remote.example"));
    QCOMPARE(d.outThisMonth, QStringLiteral(" 1"));
    QCOMPARE(d.outTotal, QStringLiteral(" 8"));
    const RunSummary s = run.summary();
    QCOMPARE(s.inThisMonth, 7.0);
    QCOMPARE(s.inTotal, 14.0);
    QCOMPARE(s.outThisMonth, 1.0);
    QCOMPARE(s.outTotal, 8.0);
    QVERIFY(run.finish(&error));
    QCOMPARE(row(13).inCount, 7.0);  // the stored totals follow the rule as before
    QCOMPARE(row(4).outCount, 1.0);
}

void TestProcessing::countsPastTheLimitRefuseTheRun_data() {
    QTest::addColumn<int>("rowNo");         // Traffic row set to the count below, or 0
    QTest::addColumn<double>("userCount");  // TotalIn of the user below, or 0
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("refused");
    // 2^53, the bound up to which a double holds every integer exactly.
    const double limit = 9007199254740992.0;
    const QString inLog = QStringLiteral("a@k");
    QTest::newRow("totals row at 2^53") << 13 << 0.0 << inLog << true;
    QTest::newRow("month row at 2^53") << 3 << 0.0 << inLog << true;
    QTest::newRow("user at 2^53") << 0 << limit << inLog << true;
    QTest::newRow("user in other letter case at 2^53") << 0 << limit << "A@K" << true;
    // 2^53 - 1 plus this run's one message lands exactly on the bound, which is allowed.
    QTest::newRow("user reaching 2^53 exactly") << 0 << limit - 1 << inLog << false;
    // The run does not write that row, so it is not the run's to refuse.
    QTest::newRow("user outside the log past 2^53") << 0 << limit * 2 << "z@k" << false;
}

// Row 3 is always stamped this year, with the bound or 1, and the totals row only in the "totals
// row" case. A refused run must fail at finish, after the counting, with a message naming the
// bound and saying nothing was changed. The database bytes must be unchanged.
void TestProcessing::countsPastTheLimitRefuseTheRun() {
    QFETCH(int, rowNo);
    QFETCH(double, userCount);
    QFETCH(QString, userId);
    QFETCH(bool, refused);
    const double limit = 9007199254740992.0;
    TestDb::setTraffic(m_db, 3, rowNo == 3 ? limit : 1, 0, QStringLiteral("2026-03-01 00:00:00"));
    if (rowNo == 13)
        TestDb::setTraffic(m_db, 13, limit, 0, QStringLiteral("2026-03-01 00:00:00"));
    if (userCount > 0)
        TestDb::addUser(m_db, userId, userCount, 0, 0, 0);
    const QByteArray before = TestDb::fileBytes(m_db);
    writeLog(received("Mar 30", "a@k"));
    ProcessingRun run(m_log, m_db, [] { return kNow; });
    QString error;
    QVERIFY(run.start(&error));
    while (run.work(std::chrono::milliseconds(20)) == ProcessingRun::Step::MoreToDo) {
    }
    QCOMPARE(!run.finish(&error), refused);
    if (!refused) {
        // When the run is allowed, a@k ends at the bound if it was seeded just below it, otherwise
        // at this run's 1.
        QCOMPARE(user(QStringLiteral("a@k")).totalIn, userId == QLatin1String("a@k") ? limit : 1.0);
        return;
    }
    QVERIFY2(error.contains(QStringLiteral("past 9007199254740992")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Nothing was changed")), qPrintable(error));
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

void TestProcessing::databaseFailuresSayWhich_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("withWait");
    QTest::newRow("missing") << "missing"
                             << "does not exist" << false;
    QTest::newRow("not a database") << "not a database"
                                    << "is not a Corvana statistics database" << false;
    QTest::newRow("write lock, window waiting") << "write lock"
                                                << "is locked by another program" << true;
    QTest::newRow("exclusive lock, command line waiting")
        << "exclusive lock"
        << "is locked by another program" << false;
}

void TestProcessing::databaseFailuresSayWhich() {
    // Named by the bare file name in the current folder, as the commands do: the message names
    // the full path, and says which failure it is, without the driver's noise.
    QFETCH(QString, failure);
    QFETCH(QString, says);
    QFETCH(bool, withWait);
    const QString previous = QDir::currentPath();
    // The run is handed bare names, so they resolve against the test folder; the previous folder
    // is restored before the checks.
    QDir::setCurrent(m_dir->path());
    if (failure == QLatin1String("missing"))
        QFile::remove(m_db);
    if (failure == QLatin1String("not a database")) {
        QFile::remove(m_db);
        QFile junk(m_db);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    writeLog(received("Mar 30", "a@k"));
    const QString lockName = QStringLiteral("locker");
    {
        // A second SQLite connection under its own name. BEGIN IMMEDIATE takes a write lock and
        // BEGIN EXCLUSIVE an exclusive one, and either is held until the ROLLBACK below.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
        locker.setDatabaseName(m_db);
        if (failure.endsWith(QLatin1String("lock"))) {
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            QVERIFY(q.exec(failure == QLatin1String("write lock")
                               ? QStringLiteral("BEGIN IMMEDIATE")
                               : QStringLiteral("BEGIN EXCLUSIVE")));
        }
        int waits = 0;
        QString error;
        {
            // Relative names, as a command line would pass them; the error must still show the
            // full native path.
            ProcessingRun run(QStringLiteral("mail.log"), QStringLiteral("Corvana.mdb"),
                              [] { return kNow; });
            // A short wait: the lock is held for the whole test, so the full wait would only
            // make the test slow.
            if (withWait)
                run.setBusyWait(StatsDb::BusyWait([&waits] { ++waits; }, kShortLockWaitMs));
            else
                run.setBusyWait(StatsDb::BusyWait(kShortLockWaitMs));
            QVERIFY(!run.start(&error));
        }
        QDir::setCurrent(previous);
        QVERIFY2(error.contains(says), qPrintable(error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(m_db)), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("Unable to")), qPrintable(error));
        // More than three callback calls are expected only when a callback was given.
        QCOMPARE(waits > 3, withWait);  // the window got its chances to repaint
        if (locker.isOpen())
            QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
        locker.close();
    }
    // Called after the QSqlDatabase handle has left scope, since Qt warns about removing a
    // connection still in use.
    QSqlDatabase::removeDatabase(lockName);
}

// Builds main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProcessing)
#include "tst_processing.moc"
