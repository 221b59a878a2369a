// Logs as servers keep them over time: growing, rotated, compressed, read in several runs or
// several at once, each line counted once.
#include "logproc/LogLine.h"
#include "logproc/LogSequence.h"
#include "logproc/ProcessingRun.h"
#include "store/CountsReset.h"
#include "support/LogRuns.h"
#include "support/TestDb.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0, 0));

// Lines over four months (Aug to Nov, 250 lines each), with noise between the messages.
QList<QByteArray> sampleLines() {
    QList<QByteArray> lines;
    const char* months[] = {"Aug", "Sep", "Oct", "Nov"};
    for (int i = 0; i < 1000; ++i) {
        const QByteArray date = QByteArray(months[i / 250]) + " " +
                                QByteArray::number(1 + (i % 250) / 10).rightJustified(2, '0');
        const QByteArray who = "u" + QByteArray::number(i % 13) + "@koru.example";
        if (i % 4 == 0)
            lines << "[I] " + date + " 08:00:00 SMTP Client: Sent To: r@x.example, From: " + who +
                         "\n";
        else if (i % 4 == 3)
            lines << "[W] " + date + " 08:00:00 POP3 Server: noise\n";
        else
            lines << "[I] " + date +
                         " 08:00:00 SMTP Server: New mail posted to POP3 folder. To: " + who +
                         ", From: r@x.example\n";
    }
    return lines;
}

QByteArray join(const QList<QByteArray>& lines, qsizetype from, qsizetype to) {
    return LogRuns::join(lines, from, to);
}

QStringList totals(const QString& db) {
    return LogRuns::totals(db);
}

QByteArray gzip(const QByteArray& text) {
    return LogRuns::compress({QStringLiteral("gzip"), QStringLiteral("-c")}, text);
}

}  // namespace

class TestIncremental : public QObject {
    Q_OBJECT

private slots:
    void init();
    void growingLogInThreeRunsEqualsOneRun_data();
    void growingLogInThreeRunsEqualsOneRun();
    void rotatedLogsEachLineOnce_data();
    void rotatedLogsEachLineOnce();
    void changedLogIsCountedAnew_data();
    void changedLogIsCountedAnew();
    void severalLogsAreOneLog();
    void severalLogsReadInHalvesAreOneLog();
    void sameLogTwiceInOneRunCountedOnce_data();
    void sameLogTwiceInOneRunCountedOnce();
    void runsAtOnceCountEachLineOnce();
    void firstLineBeingWrittenWaits_data();
    void firstLineBeingWrittenWaits();
    void longLinesAtEitherEndOfAGrowingLog_data();
    void longLinesAtEitherEndOfAGrowingLog();
    void compressedLogCountsItsUnendedLastLine_data();
    void compressedLogCountsItsUnendedLastLine();
    void badLogAmongSeveralChangesNothing();
    void logGoingOnInsideTheLineBeforeIsCounted_data();
    void logGoingOnInsideTheLineBeforeIsCounted();
    void countingGoesOnInTheMonthOfTheLogJustBefore();
    void cutLineWaitsForTheRestInAnEmptyLog();
    void longRestIsReadFromTheLogThatWasPlanned();
    void cutLineAcrossAnEmptyRotatedLog_data();
    void cutLineAcrossAnEmptyRotatedLog();
    void pieceThatDoesNotGoOnAsALogIsRefused_data();
    void pieceThatDoesNotGoOnAsALogIsRefused();
    void plainRunRecordsHowFarItCounted();
    void craftedProgressRowIsNeverTrusted_data();
    void craftedProgressRowIsNeverTrusted();
    void progressTableOfAnotherShapeIsRefusedUntilRestart_data();
    void progressTableOfAnotherShapeIsRefusedUntilRestart();
    void logRenamedWhileReadIsCountedOnce();
    void logEmptiedAfterItsLastReadIsNotMarked_data();
    void logEmptiedAfterItsLastReadIsNotMarked();

private:
    void exec(const QString& sql);
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void write(const QString& name, const QByteArray& bytes);
    // Runs over the logs into db; the error, empty on success.
    QString run(const QStringList& logs, bool incremental, const QString& db = {});
    QString oneRun(const QByteArray& log);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QByteArray> m_lines;
    QStringList m_notices;
    RunSummary m_summary;
    qint64 m_splitSize = ProcessingRun::kDefaultSplitSize;
};

void TestIncremental::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_lines = sampleLines();
    TestDb::create(path(QStringLiteral("Corvana.mdb")));
    TestDb::setTraffic(path(QStringLiteral("Corvana.mdb")), 9, 40, 30,
                       QStringLiteral("2026-01-05 00:00:00"));
    QFile::copy(path(QStringLiteral("Corvana.mdb")), path(QStringLiteral("start.mdb")));
}

void TestIncremental::exec(const QString& sql) {
    const auto db = TestDb::open(path(QStringLiteral("Corvana.mdb")));
    QSqlQuery q(db->database());
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
}

void TestIncremental::write(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString TestIncremental::run(const QStringList& logs, bool incremental, const QString& db) {
    QStringList paths;
    for (const QString& log : logs)
        paths << path(log);
    LogRuns::Options options;
    options.incremental = incremental;
    options.splitSize = m_splitSize;
    options.now = kNow;
    options.notices = &m_notices;
    options.summary = &m_summary;
    return LogRuns::process(paths, db.isEmpty() ? path(QStringLiteral("Corvana.mdb")) : db,
                            options);
}

// A database that started as the test's did and counted log in one plain run.
QString TestIncremental::oneRun(const QByteArray& log) {
    const QString db = path(QStringLiteral("one.mdb"));
    QFile::remove(db);
    QFile::copy(path(QStringLiteral("start.mdb")), db);
    write(QStringLiteral("whole.log"), log);
    const QString error = run({QStringLiteral("whole.log")}, false, db);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return db;
}

void TestIncremental::growingLogInThreeRunsEqualsOneRun_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("inside months") << 120 << 610;
    QTest::newRow("right at month changes") << 250 << 500;
    QTest::newRow("one line, then the rest") << 1 << 999;
    QTest::newRow("nothing new in between") << 400 << 400;
}

void TestIncremental::growingLogInThreeRunsEqualsOneRun() {
    QFETCH(int, first);
    QFETCH(int, second);
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    for (const int end : {first, second, int(m_lines.size())}) {
        write(QStringLiteral("mail.log"), join(m_lines, 0, end));
        QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    }
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
    // Once more changes nothing at all, and tells the database's month and totals as they stand.
    const RunSummary last = m_summary;
    const QByteArray before = TestDb::fileBytes(path(QStringLiteral("Corvana.mdb")));
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(TestDb::fileBytes(path(QStringLiteral("Corvana.mdb"))), before);
    QCOMPARE(m_summary.linesRead, 0);
    QCOMPARE(m_summary.monthName, last.monthName);
    QCOMPARE(m_summary.inTotal, last.inTotal);
    QCOMPARE(m_summary.outTotal, last.outTotal);
    const std::vector<TrafficRow> rows = TestDb::traffic(path(QStringLiteral("Corvana.mdb")));
    const auto month = std::find_if(rows.begin(), rows.end(), [&last](const TrafficRow& row) {
        return row.monthName == last.monthName;
    });
    QVERIFY(month != rows.end());
    QCOMPARE(m_summary.inThisMonth, month->inCount);
    QCOMPARE(m_summary.outThisMonth, month->outCount);
}

void TestIncremental::rotatedLogsEachLineOnce_data() {
    QTest::addColumn<bool>("delaycompress");
    QTest::newRow("compressed at once") << false;
    QTest::newRow("delaycompress") << true;
}

void TestIncremental::rotatedLogsEachLineOnce() {
    QFETCH(bool, delaycompress);
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    const QStringList logs = delaycompress ? QStringList{"mail.log.2.gz", "mail.log.1", "mail.log"}
                                           : QStringList{"mail.log.1.gz", "mail.log"};
    // Five nights: the log grows by a part each day and is rotated after the second and
    // fourth; a half line waits at the end of the log until its end is written.
    auto present = [&] {
        QStringList there;
        for (const QString& log : logs) {
            if (QFile::exists(path(log)))
                there << log;
        }
        return there;
    };
    const int cut[] = {0, 130, 260, 520, 700, 1000};
    QByteArray current;
    QByteArray older;  // the log rotated before
    for (int night = 1; night <= 5; ++night) {
        current += join(m_lines, cut[night - 1], cut[night]);
        QByteArray shown = current;
        if (night == 3)
            shown += m_lines[cut[night]].left(20);  // written in part when the run starts
        for (const QString& log : logs)
            QFile::remove(path(log));
        write(QStringLiteral("mail.log"), shown);
        if (!older.isEmpty()) {
            if (delaycompress)
                write(QStringLiteral("mail.log.1"), older);
            else
                write(QStringLiteral("mail.log.1.gz"), gzip(older));
        }
        QCOMPARE(run(present(), true), QString());
        if (night == 2 || night == 4) {
            // logrotate: the log moves on, a new empty one takes its place.
            if (delaycompress && !older.isEmpty())
                write(QStringLiteral("mail.log.2.gz"), gzip(older));
            older = current;
            current.clear();
            write(QStringLiteral("mail.log"), {});
            if (delaycompress)
                write(QStringLiteral("mail.log.1"), older);
            else
                write(QStringLiteral("mail.log.1.gz"), gzip(older));
            QCOMPARE(run(present(), true), QString());  // the empty new log refuses nothing
        }
    }
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::changedLogIsCountedAnew_data() {
    // The log's text at the second run, and what is added to it before a third.
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("added");
    QTest::addColumn<bool>("sameBeginning");
    const QList<QByteArray> lines = sampleLines();
    QTest::newRow("truncated and written anew")
        << join(lines, 500, 900) << join(lines, 900, 1000) << false;
    QTest::newRow("rewritten behind the same beginning")
        << join(lines, 0, 400) + join(lines, 700, 1000) << join(lines, 0, 50) << true;
    // Shorter than what was counted before, so also after it has grown a little.
    QTest::newRow("replaced by a shorter one with the same beginning")
        << join(lines, 0, 300) << join(lines, 300, 350) << true;
}

void TestIncremental::changedLogIsCountedAnew() {
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, added);
    QFETCH(bool, sameBeginning);
    const QByteArray before = join(m_lines, 0, 600);
    write(QStringLiteral("mail.log"), before);
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    write(QStringLiteral("mail.log"), after);
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(m_notices.size(), sameBeginning ? 1 : 0);
    // Counted anew, the log is then read on from there like any other.
    write(QStringLiteral("mail.log"), after + added);
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(m_notices, QStringList());

    // As two plain runs, one over each text.
    const QString db = oneRun(before);
    write(QStringLiteral("again.log"), after + added);
    QCOMPARE(run({QStringLiteral("again.log")}, false, db), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::severalLogsAreOneLog() {
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    write(QStringLiteral("a.log"), join(m_lines, 0, 300));
    write(QStringLiteral("b.log.gz"), gzip(join(m_lines, 300, 520)));
    write(QStringLiteral("c.log"), join(m_lines, 520, m_lines.size()));
    QCOMPARE(run({"a.log", "b.log.gz", "c.log"}, false), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::severalLogsReadInHalvesAreOneLog() {
    // An address first met in the later half of one log, then in another spelling in the next:
    // the first spelling and every count must come out as from one reader.
    QList<QByteArray> lines = m_lines;
    lines.insert(200, "[I] Mar 20 08:00:00 SMTP Client: Sent To: r@x.example, From: Late@K\n");
    lines.insert(400, "[I] Apr 01 08:00:00 SMTP Client: Sent To: r@x.example, From: late@k\n");
    const QString db = oneRun(join(lines, 0, lines.size()));
    write(QStringLiteral("a.log"), join(lines, 0, 300));
    write(QStringLiteral("b.log"), join(lines, 300, lines.size()));
    m_splitSize = 1000;
    QCOMPARE(run({"a.log", "b.log"}, false), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
    QVERIFY(totals(db).contains(QStringLiteral("Late@K 0 2")));
}

void TestIncremental::sameLogTwiceInOneRunCountedOnce_data() {
    QTest::addColumn<int>("before");  // lines of mail.log an earlier run counted
    // Named first: mail.log itself again, or a copy of its beginning (a rotation by copying).
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("firstLines");
    QTest::newRow("the same log twice") << 0 << "mail.log" << 1000;
    QTest::newRow("the same log twice, read on") << 300 << "mail.log" << 1000;
    QTest::newRow("a copy, then the log grown on") << 0 << "mail.log.1" << 600;
    QTest::newRow("a compressed copy, then the log grown on, read on")
        << 300 << "mail.log.1.gz" << 600;
}

void TestIncremental::sameLogTwiceInOneRunCountedOnce() {
    QFETCH(int, before);
    QFETCH(QString, first);
    QFETCH(int, firstLines);
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    if (before > 0) {
        write(QStringLiteral("mail.log"), join(m_lines, 0, before));
        QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    }
    write(QStringLiteral("mail.log"), join(m_lines, 0, m_lines.size()));
    const QByteArray copy = join(m_lines, 0, firstLines);
    if (first.endsWith(QLatin1String(".gz")))
        write(first, gzip(copy));
    else if (first != QLatin1String("mail.log"))
        write(first, copy);
    // As two runs, one after the other, would count it.
    QCOMPARE(run({first, QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(m_summary.linesRead, 0);
}

void TestIncremental::runsAtOnceCountEachLineOnce() {
    // A nightly run and one started by hand at the same time: the later one waits for the
    // earlier and must then count only what that one has not.
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    write(QStringLiteral("mail.log"), join(m_lines, 0, m_lines.size()));
    auto makeRun = [this] {
        return std::make_unique<ProcessingRun>(
            QStringList{path(QStringLiteral("mail.log"))}, path(QStringLiteral("Corvana.mdb")),
            [] { return kNow; }, true);
    };
    const auto first = makeRun();
    QString error;
    QVERIFY2(first->start(&error), qPrintable(error));
    const auto second = makeRun();
    bool firstDone = false;
    second->setBusyWait([&] {
        if (!firstDone)
            firstDone = first->finish(&error);
    });
    QVERIFY2(second->start(&error), qPrintable(error));
    QVERIFY2(second->finish(&error), qPrintable(error));
    QVERIFY(firstDone);
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::firstLineBeingWrittenWaits_data() {
    QTest::addColumn<int>("written");  // bytes of the new log's first line written so far
    QTest::newRow("before its month") << 6;
    QTest::newRow("after its month") << 30;
}

void TestIncremental::firstLineBeingWrittenWaits() {
    // Just after a rotation, the run may find the new log's first line half written: like the
    // last line of any log, it waits for its end instead of refusing the run.
    QFETCH(int, written);
    const QString db = oneRun(join(m_lines, 0, m_lines.size()));
    write(QStringLiteral("mail.log.1"), join(m_lines, 0, 300));
    write(QStringLiteral("mail.log"), m_lines[300].left(written));
    const QStringList logs{QStringLiteral("mail.log.1"), QStringLiteral("mail.log")};
    QCOMPARE(run(logs, true), QString());
    write(QStringLiteral("mail.log"), join(m_lines, 300, m_lines.size()));
    QCOMPARE(run(logs, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::longLinesAtEitherEndOfAGrowingLog_data() {
    // A line longer than the reader hands out whole, at the line numbered at; a first run counts
    // the lines up to counted, the second sees those before at and the long line, whole or still
    // being written, the third the whole log.
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("counted");
    QTest::addColumn<bool>("ended");
    QTest::newRow("first line long, ended") << 0 << 0 << true;
    QTest::newRow("first line long, still being written") << 0 << 0 << false;
    QTest::newRow("last line long, still being written") << 600 << 600 << false;
    QTest::newRow("new lines, then a long one still being written") << 600 << 500 << false;
}

void TestIncremental::longLinesAtEitherEndOfAGrowingLog() {
    QFETCH(int, at);
    QFETCH(int, counted);
    QFETCH(bool, ended);
    QByteArray longLine = m_lines[at];
    longLine.insert(longLine.size() - 1, QByteArray(2 * LogReader::kLongLine, ' '));
    const QByteArray whole =
        join(m_lines, 0, at) + longLine + join(m_lines, at + 1, m_lines.size());
    if (counted > 0) {
        write(QStringLiteral("mail.log"), join(m_lines, 0, counted));
        QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    }
    const QByteArray stored = TestDb::fileBytes(path(QStringLiteral("Corvana.mdb")));
    write(QStringLiteral("mail.log"),
          join(m_lines, 0, at) + (ended ? longLine : longLine.chopped(1)));
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(m_summary.linesRead, at - counted + (ended ? 1 : 0));
    if (counted == at && !ended) {
        // Nothing new is whole yet: a run that counts nothing changes nothing, the latest-run
        // counters included.
        QCOMPARE(TestDb::fileBytes(path(QStringLiteral("Corvana.mdb"))), stored);
    } else if (!ended) {
        // The run ends where the last whole line does.
        const std::string last = m_lines[at - 1].toStdString();
        QCOMPARE(m_summary.endingDate,
                 QString::fromStdString(std::string(ReadLogLine(last).dateText)));
    }
    write(QStringLiteral("mail.log"), whole);
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(whole)));
}

// A compressed log no longer grows: its last line counts even without a line end, as in one run
// over its text, and the next run finds nothing new in it.
void TestIncremental::compressedLogCountsItsUnendedLastLine_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("many lines") << 999;  // it ends in a received message
    QTest::newRow("its only line") << 1;
}

void TestIncremental::compressedLogCountsItsUnendedLastLine() {
    QFETCH(int, lines);
    QByteArray text = join(m_lines, 0, lines);
    text.chop(1);
    const QString db = oneRun(text);
    write(QStringLiteral("mail.log.1.gz"), gzip(text));
    for (int night = 1; night <= 2; ++night) {
        QCOMPARE(run({QStringLiteral("mail.log.1.gz")}, true), QString());
        QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
    }
}

void TestIncremental::badLogAmongSeveralChangesNothing() {
    write(QStringLiteral("a.log"), join(m_lines, 0, 300));
    write(QStringLiteral("b.log"), join(m_lines, 300, 600));
    write(QStringLiteral("bad.log"), "no month here\n" + join(m_lines, 600, 700));
    const QByteArray before = TestDb::fileBytes(path(QStringLiteral("Corvana.mdb")));
    for (const bool incremental : {false, true}) {
        const QString error = run({"a.log", "b.log", "bad.log"}, incremental);
        QVERIFY2(error.startsWith(QStringLiteral("Bad MAIL.LOG file")) &&
                     error.contains(QStringLiteral("bad.log")),
                 qPrintable(error));
        QCOMPARE(TestDb::fileBytes(path(QStringLiteral("Corvana.mdb"))), before);
    }
}

void TestIncremental::logGoingOnInsideTheLineBeforeIsCounted_data() {
    // How the older log ends and the newer begins, and what one run over the two would count.
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QByteArray>("newer");
    QTest::addColumn<QByteArray>("counted");
    QTest::addColumn<bool>("compressed");
    const QList<QByteArray> lines = sampleLines();  // init() has not run yet
    const QByteArray front = join(lines, 0, 300), back = join(lines, 301, 600);
    // A rotation that copies and empties the log caught the writer in the middle of a line:
    // its two pieces are counted as the line they were, once, wherever it was cut.
    const QByteArray cut = lines[300];
    const qsizetype address = cut.indexOf("From: ") + 8;
    QTest::newRow("a line cut by the rotation")
        << front + cut.left(30) << cut.mid(30) + back << front + cut + back << false;
    QTest::newRow("a line cut, the older log compressed")
        << front + cut.left(30) << cut.mid(30) + back << front + cut + back << true;
    QTest::newRow("a line cut inside its address")
        << front + cut.left(address) << cut.mid(address) + back << front + cut + back << false;
    QTest::newRow("a line cut before its line end")
        << front + cut.chopped(1) << "\n" + back << front + cut + back << false;
    // The rest reads as March by chance: it is still the rest of September's line.
    const QByteArray mary =
        "[I] Sep 06 08:00:00 SMTP Server: New mail posted to POP3 folder. "
        "To: Mary@koru.example, From: r@x.example\n";
    const qsizetype to = mary.indexOf("To: ");
    QTest::newRow("the rest reads as a month")
        << front + mary.left(to) << mary.mid(to) + back << front + mary + back << false;
    QTest::newRow("the older log one cut line")
        << cut.left(30) << cut.mid(30) + back << cut + back << false;
    // A rest longer than the bytes a plan keeps of a log is read when the log's turn comes.
    const QByteArray padded =
        QByteArray(cut).insert(cut.indexOf("To: ") + 4, QByteArray(6000, 'z'));
    QTest::newRow("a rest of more than 4 KB")
        << front + padded.left(30) << padded.mid(30) + back << front + padded + back << false;
    // Cut between the CR and the LF of a line end: no line is lost.
    QByteArray crlf = front;
    crlf.chop(1);
    QTest::newRow("a CR LF line end cut") << crlf + "\r"
                                          << "\n" + cut + back << front + cut + back << false;
}

void TestIncremental::logGoingOnInsideTheLineBeforeIsCounted() {
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, newer);
    QFETCH(QByteArray, counted);
    QFETCH(bool, compressed);
    const QString rotated =
        compressed ? QStringLiteral("mail.log.1.gz") : QStringLiteral("mail.log.1");
    write(rotated, compressed ? gzip(older) : older);
    // The newer log is counted in two nights: the second reads on from where the first stood.
    const QByteArray later = join(m_lines, 600, 650);
    write(QStringLiteral("mail.log"), newer);
    QCOMPARE(run({rotated, QStringLiteral("mail.log")}, true), QString());
    write(QStringLiteral("mail.log"), newer + later);
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(counted + later)));
    // Both logs once more, as a run after a missed rotation would see them: nothing is new.
    QCOMPARE(run({rotated, QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(counted + later)));

    // A plain run over the two, as one log.
    const QString plain = path(QStringLiteral("plain.mdb"));
    QFile::copy(path(QStringLiteral("start.mdb")), plain);
    QCOMPARE(run({rotated, QStringLiteral("mail.log")}, false, plain), QString());
    QCOMPARE(totals(plain), totals(oneRun(counted + later)));
}

void TestIncremental::cutLineWaitsForTheRestInAnEmptyLog() {
    // The rotation cut a sent line inside its address, and the server has not written the rest
    // into the emptied log by the night's run: the piece waits, and is counted with its rest.
    const QByteArray cut = m_lines[300];
    const qsizetype address = cut.indexOf("From: ") + 8;
    write(QStringLiteral("mail.log.1"), join(m_lines, 0, 300) + cut.left(address));
    write(QStringLiteral("mail.log"), {});
    QCOMPARE(run({QStringLiteral("mail.log.1"), QStringLiteral("mail.log")}, true), QString());
    write(QStringLiteral("mail.log"), cut.mid(address) + join(m_lines, 301, 400));
    QCOMPARE(run({QStringLiteral("mail.log.1"), QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(join(m_lines, 0, 400))));
}

// The rest of a cut line too long to be kept in the plan is read when its log's turn comes: from
// the file the run planned, even when a rotation has since given its name to a new log whose
// first line is just as long.
void TestIncremental::longRestIsReadFromTheLogThatWasPlanned() {
    QByteArray cut = m_lines[300];
    cut.insert(cut.indexOf("To: ") + 4, QByteArray(6000, 'z'));
    write(QStringLiteral("mail.log.1"), join(m_lines, 0, 300) + cut.left(30));
    write(QStringLiteral("mail.log"), cut.mid(30) + join(m_lines, 301, 400));
    ProcessingRun run(
        {path(QStringLiteral("mail.log.1")), path(QStringLiteral("mail.log"))},
        path(QStringLiteral("Corvana.mdb")), [] { return kNow; }, true);
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY(QFile::rename(path(QStringLiteral("mail.log")), path(QStringLiteral("mail.log.0"))));
    QByteArray other = cut.mid(30);
    other.replace("From: u", "From: x");
    write(QStringLiteral("mail.log"), other);
    QVERIFY2(run.finish(&error), qPrintable(error));
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))),
             totals(oneRun(join(m_lines, 0, 300) + cut + join(m_lines, 301, 400))));
}

void TestIncremental::cutLineAcrossAnEmptyRotatedLog_data() {
    // A night without mail between: the emptied log was rotated too, empty, and the live log
    // holds the rest of the cut line, or (the server restarted) lines of its own.
    QTest::addColumn<bool>("restComes");
    QTest::newRow("the rest in the log after the empty one") << true;
    QTest::newRow("the server began anew") << false;
}

void TestIncremental::cutLineAcrossAnEmptyRotatedLog() {
    QFETCH(bool, restComes);
    const QByteArray cut = m_lines[300];
    const qsizetype at = restComes ? cut.indexOf("From: ") + 8 : cut.size() - 1;
    write(QStringLiteral("mail.log.2"), join(m_lines, 0, 300) + cut.left(at));
    write(QStringLiteral("mail.log.1"), {});
    write(QStringLiteral("mail.log"),
          (restComes ? cut.mid(at) : QByteArray()) + join(m_lines, 301, 400));
    const QStringList logs{"mail.log.2", "mail.log.1", "mail.log"};
    QCOMPARE(run(logs, true), QString());
    QCOMPARE(run(logs, true), QString());  // and again: nothing new, nothing held for ever
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(join(m_lines, 0, 400))));
}

void TestIncremental::pieceThatDoesNotGoOnAsALogIsRefused_data() {
    // The log before ends inside a line, yet what follows is no rest of a line of a mail log.
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QByteArray>("newer");
    const QList<QByteArray> lines = sampleLines();  // init() has not run yet
    const QByteArray front = join(lines, 0, 300), back = join(lines, 300, 400);
    QTest::newRow("no last line end, then no log")
        << front.chopped(1) << QByteArray("root:x:0:0:root:/root:/bin/sh\nbin:x:1:1\n");
    QByteArray crEnded = front;
    crEnded.replace('\n', '\r');
    QTest::newRow("lines ended by CR, then a line of text")
        << crEnded << QByteArray("not the LF of a CR LF\n") + back;
}

void TestIncremental::pieceThatDoesNotGoOnAsALogIsRefused() {
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, newer);
    write(QStringLiteral("older.log"), older);
    write(QStringLiteral("newer.log"), newer);
    const QByteArray before = TestDb::fileBytes(path(QStringLiteral("Corvana.mdb")));
    for (const bool incremental : {false, true}) {
        const QString error = run({"older.log", "newer.log"}, incremental);
        QVERIFY2(error.startsWith(QStringLiteral("Bad MAIL.LOG file")) &&
                     error.contains(QStringLiteral("newer.log")),
                 qPrintable(error));
        QCOMPARE(TestDb::fileBytes(path(QStringLiteral("Corvana.mdb"))), before);
    }
}

void TestIncremental::countingGoesOnInTheMonthOfTheLogJustBefore() {
    // Two rotated logs counted already, of August and of September; the live log goes on in
    // September. Its run must not go on from August's, whose month would then be left, and
    // September's row started afresh on the live log's first line.
    write(QStringLiteral("mail.log.2"), join(m_lines, 0, 250));
    write(QStringLiteral("mail.log.1"), join(m_lines, 250, 400));
    QCOMPARE(run({QStringLiteral("mail.log.2"), QStringLiteral("mail.log.1")}, true), QString());
    write(QStringLiteral("mail.log"), join(m_lines, 400, 500));
    QCOMPARE(run({QStringLiteral("mail.log.2"), QStringLiteral("mail.log.1"),
                  QStringLiteral("mail.log")},
                 true),
             QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(join(m_lines, 0, 500))));
}

void TestIncremental::plainRunRecordsHowFarItCounted() {
    write(QStringLiteral("mail.log"), join(m_lines, 0, 10));
    // Every run records how far it got: a plain run too, so an incremental one goes on from it.
    QCOMPARE(run({QStringLiteral("mail.log")}, false), QString());
    const QStringList afterPlain = totals(path(QStringLiteral("Corvana.mdb")));
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), afterPlain);
}

void TestIncremental::craftedProgressRowIsNeverTrusted_data() {
    QTest::addColumn<QString>("log");  // the log, compressed or not
    QTest::addColumn<QString>("set");  // what the crafted row holds
    const QString gz = QStringLiteral("mail.log.1.gz"), plain = QStringLiteral("mail.log");
    QTest::newRow("offset -100, compressed") << gz << "Offset = -100";
    QTest::newRow("offset -1, compressed") << gz << "Offset = -1";
    QTest::newRow("offset most negative, compressed") << gz << "Offset = -9223372036854775807";
    QTest::newRow("offset far past the end") << plain << "Offset = 9223372036854775807";
    QTest::newRow("offset as text") << gz << "Offset = 'many'";
    QTest::newRow("month 0") << plain << "Month = 0";
    QTest::newRow("month 13, compressed") << gz << "Month = 13";
    QTest::newRow("head length 0") << plain << "HeadLength = 0";
    QTest::newRow("head length past the offset") << plain << "HeadLength = Offset + 1";
    QTest::newRow("tail hash no hash") << gz << "TailHash = 'x'";
}

void TestIncremental::craftedProgressRowIsNeverTrusted() {
    // A row that cannot be true is no memory of the log: the log is counted as one never
    // counted, with a notice, and the row is replaced by a sound one.
    QFETCH(QString, log);
    QFETCH(QString, set);
    const QByteArray text = join(m_lines, 0, 600);
    write(log, log.endsWith(QLatin1String(".gz")) ? gzip(text) : text);
    QCOMPARE(run({log}, true), QString());
    exec(QStringLiteral("UPDATE LogProgress SET ") + set);
    QCOMPARE(run({log}, true), QString());
    QCOMPARE(m_notices.size(), 1);
    QVERIFY2(m_notices.first().contains(QStringLiteral("not sound")),
             qPrintable(m_notices.first()));
    QCOMPARE(run({log}, true), QString());
    QCOMPARE(m_notices, QStringList());
    QCOMPARE(m_summary.linesRead, 0);

    const QString db = oneRun(text);
    QCOMPARE(run({QStringLiteral("whole.log")}, false, db), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::progressTableOfAnotherShapeIsRefusedUntilRestart_data() {
    QTest::addColumn<QStringList>("craft");
    QTest::addColumn<bool>("refused");
    QTest::newRow("two rows for the same log")
        << QStringList{"INSERT INTO LogProgress (HeadHash, HeadLength, Offset, TailHash, Month, "
                       "Name, LastRun) SELECT HeadHash, HeadLength, 1, TailHash, Month, Name, "
                       "LastRun FROM LogProgress"}
        << false;
    QTest::newRow("a column missing")
        << QStringList{"DROP TABLE LogProgress",
                       "CREATE TABLE LogProgress (LogNo INTEGER PRIMARY KEY, HeadHash TEXT)"}
        << true;
    QTest::newRow("a view in its place")
        << QStringList{"ALTER TABLE LogProgress RENAME TO Kept",
                       "CREATE VIEW LogProgress AS SELECT * FROM Kept"}
        << true;
}

void TestIncremental::progressTableOfAnotherShapeIsRefusedUntilRestart() {
    QFETCH(QStringList, craft);
    QFETCH(bool, refused);
    write(QStringLiteral("mail.log"), join(m_lines, 0, 600));
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    for (const QString& sql : craft)
        exec(sql);
    write(QStringLiteral("mail.log"), join(m_lines, 0, 1000));
    const QByteArray before = TestDb::fileBytes(path(QStringLiteral("Corvana.mdb")));
    const QString error = run({QStringLiteral("mail.log")}, true);
    if (!refused) {
        QCOMPARE(error, QString());
        QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))),
                 totals(oneRun(join(m_lines, 0, 1000))));
        return;
    }
    QVERIFY2(
        error.contains(QStringLiteral("LogProgress")) && error.contains(QStringLiteral("Restart")),
        qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path(QStringLiteral("Corvana.mdb"))), before);
    // Restart makes the table anew; the log is then counted from its start.
    {
        const auto db = TestDb::open(path(QStringLiteral("Corvana.mdb")));
        QString reason;
        QVERIFY2(ResetAllCounts(*db, kNow, &reason), qPrintable(reason));
    }
    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    const QString db = path(QStringLiteral("fresh.mdb"));
    TestDb::create(db);
    QCOMPARE(run({QStringLiteral("mail.log")}, false, db), QString());
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(db));
}

void TestIncremental::logRenamedWhileReadIsCountedOnce() {
    // logrotate moves the log away while a run reads it and a new one takes its name: the run
    // counts the file it opened, and the next night reads on in it under its new name.
    QList<QByteArray> lines;
    while (lines.size() < 60000)
        lines += m_lines;
    const QByteArray old = join(lines, 0, lines.size());
    write(QStringLiteral("mail.log"), old);
    ProcessingRun reading(
        {path(QStringLiteral("mail.log"))}, path(QStringLiteral("Corvana.mdb")),
        [] { return kNow; }, true);
    QString error;
    QVERIFY2(reading.start(&error), qPrintable(error));
    QCOMPARE(reading.work(std::chrono::milliseconds(0)), ProcessingRun::Step::MoreToDo);
    QCOMPARE(reading.state(), ProcessingRun::State::Reading);
    QVERIFY(QFile::rename(path(QStringLiteral("mail.log")), path(QStringLiteral("mail.log.1"))));
    const QByteArray fresh = join(m_lines, 500, 600);
    write(QStringLiteral("mail.log"), fresh);
    QVERIFY2(reading.finish(&error), qPrintable(error));

    QCOMPARE(run({QStringLiteral("mail.log")}, true), QString());
    QCOMPARE(m_notices, QStringList());
    QCOMPARE(m_summary.linesRead, 100);
    QCOMPARE(totals(path(QStringLiteral("Corvana.mdb"))), totals(oneRun(old + fresh)));
}

void TestIncremental::logEmptiedAfterItsLastReadIsNotMarked_data() {
    QTest::addColumn<bool>("emptied");
    QTest::newRow("log as it was read") << false;
    QTest::newRow("copied and emptied by a rotation after its last read") << true;
}

void TestIncremental::logEmptiedAfterItsLastReadIsNotMarked() {
    // Where the run marks how far it counted, it keeps the bytes before that point, for the next
    // run to recognise the log by. A rotation between the last read and the mark leaves none.
    QFETCH(bool, emptied);
    const QByteArray text = join(m_lines, 0, m_lines.size());
    write(QStringLiteral("mail.log"), text);
    PlannedLogs planned;
    PlanRefusal refusal;
    QVERIFY(PlanLogs({path(QStringLiteral("mail.log"))}, true, {}, &planned, &refusal));
    LogSequence logs(std::move(planned), true);
    QString error;
    QVERIFY2(logs.openFirst(&error), qPrintable(error));
    std::string_view line;
    while (logs.reader().next(&line)) {
    }
    QCOMPARE(logs.reader().position(), qint64(text.size()));
    if (emptied) {
        QVERIFY(QFile::copy(path(QStringLiteral("mail.log")), path(QStringLiteral("mail.log.1"))));
        QVERIFY(QFile::resize(path(QStringLiteral("mail.log")), 0));
    }

    QCOMPARE(logs.endLog(text.size(), 0, 11, kNow, &error), false);
    if (emptied) {
        QVERIFY2(error.contains(QStringLiteral("became shorter")), qPrintable(error));
        QVERIFY(logs.progressRows().empty());
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(logs.progressRows().size(), size_t(1));
        QCOMPARE(logs.progressRows()[0].tailHash, Sha256Hex(text.right(LogReader::kCheckBytes)));
    }
}

QTEST_GUILESS_MAIN(TestIncremental)
#include "tst_incremental.moc"
