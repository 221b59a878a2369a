// Logs as servers keep them: compressed by logrotate, or piped in from another program.
#include "logproc/LogFormats.h"
#include "logproc/LogReader.h"
#include "logproc/ProcessingRun.h"
#include "support/LogRuns.h"
#include "support/TestDb.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <isa-l/crc.h>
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
    return LogRuns::totals(db, true);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The tool's output for input on standard input, as logrotate's compressors make it.
QByteArray compress(const QStringList& command, const QByteArray& input) {
    return LogRuns::compress(command, input);
}

void appendLe(QByteArray* bytes, quint32 value, int size) {
    for (int i = 0; i < size; ++i)
        bytes->append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One gzip member of data, its blocks stored as they are or deflated; a file name of
// nameLength bytes in its header (0 for none) sets its size to the byte.
QByteArray gzipMember(const QByteArray& data, bool deflated, int nameLength) {
    QByteArray member("\x1f\x8b\x08", 3);
    member.append(static_cast<char>(nameLength > 0 ? 0x08 : 0));  // FNAME
    member.append(QByteArray(4, '\0'));                           // no time
    member.append(QByteArray("\x00\x03", 2));
    if (nameLength > 0)
        member.append(QByteArray(nameLength - 1, 'n') + '\0');
    if (deflated) {
        // qCompress: a 4-byte length, then a zlib stream with a 2-byte head and a 4-byte tail.
        const QByteArray zlib = qCompress(data, 6);
        member.append(zlib.mid(6, zlib.size() - 10));
    } else {
        qsizetype at = 0;
        do {
            const qsizetype n = std::min<qsizetype>(65535, data.size() - at);
            member.append(static_cast<char>(at + n == data.size() ? 1 : 0));
            appendLe(&member, static_cast<quint32>(n), 2);
            appendLe(&member, static_cast<quint32>(~n & 0xffff), 2);
            member.append(data.mid(at, n));
            at += n;
        } while (at < data.size());
    }
    appendLe(&member,
             crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<uint64_t>(data.size())),
             4);
    appendLe(&member, static_cast<quint32>(data.size()), 4);
    return member;
}

// Runs the whole process on log into db; the error, empty when it succeeded.
QString process(const QString& log, const QString& db, RunDisplay* display = nullptr) {
    LogRuns::Options options;
    options.now = kNow;
    options.display = display;
    return LogRuns::process({log}, db, options);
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
    void gzipMemberEndingAtAReadEdge_data();
    void gzipMemberEndingAtAReadEdge();
    void pipeIsReadToItsEnd();
    void decoderMemoryIsCapped_data();
    void decoderMemoryIsCapped();
    void gzipTrailingGarbageIsLeftWithAWarning();
    void overlongAddressIsSkipped_data();
    void overlongAddressIsSkipped();
    void standardInputThroughTheCli_data();
    void standardInputThroughTheCli();
    void formatTableMatchesTheToolsAndTheDocs_data();
    void formatTableMatchesTheToolsAndTheDocs();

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
                                           << "damaged (bzip2 data: corrupt data)";
    QTest::newRow("xz, cut short") << QStringList{"xz", "-c"} << "cut"
                                   << "ends before";
    QTest::newRow("xz, a byte changed") << QStringList{"xz", "-c"} << "flip"
                                        << "damaged (xz data: corrupt data)";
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

void TestLogFormats::gzipMemberEndingAtAReadEdge_data() {
    QTest::addColumn<int>("beforeEdge");  // bytes from the member's end to the edge of a read
    for (const int bytes : {-2, 0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 16})
        QTest::addRow("%d bytes before", bytes) << bytes;
}

// The compressed log is taken in blocks of 1 MB after its first 6 bytes, and decoded into
// blocks of 1 MB. A member that ends a few bytes before the end of a block of input, just as
// its text fills a block of output, leaves the inflater holding the next member's first bytes
// from the block before.
void TestLogFormats::gzipMemberEndingAtAReadEdge() {
    QFETCH(int, beforeEdge);
    constexpr qsizetype kBlock = 1 << 20;
    const qsizetype textEnd = 2 * kBlock;  // the text of the first two members
    const qsizetype edge = 6 + kBlock;     // where the second member's bytes should end
    // A stored first member, and a deflated second one ending where wanted: its name
    // lengthens it to the byte.
    qsizetype stored = kBlock - 300'000;
    QByteArray first, second;
    for (;;) {
        first = gzipMember(m_log.left(stored), false, 0);
        second = gzipMember(m_log.mid(stored, textEnd - stored), true, 0);
        if (first.size() + second.size() + 2 <= edge - beforeEdge)
            break;
        stored -= first.size() + second.size() + 64 - (edge - beforeEdge);
    }
    const int name = static_cast<int>(edge - beforeEdge - first.size() - second.size());
    second = gzipMember(m_log.mid(stored, textEnd - stored), true, name);
    QCOMPARE(first.size() + second.size(), edge - beforeEdge);
    writeFile(path("mail.log.1.gz"), first + second + gzipMember(m_log.mid(textEnd), true, 0));
    QCOMPARE(process(path("mail.log.1.gz"), path("Corvana.mdb")), QString());
    QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
}

void TestLogFormats::decoderMemoryIsCapped_data() {
    QTest::addColumn<QString>("make");     // a shell command from mail.log to huge.log.z
    QTest::addColumn<QString>("message");  // empty: the log counts as its text
    QTest::newRow("xz -9") << "xz -9 -c mail.log" << QString();
    QTest::newRow("zstd --long=31, a file") << "zstd -q --long=31 -c mail.log" << QString();
    QTest::newRow("zstd --long=31, from a pipe")
        << "cat mail.log | zstd -q --long=31"
        << "needs 2048 MiB of memory to decode (its zstd window, as zstd --long=31 makes it), "
           "more than the 128 MiB";
    QTest::newRow("xz, a 4 GiB dictionary in its header")
        << "4gib"
        << "MiB of memory to decode (its xz dictionary), more than the 128 MiB";
}

// What a compressed log's header asks of memory is capped: a file of a few kilobytes must not
// take gigabytes. xz -9 and zstd --long=31 on a file stay within the cap.
void TestLogFormats::decoderMemoryIsCapped() {
    QFETCH(QString, make);
    QFETCH(QString, message);
    const QString log = path("huge.log.z");
    if (make == QLatin1String("4gib")) {
        // xz -0 puts one block header at byte 12, its LZMA2 dictionary byte at 16: 40 is the
        // largest, 4 GiB. The header's CRC32 follows its 8 bytes.
        QByteArray packed = compress({"xz", "-0", "-c"}, m_log);
        QCOMPARE(packed.mid(12, 4), QByteArray("\x02\x00\x21\x01", 4));
        packed[16] = 40;
        QByteArray crc;
        appendLe(
            &crc,
            crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(packed.constData()) + 12, 8),
            4);
        packed.replace(20, 4, crc);
        writeFile(log, packed);
    } else {
        QProcess shell;
        shell.setWorkingDirectory(m_dir->path());
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), make + QStringLiteral(" > ") + log});
        QVERIFY(shell.waitForFinished() && shell.exitCode() == 0);
    }
    const QByteArray before = TestDb::fileBytes(path("Corvana.mdb"));
    const QString error = process(log, path("Corvana.mdb"));
    if (message.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
        return;
    }
    QVERIFY2(error.contains(message) && error.contains(QStringLiteral("huge.log.z")),
             qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path("Corvana.mdb")), before);
}

// As zcat does: the text of the gzip data counts, and what follows it is left with a warning.
void TestLogFormats::gzipTrailingGarbageIsLeftWithAWarning() {
    writeFile(path("mail.log.gz"), compress({"gzip", "-c"}, m_log) + "not gzip at all\n");
    LogReader reader;
    QString error;
    QVERIFY(reader.open(path("mail.log.gz"), &error));
    QByteArray text;
    std::string_view line;
    while (reader.next(&line)) {
        text.append(line.data(), qsizetype(line.size()));
        if (!reader.inLongLine() || reader.lineEnded())
            text.append('\n');
    }
    QCOMPARE(reader.error(), QString());
    QCOMPARE(text, m_log);
    QVERIFY2(reader.warning().contains(QStringLiteral("trailing garbage")),
             qPrintable(reader.warning()));
    // The run says so too, among what it has to say besides its counts.
    LogRuns::Options options;
    options.now = kNow;
    QStringList notices;
    options.notices = &notices;
    QCOMPARE(LogRuns::process({path("mail.log.gz")}, path("Corvana.mdb"), options), QString());
    QVERIFY2(notices.join(' ').contains(QStringLiteral("trailing garbage")),
             qPrintable(notices.join(' ')));
    QCOMPARE(counts(path("Corvana.mdb")), counts(m_plainDb));
}

void TestLogFormats::overlongAddressIsSkipped_data() {
    QTest::addColumn<QByteArray>("lead");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<qint64>("skippedSent");
    QTest::newRow("From: of 64 MB")
        << QByteArray("SMTP Client: Sent To: x@r, From: ") << QByteArray() << qint64(1);
    QTest::newRow("To: of 64 MB without a comma")
        << QByteArray("SMTP Server: New mail posted to POP3 folder. To: ") << QByteArray()
        << qint64(0);
    QTest::newRow("To: of 64 MB, then a comma")
        << QByteArray("SMTP Server: New mail posted to POP3 folder. To: ")
        << QByteArray(", From: x@r") << qint64(0);
}

// A line of one address 64 MB long, far beyond the reader's buffer, between two counted lines,
// made by the shell from a few bytes and compressed as it streams.
void TestLogFormats::overlongAddressIsSkipped() {
    QFETCH(QByteArray, lead);
    QFETCH(QByteArray, after);
    QFETCH(qint64, skippedSent);
    const QByteArray good = "[I] Aug 01 SMTP Client: Sent To: x@r, From: u@k\n";
    const QString log = path("huge.log.zst");
    const QString script =
        QStringLiteral(
            "{ printf '%1[I] Aug 02 %2'; head -c 67108864 /dev/zero | tr '\\0' a; "
            "printf '%3\\n%1'; } | zstd -q -c > '%4'")
            .arg(QString::fromLatin1(good.chopped(1)) + QStringLiteral("\\n"),
                 QString::fromLatin1(lead), QString::fromLatin1(after), log);
    QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}), 0);

    ProcessingRun run(log, path("Corvana.mdb"), [] { return kNow; });
    QString error;
    QVERIFY2(run.start(&error) && run.finish(&error), qPrintable(error));
    const RunSummary summary = run.summary();
    QCOMPARE(summary.linesRead, qint64(3));
    QCOMPARE(summary.sent, qint64(2));
    QCOMPARE(summary.received, qint64(0));
    QCOMPARE(summary.linesSkipped, qint64(1));
    QCOMPARE(summary.skippedSent, skippedSent);
    const std::vector<UsageRow> users = TestDb::usage(path("Corvana.mdb"));
    QCOMPARE(users.size(), size_t(1));
    QCOMPARE(users[0].id, QStringLiteral("u@k"));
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

void TestLogFormats::formatTableMatchesTheToolsAndTheDocs_data() {
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < kCompressedLogFormats.size(); ++i)
        QTest::newRow(kCompressedLogFormats[i].name.data()) << static_cast<int>(i);
}

// Each row of the one list of formats holds for the format's own tool, which names its command
// after the format, and for the help texts, which list what Corvana reads.
void TestLogFormats::formatTableMatchesTheToolsAndTheDocs() {
    QFETCH(int, row);
    const LogFormatEntry& entry = kCompressedLogFormats[static_cast<size_t>(row)];
    const QString name = QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()));
    const QString plain = path("formats.log");
    writeFile(plain, m_log);
    QProcess tool;
    tool.start(name, {QStringLiteral("-k"), QStringLiteral("-f"), QStringLiteral("-q"), plain});
    QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
    QFile packed(plain + QString::fromLatin1(entry.suffix.data(), qsizetype(entry.suffix.size())));
    QVERIFY2(packed.open(QIODevice::ReadOnly), qPrintable(packed.fileName()));
    const QByteArray head = packed.read(qint64(kLogFormatMagicBytes));
    QVERIFY(head.startsWith(QByteArray(entry.magic.data(), qsizetype(entry.magic.size()))));
    QCOMPARE(DetectLogFormat(head.constData(), size_t(head.size())), entry.format);
    QCOMPARE(LogFormatName(entry.format), name);
    QVERIFY(CompressedLogPatterns().contains(QStringLiteral("*") +
                                             QFileInfo(packed).suffix().prepend('.')));
    for (const char* doc : {"README.md", "readme.txt", "dist/corvana-cli.1"}) {
        QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/") + QString::fromLatin1(doc));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(entry.name.data()), doc);
    }
}

QTEST_GUILESS_MAIN(TestLogFormats)
#include "tst_logformats.moc"
