// Logs as servers keep them: compressed by logrotate, or piped in from another program.
#include "logproc/ProcessingRun.h"
#include "support/TestDb.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <thread>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0, 0));

// A log of a few thousand lines over three months, with long and Latin-1 lines among them.
QByteArray sampleLog() {
    QByteArray log;
    const char* months[] = {"Sep", "Oct", "Nov"};
    for (int i = 0; i < 6000; ++i) {
        const QByteArray date = QByteArray(months[i / 2000]) + " " +
                                QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray who = "user" + QByteArray::number(i % 37) + "@koru.example";
        if (i % 3 == 0)
            log +=
                "[I] " + date + " 10:00:00 SMTP Client: Sent To: x@r.example, From: " + who + "\n";
        else
            log += "[I] " + date +
                   " 10:00:00 SMTP Server: New mail posted to POP3 folder. To: " + who +
                   ", From: x@r.example\n";
        if (i % 2500 == 0)
            log += "[I] " + date + " note " + QByteArray(2 << 20, 'n') + "\n";
        if (i % 700 == 0)
            log +=
                "[I] " + date + " SMTP Server: New mail posted to POP3 folder. To: j\xf6rg@k, x\n";
    }
    return log;
}

// Traffic's counts and every user row, as text to compare.
QStringList counts(const QString& db) {
    QStringList out;
    for (const TrafficRow& row : TestDb::traffic(db))
        out << QStringLiteral("%1 %2 %3").arg(row.rowNo).arg(row.inCount).arg(row.outCount);
    for (const UsageRow& row : TestDb::usage(db))
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(row.id)
                   .arg(row.totalIn)
                   .arg(row.totalOut)
                   .arg(row.lastIn)
                   .arg(row.lastOut);
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The tool's output for input on standard input, as logrotate's compressors make it.
QByteArray compress(const QStringList& command, const QByteArray& input) {
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    if (!tool.waitForStarted())
        qFatal("cannot start %s", qPrintable(command.first()));
    tool.write(input);
    tool.closeWriteChannel();
    QByteArray out;
    while (tool.state() != QProcess::NotRunning || tool.bytesAvailable() > 0) {
        tool.waitForReadyRead(1000);
        out += tool.readAllStandardOutput();
    }
    return out;
}

// Runs the whole process on log into db; the error, empty when it succeeded.
QString process(const QString& log, const QString& db, RunDisplay* display = nullptr) {
    ProcessingRun run(log, db, [] { return kNow; });
    QString error;
    if (!run.start(&error))
        return error;
    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    while (step == ProcessingRun::Step::MoreToDo) {
        step = run.work(std::chrono::milliseconds(20));
        if (display)
            *display = run.display();
    }
    if (step == ProcessingRun::Step::Failed)
        return run.error();
    return run.finish(&error) ? QString() : error;
}

}  // namespace

class TestLogFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void compressedLogCountsAsItsText_data();
    void compressedLogCountsAsItsText();
    void damagedCompressedLogChangesNothing_data();
    void damagedCompressedLogChangesNothing();
    void pipeIsReadToItsEnd();
    void standardInputThroughTheCli_data();
    void standardInputThroughTheCli();

private:
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_log;
    QString m_plainDb;  // what the plain log gives
};

void TestLogFormats::initTestCase() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = sampleLog();
    writeFile(path("mail.log"), m_log);
    m_plainDb = path("plain.mdb");
    TestDb::create(m_plainDb);
    QCOMPARE(process(path("mail.log"), m_plainDb), QString());
}

void TestLogFormats::init() {
    QFile::remove(path("Corvana.mdb"));
    QFile::remove(path("pipe"));
    TestDb::create(path("Corvana.mdb"));
}

void TestLogFormats::compressedLogCountsAsItsText_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("members");
    QTest::newRow("gzip") << QStringList{"gzip", "-6", "-c"} << 1;
    QTest::newRow("gzip, two members") << QStringList{"gzip", "-1", "-c"} << 2;
    QTest::newRow("bzip2") << QStringList{"bzip2", "-c"} << 1;
    QTest::newRow("bzip2, two streams") << QStringList{"bzip2", "-c"} << 2;
    QTest::newRow("xz") << QStringList{"xz", "-c"} << 1;
    QTest::newRow("zstd") << QStringList{"zstd", "-q", "-c"} << 1;
    QTest::newRow("zstd, two frames") << QStringList{"zstd", "-q", "-c"} << 2;
}

void TestLogFormats::compressedLogCountsAsItsText() {
    QFETCH(QStringList, command);
    QFETCH(int, members);
    // Named as logrotate names them; the content, not the name, tells the format.
    QByteArray packed;
    if (members == 1) {
        packed = compress(command, m_log);
    } else {
        const qsizetype half = m_log.indexOf('\n', m_log.size() / 2) + 1;
        packed = compress(command, m_log.left(half)) + compress(command, m_log.mid(half));
    }
    writeFile(path("mail.log.2"), packed);
    RunDisplay shown;
    QCOMPARE(process(path("mail.log.2"), path("Corvana.mdb"), &shown), QString());
    QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
    QCOMPARE(shown.progressMaximum, qint64(packed.size()));
    QCOMPARE(shown.bytesRead, qint64(m_log.size()));
}

void TestLogFormats::damagedCompressedLogChangesNothing_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("gzip, a byte changed") << QStringList{"gzip", "-c"} << "flip"
                                          << "damaged";
    QTest::newRow("gzip, cut short") << QStringList{"gzip", "-c"} << "cut"
                                     << "ends before";
    QTest::newRow("bzip2, a byte changed") << QStringList{"bzip2", "-c"} << "flip"
                                           << "damaged";
    QTest::newRow("xz, cut short") << QStringList{"xz", "-c"} << "cut"
                                   << "ends before";
    QTest::newRow("zstd, a byte changed") << QStringList{"zstd", "-q", "-c"} << "flip"
                                          << "damaged";
}

void TestLogFormats::damagedCompressedLogChangesNothing() {
    QFETCH(QStringList, command);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QByteArray packed = compress(command, m_log);
    if (damage == QLatin1String("flip"))
        packed[packed.size() / 2] = static_cast<char>(packed[packed.size() / 2] ^ 0x55);
    else
        packed.chop(packed.size() / 3);
    writeFile(path("mail.log.1.gz"), packed);
    const QByteArray before = TestDb::fileBytes(path("Corvana.mdb"));
    const QString error = process(path("mail.log.1.gz"), path("Corvana.mdb"));
    QVERIFY2(error.contains(message) && error.contains(QStringLiteral("mail.log.1.gz")),
             qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path("Corvana.mdb")), before);
}

void TestLogFormats::pipeIsReadToItsEnd() {
    const QByteArray fifo = QFile::encodeName(path("pipe"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    std::thread writer([this] {
        QFile out(path("pipe"));
        if (out.open(QIODevice::WriteOnly)) {
            for (qsizetype at = 0; at < m_log.size(); at += 65536)
                out.write(m_log.mid(at, 65536));
        }
    });
    RunDisplay shown;
    const QString error = process(path("pipe"), path("Corvana.mdb"), &shown);
    writer.join();
    QCOMPARE(error, QString());
    QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
    QCOMPARE(shown.progressMaximum, qint64(0));  // a pipe's size is not known
    QCOMPARE(shown.bytesRead, qint64(m_log.size()));
    QVERIFY(shown.linesRead > 6000);
}

void TestLogFormats::standardInputThroughTheCli_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("-") << "-" << false;
    QTest::newRow("/dev/stdin") << "/dev/stdin" << false;
    QTest::newRow("- with gzip") << "-" << true;
}

void TestLogFormats::standardInputThroughTheCli() {
    QFETCH(QString, name);
    QFETCH(bool, gzip);
    QProcess cli;
    cli.start(QStringLiteral(CORVANA_CLI),
              {QStringLiteral("--db"), path("Corvana.mdb"), QStringLiteral("process"), name});
    QVERIFY(cli.waitForStarted());
    cli.write(gzip ? compress({"gzip", "-c"}, m_log) : m_log);
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
}

QTEST_GUILESS_MAIN(TestLogFormats)
#include "tst_logformats.moc"
