// The nightly job as an administrator sets it up: one log name, the real logrotate moving the
// log on every morning, nights missed now and then. Only what a user sees decides: the lists,
// the months, and what corvana-cli says and returns.
#include "support/TestDb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result {
    int status = -1;
    QByteArray out, err;
};

// count received messages on that date, for who0@koru.example, who1@koru.example ...
QByteArray receivedBy(const char* date, const char* who, int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray("[I] ") + date +
                " 10:00:00 SMTP Server: New mail posted to POP3 folder. To: " + who +
                QByteArray::number(i) + "@koru.example, From: x@y\n";
    return text;
}

// Five months of lines (Aug to Dec), messages among noise, cut into days.
QList<QByteArray> dayOfLines(int day, int days) {
    QList<QByteArray> lines;
    const char* months[] = {"Aug", "Sep", "Oct", "Nov", "Dec"};
    const int perDay = 120;
    for (int i = day * perDay; i < (day + 1) * perDay; ++i) {
        const int month = i * 5 / (days * perDay);
        const QByteArray date =
            QByteArray(months[month]) + " " + QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray who = "u" + QByteArray::number(i % 17) + "@koru.example";
        if (i % 3 == 0)
            lines << "[I] " + date + " 08:00:00 SMTP Client: Sent To: r@x.example, From: " + who +
                         "\n";
        else if (i % 5 == 4)
            lines << "[W] " + date + " 08:00:00 POP3 Server: noise\n";
        else
            lines << "[I] " + date +
                         " 08:00:00 SMTP Server: New mail posted to POP3 folder. To: " + who +
                         ", From: r@x.example\n";
    }
    return lines;
}

}  // namespace

class TestNightly : public QObject {
    Q_OBJECT

private slots:
    void init();
    void weekOfNightsEqualsOneRun_data();
    void weekOfNightsEqualsOneRun();
    void logCountedLastRotatedAwayIsSaid();
    void logCountedLastReplacedBesideAnOlderRotationIsSaid();
    void rotationCountedAfterTheLiveLogHidesNoLines();
    void jobRightAfterTheRotationSaysNoGap();
    void unendedLastLineRotatedAndCompressedIsCounted();
    void firstNightsBeforeAnyRotation();
    void restartThenIncrementalCountsAgain();
    void summaryDatabaseSectionIsTheFile();
    void noHomeRefusesToGuessAFolder();
    void pipeThatBeginsOtherwiseIsRefused();
    void moreLogsThanTheSoftFileLimit();
    void runOutOfMemoryIsSaidAndChangesNothing();
    void failedWriteLeavesTheFileWholeOnItsOwn();
    void linkedLogRotatedWhereItsFileIs_data();
    void linkedLogRotatedWhereItsFileIs();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    Result cli(const QStringList& args, const QProcessEnvironment& env = {},
               const QByteArray& input = {}) const;
    void append(const QByteArray& bytes);
    // Rotates log (by default mail.log) as logrotate does with those options.
    void rotate(const QString& options, int keep, const QString& log = {});
    // What a user sees of db: the all-time lists and the months' counts.
    QByteArray seen(const QString& db) const;
    QString oneRun(const QByteArray& text);
    // A log of count received messages, each for an address of its own, in many.log.
    void writeManyAddresses(int count);
    // The program run under the shell's ulimit with that option (a limit on the process it runs).
    Result limited(const QString& limit, const QStringList& args) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_whole;  // every line written to the log so far
    qint64 m_lastRotation = 0;
};

void TestNightly::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_whole.clear();
    QCOMPARE(cli({"--db", path("Corvana.mdb"), "init"}).status, 0);
}

Result TestNightly::cli(const QStringList& args, const QProcessEnvironment& env,
                        const QByteArray& input) const {
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVANA_CLI), args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    Result r;
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

void TestNightly::append(const QByteArray& bytes) {
    QFile log(path("mail.log"));
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
    log.write(bytes);
    m_whole += bytes;
}

void TestNightly::rotate(const QString& options, int keep, const QString& log) {
    // Names made by dateext hold the second; two rotations in one second would share one.
    // logrotate takes its second from time(), whose coarse clock may trail the precise one by a
    // tick, so the next rotation waits until even that clock has moved past the last one's second.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDateTime::currentMSecsSinceEpoch() >= (m_lastRotation + 1) * 1000 + 100, 3000);
    QFile conf(path("logrotate.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(QStringLiteral("\"%1\" {\n    rotate %2\n    missingok\n    %3\n}\n")
                   .arg(log.isEmpty() ? path("mail.log") : log)
                   .arg(keep)
                   .arg(QString(options).replace(QLatin1Char(','), QStringLiteral("\n    ")))
                   .toUtf8());
    conf.close();
    QProcess logrotate;
    logrotate.start(QStringLiteral(LOGROTATE),
                    {"-f", "-s", path("logrotate.state"), path("logrotate.conf")});
    QVERIFY(logrotate.waitForFinished(60000));
    QVERIFY2(logrotate.exitCode() == 0, logrotate.readAllStandardError().constData());
    m_lastRotation = QDateTime::currentSecsSinceEpoch();
}

QByteArray TestNightly::seen(const QString& db) const {
    QByteArray shown;
    for (const char* kind : {"total-in", "total-out"})
        shown += cli({"--db", db, "report", kind, "--all"}).out;
    // The months without their time stamps, which tell when a run wrote them.
    for (const QByteArray& line : cli({"--db", db, "activity"}).out.split('\n'))
        shown += line.left(36) + '\n';
    return shown;
}

QString TestNightly::oneRun(const QByteArray& text) {
    const QString db = path("one.mdb");
    QFile::remove(db);
    cli({"--db", db, "init"});
    QFile whole(path("whole.log"));
    whole.open(QIODevice::WriteOnly | QIODevice::Truncate);
    whole.write(text);
    whole.close();
    const Result r = cli({"--db", db, "process", path("whole.log")});
    if (r.status != 0)
        qFatal("%s", r.err.constData());
    return db;
}

void TestNightly::weekOfNightsEqualsOneRun_data() {
    QTest::addColumn<QString>("options");  // logrotate's, comma for a line break
    QTest::addColumn<QList<int>>("missed");
    const QList<std::pair<const char*, QString>> modes = {
        {"compress", "compress,create"},
        {"delaycompress", "compress,delaycompress,create"},
        {"dateext", "dateext,dateformat -%Y%m%d%H%M%S,compress,delaycompress,create"},
        {"copytruncate", "copytruncate,compress"},
    };
    const QList<std::pair<const char*, QList<int>>> nights = {
        {"one night missed", {3}},
        {"two nights missed", {2, 3}},
        {"six nights missed", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& [mode, options] : modes) {
        for (const auto& [name, missed] : nights)
            QTest::addRow("%s, %s", mode, name) << options << missed;
    }
}

void TestNightly::weekOfNightsEqualsOneRun() {
    QFETCH(QString, options);
    QFETCH(QList<int>, missed);
    const QString db = path("Corvana.mdb");
    const int days = 8;
    // Each day the server writes its lines; the run at night, unless the machine is off; the
    // rotation every morning all the same.
    for (int day = 0; day < days; ++day) {
        append(dayOfLines(day, days).join());
        if (!missed.contains(day)) {
            const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
            QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
        }
        if (day + 1 < days)
            rotate(options, 10);
    }
    const QByteArray expected = seen(oneRun(m_whole));
    QVERIFY(expected.contains("u3@koru.example") && expected.contains("December"));
    QCOMPARE(seen(db), expected);
    // A run more finds nothing new.
    const Result again =
        cli({"--db", db, "process", "--incremental", "--format=json", path("mail.log")});
    QCOMPARE(again.status, 0);
    const QJsonObject run = QJsonDocument::fromJson(again.out).object()["run"].toObject();
    QCOMPARE(run["lines_read"].toInteger(), 0);
}

void TestNightly::logCountedLastRotatedAwayIsSaid() {
    const QString db = path("Corvana.mdb");
    append(dayOfLines(0, 6).join());
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    // Four nights missed, and logrotate keeps two: the log counted last is gone.
    for (int day = 1; day < 6; ++day) {
        rotate(QStringLiteral("compress,create"), 2);
        append(dayOfLines(day, 6).join());
    }
    const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
    QCOMPARE(r.status, 4);
    QVERIFY2(r.err.contains("rotated away") && r.err.contains("mail.log.2.gz"), r.err.constData());
    // What was there is counted: the first day and the last three.
    const QByteArray there = dayOfLines(0, 6).join() + dayOfLines(3, 6).join() +
                             dayOfLines(4, 6).join() + dayOfLines(5, 6).join();
    QCOMPARE(seen(db), seen(oneRun(there)));
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
}

void TestNightly::logCountedLastReplacedBesideAnOlderRotationIsSaid() {
    // The log counted last is emptied by hand (or by a server that starts its log anew) rather
    // than rotated; beside it lies an older log, counted on an earlier night. That one does not
    // make the counts whole again: the gap is said, and the month goes on as after any gap.
    const QString db = path("Corvana.mdb");
    const QByteArray march = receivedBy("Mar 01", "m", 10), early = receivedBy("Dec 05", "b", 30),
                     late = receivedBy("Dec 09", "c", 20);
    append(march);
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    rotate(QStringLiteral("create"), 4);
    append(early);
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    QFile log(path("mail.log"));
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(late);
    log.close();

    const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
    QCOMPARE(r.status, 4);
    QVERIFY2(r.err.contains("rotated away"), r.err.constData());
    QCOMPARE(seen(db), seen(oneRun(march + early + late)));
}

void TestNightly::rotationCountedAfterTheLiveLogHidesNoLines() {
    // An older rotation counted by hand after the nightly job began (as an archive, with its own
    // date): the live log is still the one counting goes on in, and after the next rotation the
    // lines written to it since are counted, without a gap said.
    const QString db = path("Corvana.mdb");
    QFile older(path("mail.log.1"));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write(receivedBy("Nov 20", "a", 5));
    older.close();
    append(receivedBy("Dec 01", "b", 5));
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    QCOMPARE(cli({"--db", db, "process", "--as-of", yesterday, path("mail.log.1")}).status, 0);
    append(receivedBy("Dec 02", "c", 7));
    rotate(QStringLiteral("create"), 5);
    append(receivedBy("Dec 03", "d", 3));

    const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
    QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
    const QByteArray listed = cli({"--db", db, "report", "total-in", "--all"}).out;
    for (const char* who : {"a0@", "b4@", "c6@", "d2@"})
        QVERIFY2(listed.contains(who), listed.constData());
}

void TestNightly::jobRightAfterTheRotationSaysNoGap() {
    // The job runs just after logrotate, so it always finds the live log empty and reads on in
    // the rotated one; a quiet night in between. Once the first log is rotated away, nothing
    // is missing all the same.
    const QString db = path("Corvana.mdb");
    append(receivedBy("Dec 10", "a", 3));
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    for (int night = 2; night <= 5; ++night) {
        if (night != 2)
            append(
                receivedBy("Dec 10", QByteArray("n" + QByteArray::number(night)).constData(), 3));
        rotate(QStringLiteral("create"), 2);
        const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
        QVERIFY2(r.status == 0 && r.err.isEmpty(),
                 qPrintable(QStringLiteral("night %1: %2").arg(night).arg(r.err)));
    }
    QCOMPARE(seen(db), seen(oneRun(m_whole)));
}

void TestNightly::unendedLastLineRotatedAndCompressedIsCounted() {
    const QString db = path("Corvana.mdb");
    QByteArray text = dayOfLines(0, 2).join();
    text.chop(1);  // the server was writing it when the run began
    append(text);
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    rotate(QStringLiteral("compress,create"), 5);
    append(dayOfLines(1, 2).join());
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    QCOMPARE(seen(db), seen(oneRun(text + '\n' + dayOfLines(1, 2).join())));
}

void TestNightly::firstNightsBeforeAnyRotation() {
    const QString db = path("Corvana.mdb");
    for (int night = 0; night < 3; ++night) {
        append(dayOfLines(night, 3).join());
        const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
        QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
    }
    QCOMPARE(seen(db), seen(oneRun(m_whole)));
}

void TestNightly::restartThenIncrementalCountsAgain() {
    const QString db = path("Corvana.mdb");
    append(dayOfLines(0, 2).join());
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    const Result restart = cli({"--db", db, "restart", "--yes"});
    QCOMPARE(restart.status, 0);
    QVERIFY(restart.out.contains("counted again from their start"));
    append(dayOfLines(1, 2).join());
    QCOMPARE(cli({"--db", db, "process", "--incremental", path("mail.log")}).status, 0);
    QCOMPARE(seen(db), seen(oneRun(m_whole)));
}

void TestNightly::summaryDatabaseSectionIsTheFile() {
    // Five messages in January; the log's last line is in the next January, whose month row
    // starts afresh: the database then holds none of the five.
    QByteArray text;
    for (int i = 0; i < 5; ++i)
        text +=
            "[I] Jan 05 08:00:00 SMTP Server: New mail posted to POP3 folder. To: a@k, "
            "From: r@x\n";
    for (const char* month :
         {"Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan"})
        text += QByteArray("[W] ") + month + " 02 08:00:00 POP3 Server: noise\n";
    append(text);
    const QString db = path("Corvana.mdb");
    const Result r = cli({"--db", db, "process", "--format=json", path("mail.log")});
    QCOMPARE(r.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    const QJsonObject database = doc["database"].toObject();
    const std::vector<TrafficRow> rows = TestDb::traffic(db);
    QCOMPARE(database["path"].toString(), QFileInfo(db).absoluteFilePath());
    QCOMPARE(doc["run"].toObject()["database"].toString(), QFileInfo(db).absoluteFilePath());
    QCOMPARE(doc["run"].toObject()["received"].toInteger(), 5);
    QCOMPARE(database["month"].toString(), QStringLiteral("January"));
    QCOMPARE(database["received_this_month"].toDouble(), rows[0].inCount);
    QCOMPARE(database["received_total"].toDouble(), rows[12].inCount);
    QCOMPARE(database["received_total"].toDouble(), 0.0);

    const Result text2 = cli({"--db", db, "process", path("mail.log")});
    QVERIFY(text2.out.contains(QByteArray("  Received in total:").leftJustified(35) + "0\n"));
    QVERIFY(text2.out.contains(QByteArray("  File:").leftJustified(35) +
                               QFileInfo(db).absoluteFilePath().toUtf8() + "\n"));
}

void TestNightly::noHomeRefusesToGuessAFolder() {
    append(dayOfLines(0, 1).join());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    QFile::remove(path("Corvana.mdb"));
    const bool rootHadOne = QFileInfo::exists(QStringLiteral("/.local/share/Corvana"));
    // A copy of the program away from the build's own database, as an installed one stands.
    const QString installed = path("corvana-cli");
    QVERIFY(QFile::copy(QStringLiteral(CORVANA_CLI), installed));
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setProcessEnvironment(env);
    process.start(installed, {"process", path("mail.log")});
    QVERIFY(process.waitForFinished(60000));
    Result r;
    r.status = process.exitCode();
    r.err = process.readAllStandardError();
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("HOME") && r.err.contains("--db"), r.err.constData());
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.local/share/Corvana")), rootHadOne);
    // Named, the database is used as it is.
    QCOMPARE(cli({"--db", path("named.mdb"), "init"}, env).status, 0);
    QCOMPARE(cli({"--db", path("named.mdb"), "process", path("mail.log")}, env).status, 0);
}

void TestNightly::pipeThatBeginsOtherwiseIsRefused() {
    // The journal through a pipe: read on while it begins as it did; once its oldest part is
    // trimmed, refused instead of counted again.
    const QString db = path("Corvana.mdb");
    const QStringList args{"--db", db, "process", "--incremental", "-"};
    const QByteArray days = dayOfLines(0, 3).join() + dayOfLines(1, 3).join();
    QCOMPARE(cli(args, {}, dayOfLines(0, 3).join()).status, 0);
    QCOMPARE(cli(args, {}, days).status, 0);
    const QByteArray before = TestDb::fileBytes(db);
    const Result trimmed = cli(args, {}, dayOfLines(1, 3).join() + dayOfLines(2, 3).join());
    QCOMPARE(trimmed.status, 1);
    QVERIFY2(trimmed.err.contains("--cursor-file"), trimmed.err.constData());
    QCOMPARE(TestDb::fileBytes(db), before);
    QCOMPARE(seen(db), seen(oneRun(days)));

    // A pipe that ends in an unended line longer than the reader holds has not shrunk.
    const QString other = path("long.mdb");
    QCOMPARE(cli({"--db", other, "init"}).status, 0);
    const Result longTail = cli({"--db", other, "process", "--incremental", "-"}, {},
                                days + "[I] Dec 01 10:00:00 " + QByteArray(2 << 20, 'a'));
    QVERIFY2(longTail.status == 0, longTail.err.constData());
}

void TestNightly::moreLogsThanTheSoftFileLimit() {
    // Archived logs by the hundred in one run, under a soft limit on open files below their
    // number (1024 is usual): every log stays open until its turn.
    constexpr int kLogs = 300;
    QProcess hard;
    hard.start(QStringLiteral("sh"), {"-c", "ulimit -Hn"});
    QVERIFY(hard.waitForFinished());
    const QByteArray hardLimit = hard.readAllStandardOutput().trimmed();
    if (hardLimit != "unlimited" && hardLimit.toLongLong() < kLogs + 64)
        QSKIP("the hard limit on open files is below the number of logs");
    QStringList args{"-c",
                     "ulimit -Sn 128 && exec \"$0\" \"$@\"",
                     QStringLiteral(CORVANA_CLI),
                     "--db",
                     path("Corvana.mdb"),
                     "process"};
    for (int i = 0; i < kLogs; ++i) {
        const QString name = path(QStringLiteral("l%1.log").arg(i, 3, 10, QLatin1Char('0')));
        QFile log(name);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("[I] Dec 01 10:00:00 SMTP Server: New mail posted to POP3 folder. To: u" +
                  QByteArray::number(i) + "@koru.example, From: q@x\n");
        args << name;
    }
    QProcess run;
    run.start(QStringLiteral("sh"), args);
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    const Result report =
        cli({"--db", path("Corvana.mdb"), "report", "total-in", "--all", "--format", "csv"});
    QCOMPARE(report.status, 0);
    QCOMPARE(report.out.count('\n'), kLogs + 1);  // the heading and a row for each address
}

// A log of more addresses than the machine has memory for (here: an address space just above
// what reading the database takes) ends the run with a line that says so and status 1, the
// database as it was; not with an abort and a core dump.
void TestNightly::writeManyAddresses(int count) {
    QByteArray log;
    for (int i = 0; i < count; ++i)
        log += "[I] Dec 01 10:00:00 SMTP Server: New mail posted to POP3 folder. To: user" +
               QByteArray::number(i) + "@koru.example, From: q@x\n";
    QFile file(path("many.log"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
}

Result TestNightly::limited(const QString& limit, const QStringList& args) const {
    QProcess run;
    run.setWorkingDirectory(m_dir->path());
    // A write past a file-size limit would otherwise end the program by a signal.
    run.start(QStringLiteral("sh"),
              QStringList{
                  "-c", QStringLiteral("trap '' XFSZ; ulimit %1 && exec \"$0\" \"$@\"").arg(limit),
                  QStringLiteral(CORVANA_CLI)} +
                  args);
    run.waitForFinished(120000);
    return Result{run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
                  run.readAllStandardOutput(), run.readAllStandardError()};
}

void TestNightly::runOutOfMemoryIsSaidAndChangesNothing() {
    const QString db = path("Corvana.mdb");
    const auto underLimit = [&](int megabytes, const QStringList& args) {
        return limited(QStringLiteral("-v %1").arg(megabytes * 1024),
                       QStringList{"--db", db} + args);
    };
    // The least address space in which the program opens the database and reads a list.
    int low = 8, high = 4096;
    if (underLimit(high, {"activity"}).status != 0)
        QSKIP("the program does not start in 4 GB of address space");
    while (high - low > 4) {
        const int mid = (low + high) / 2;
        (underLimit(mid, {"activity"}).status == 0 ? high : low) = mid;
    }
    writeManyAddresses(400000);
    const QByteArray before = TestDb::fileBytes(db);
    const Result r = underLimit(high + 16, {"process", path("many.log")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.startsWith("corvana-cli: ") && r.err.count('\n') == 1, r.err.constData());
    QCOMPARE(TestDb::fileBytes(db), before);
    // With the memory it needs, the same run counts every address.
    QCOMPARE(cli({"--db", db, "process", path("many.log")}).status, 0);
}

void TestNightly::failedWriteLeavesTheFileWholeOnItsOwn() {
    // The disk fills while the run writes (here a limit on file sizes, which the engine meets as
    // a write error, as it meets a full disk). The file must be as it was on its own, with no
    // journal beside it that only a program allowed to write it could play back: a copy of it is
    // a good copy, and a reader without write access can read it.
    const QString db = path("Corvana.mdb");
    writeManyAddresses(60000);
    const QByteArray before = TestDb::fileBytes(db);
    const Result r = limited(QStringLiteral("-f %1").arg(before.size() / 1024 + 64),
                             {"--db", db, "process", path("many.log")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.startsWith("corvana-cli: ") && r.err.count('\n') == 1, r.err.constData());
    QVERIFY(!QFile::exists(db + "-journal"));
    QCOMPARE(TestDb::fileBytes(db), before);
    QCOMPARE(cli({"--db", db, "process", path("many.log")}).status, 0);
}

void TestNightly::linkedLogRotatedWhereItsFileIs_data() {
    QTest::addColumn<QString>("file");  // what the link mail.log names
    QTest::newRow("in another folder") << QStringLiteral("server/mail.log");
    QTest::newRow("in the same folder, by another name") << QStringLiteral("maillog");
}

void TestNightly::linkedLogRotatedWhereItsFileIs() {
    // The log named in the nightly job is a link to the server's own log; logrotate, which
    // leaves links alone, rotates that file under its own name, in its own folder.
    QFETCH(QString, file);
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(path(file)).path()));
    QVERIFY(QFile::link(path(file), path("mail.log")));
    const QString db = path("Corvana.mdb");
    for (int night = 0; night < 3; ++night) {
        append(dayOfLines(2 * night, 6).join());  // through the link
        const Result r = cli({"--db", db, "process", "--incremental", path("mail.log")});
        QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
        append(dayOfLines(2 * night + 1, 6).join());
        rotate(QStringLiteral("create"), 4, path(file));
    }
    const Result last = cli({"--db", db, "process", "--incremental", path("mail.log")});
    QVERIFY2(last.status == 0 && last.err.isEmpty(), last.err.constData());
    QCOMPARE(seen(db), seen(oneRun(m_whole)));
}

QTEST_GUILESS_MAIN(TestNightly)
#include "tst_nightly.moc"
