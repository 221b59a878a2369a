/*
 * Runs the command-line program inside the test process and checks its exit status, its exact
 * output bytes and its error text. runCli calls RunCli with in-memory streams for standard output
 * and error. initTestCase builds one seeded database once. Before each test, init copies it into a
 * fresh temporary current folder, and db() names that copy until cleanup drops the folder.
 * Table-driven slots cover argument parsing and the one-line errors; the others compare report
 * bytes with the library's save path, parse JSON back, and check refusals and the log-name checks,
 * as well as terminal escaping and progress-line widths.
 */
#include "cli/CliApp.h"
#include "cli/CliOutput.h"
#include "cli/LogCheck.h"
#include "cli/ProgressBar.h"
#include "reports/ReportOutput.h"
#include "reports/TopReport.h"
#include "support/AsOrdinaryUser.h"
#include "support/PrivateDevice.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one run: status is what RunCli returned, and out and err hold the raw bytes written
// to the two streams.
struct CliResult {
    int status = -1;
    QByteArray out, err;
};

// Runs the command line in this process, with standard output and error caught in memory.
CliResult runCli(const QStringList& args, std::FILE* out = nullptr) {
    // open_memstream grows each buffer as the run writes, but the pointer and size are only
    // settled once the stream is closed, which is why both fclose calls come before the copies
    // into QByteArray.
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* memOut = open_memstream(&outBuf, &outSize);
    std::FILE* memErr = open_memstream(&errBuf, &errSize);
    CliResult result;
    // A stream given by the caller replaces the memory one for standard output; result.out then
    // stays empty, because nothing reaches memOut.
    result.status = RunCli(args, out ? out : memOut, memErr);
    std::fclose(memOut);
    std::fclose(memErr);
    result.out = QByteArray(outBuf, static_cast<qsizetype>(outSize));
    result.err = QByteArray(errBuf, static_cast<qsizetype>(errSize));
    // The buffers made by open_memstream belong to this caller and are freed with free once
    // copied.
    std::free(outBuf);
    std::free(errBuf);
    return result;
}

// Reads a whole file, so that files can be compared byte for byte before and after a run.
QByteArray fileBytes(const QString& path) {
    return TestDb::fileBytes(path);
}

}  // namespace

// corvana-cli as a whole: its command line, its outputs and their formats, its errors.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once before everything, calls init and cleanup around every test
    // function and every data row, and feeds each _data slot's rows to the slot of the same name.
    void initTestCase();
    void init();
    // Resetting m_dir ends this test's temporary current folder before the next init makes a new
    // one.
    void cleanup() { m_dir.reset(); }
    void commandLines_data();
    void commandLines();
    void textIsWhatSaveWrites();
    void readOnlyDatabaseRefusedAlike();
    void topAndAll();
    void jsonParsesBack();
    void refusesToWriteOverItsDatabase();
    void failedStandardOutputFails();
    void missingDatabaseSaysHowToMakeOne();
    void databaseNameIsAFileName_data();
    void databaseNameIsAFileName();
    void logNamesSayWhatIsWrong_data();
    void logNamesSayWhatIsWrong();
    void namedPipeIsLeftUnopenedByTheCheck();
    void processTellsWhatTheRunDid();
    void controlCharactersEscapedForTerminal_data();
    void controlCharactersEscapedForTerminal();
    void progressBarFillsAndFits_data();
    void progressBarFillsAndFits();

private:
    // This test's own copy of the seed database; only valid between init and cleanup, since m_dir
    // is null outside them.
    QString db() const { return m_dir->filePath(QStringLiteral("stats.mdb")); }
    std::unique_ptr<TempCurrentDir> m_dir;
    // Holds the seed database for the whole run; tests change only their copies, so the seed stays
    // as initTestCase made it.
    QTemporaryDir m_seedDir;
    QString m_seed;
};

void TestCli::initTestCase() {
    // Made once and copied for each test: every write to a database waits for the disk.
    m_seed = m_seedDir.filePath(QStringLiteral("seed.mdb"));
    TestDb::create(m_seed);
    // Addresses picked for the outputs. The comma and quotes test CSV, and the newline and tab
    // spread one address over two text lines. The non-ASCII letter with an escape character tests
    // escaping. The first number is what total-in ranks by, so the order is anna 5, ben 3, carl 2,
    // dörte 1.
    TestDb::addUsage(m_seed, {{QStringLiteral("anna@x"), 5, 1},
                              {QStringLiteral("ben, \"the\" boss@x"), 3, 2},
                              {QStringLiteral("carl\nnew\tline@x"), 2, 0},
                              {QStringLiteral("dörte\x1b[31m@x"), 1, 0}});
}

void TestCli::init() {
    // m_dir must exist before db() is called, since db() reads its path.
    m_dir = std::make_unique<TempCurrentDir>();
    // Checked so that a failed copy stops the test here instead of showing up later as an
    // unrelated failure.
    QVERIFY(QFile::copy(m_seed, db()));
}

// commandLines replaces @DB and @OUT with this test's database path and output file, which are
// only known once init has run.
void TestCli::commandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // a part of standard error

    // First line of the default text report; rows that print a report to standard output check
    // only that their output starts with it.
    const QString report = QStringLiteral("TOP 100 Message Receivers TOTAL\n");
    auto row = [](const char* name, QStringList args, int status, QString out, QString err) {
        QTest::newRow(name) << args << status << out << err;
    };
    // Across the rows, a wrong command line exits with 2, a valid one whose run fails exits with
    // 1, and success exits with 0.
    row("nothing", {}, 2, "", "no command given");
    row("--help", {"--help"}, 0, "Usage: corvana-cli [--db FILE] COMMAND", "");
    row("-h", {"-h"}, 0, "Usage: corvana-cli [--db FILE] COMMAND", "");
    row("--version", {"--version"}, 0, "corvana-cli ", "");
    row("command help", {"report", "--help"}, 0, "Usage: corvana-cli [--db FILE] report", "");
    row("command -h", {"-h", "activity"}, 0, "Usage: corvana-cli [--db FILE] activity", "");
    row("process --help opens no log", {"process", "--help"}, 0, "Usage: corvana-cli", "");
    // These four rows show --db is taken before or after the command, either with a space or with
    // =.
    row("--db before", {"--db", "@DB", "report", "total-in"}, 0, report, "");
    row("--db= before", {"--db=@DB", "report", "total-in"}, 0, report, "");
    row("--db after", {"report", "total-in", "--db", "@DB"}, 0, report, "");
    row("--db= after", {"report", "total-in", "--db=@DB"}, 0, report, "");
    // An empty expected start accepts any standard output; for -o rows, commandLines checks the
    // written file instead.
    row("-o before the kind", {"--db", "@DB", "report", "-o", "@OUT", "total-in"}, 0, "", "");
    row("--output=", {"--db", "@DB", "report", "total-in", "--output=@OUT"}, 0, "", "");
    // "-o -" sends the report to standard output rather than to a file named "-".
    row("-o -", {"--db", "@DB", "report", "total-in", "-o", "-"}, 0, report, "");
    // CSV starts with a header row and ends each line with CRLF; anna@x is rank 1 with 5 messages.
    row("--format=csv", {"--db=@DB", "report", "--format=csv", "total-in"}, 0,
        "rank,address,messages\r\n1,anna@x,5\r\n", "");
    row("--", {"--db", "@DB", "report", "--", "total-in"}, 0, report, "");
    // After --, "--all" is read as the report kind, not as an option, and is refused as an unknown
    // kind.
    row("-- keeps an option-like word", {"--db", "@DB", "report", "--", "--all"}, 2, "",
        "unknown report \"--all\"");
    row("unknown global option", {"--bogus", "report", "total-in"}, 2, "",
        "Unknown option 'bogus'");
    row("unknown command option", {"report", "total-in", "-x"}, 2, "", "Unknown option 'x'");
    row("unknown command", {"frobnicate"}, 2, "", "unknown command: frobnicate");
    row("missing value", {"report", "total-in", "-o"}, 2, "", "Missing value after '-o'");
    row("unknown kind", {"report", "total"}, 2, "", "unknown report \"total\"");
    row("no kind", {"report"}, 2, "", "report takes one KIND");
    row("--top 0", {"report", "total-in", "--top", "0"}, 2, "", "--top takes a whole number");
    row("--top and --all", {"report", "total-in", "--top=2", "--all"}, 2, "", "do not go together");
    row("unknown format", {"report", "total-in", "--format", "xml"}, 2, "", "--format takes");
    row("csv is no process format", {"process", "--format", "csv"}, 2, "", "--format takes");
    // Exits with 1, not 2: the command line is valid, but the first log cannot be read, and the
    // error names it.
    row("two logs, the first missing", {"process", "a.log", "b.log"}, 1, "", "a.log");
    row("--png with --format", {"activity", "--png", "x.png", "--format=json"}, 2, "",
        "do not go together");
    row("bad --size", {"activity", "--size", "0x10"}, 2, "", "--size takes");
    row("--size without --png", {"activity", "--size", "400x300"}, 2, "", "goes with --png");
    row("restart unconfirmed", {"--db", "@DB", "restart"}, 2, "", "restart --yes");
    row("init with an argument", {"init", "extra"}, 2, "", "init takes no arguments");
    // The activity table starts at January; in CSV its first row holds 0 received, 0 sent and an
    // empty last update.
    row("activity", {"activity", "--db", "@DB"}, 0,
        "Month          Received         Sent  Last update\nJanuary ", "");
    row("activity csv", {"activity", "--format", "csv", "--db", "@DB"}, 0,
        "row,month,received,sent,last_update\r\n1,January,0,0,\r\n", "");
}

void TestCli::commandLines() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString outFile = m_dir->filePath(QStringLiteral("out.txt"));
    // replaceInStrings swaps substrings, so "--db=@DB" and "--output=@OUT" get the paths too.
    args.replaceInStrings(QStringLiteral("@DB"), db());
    args.replaceInStrings(QStringLiteral("@OUT"), outFile);
    const CliResult result = runCli(args);
    QCOMPARE(result.status, status);
    // On failure, QVERIFY2 prints what the program actually wrote.
    QVERIFY2(result.out.startsWith(out.toUtf8()), result.out.constData());
    QVERIFY2(result.err.contains(err.toUtf8()), result.err.constData());
    // Errors are one line; a success says nothing on standard error.
    QCOMPARE(result.err.count('\n'), status == 0 ? 0 : 1);
    // Only the rows that name out.txt reach this check. The file gets CRLF line ends, while
    // standard output gets the LF of the report constant.
    if (args.contains(outFile) || args.contains(QStringLiteral("--output=") + outFile))
        QVERIFY(fileBytes(outFile).startsWith("TOP 100 Message Receivers TOTAL\r\n"));
}

// restart and process refuse a read-only database in the same words as the window.
void TestCli::readOnlyDatabaseRefusedAlike() {
    const QString log = m_dir->filePath(QStringLiteral("mail.log"));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::WriteOnly));
    logFile.write("[I] Mar 01 10:00:00 SMTP Server: New mail posted to POP3 folder. To: a@k, x\n");
    logFile.close();
    // 0444 makes the database read-only. 0755 lets other users enter the folder but not create
    // files in it.
    QCOMPARE(::chmod(QFile::encodeName(db()).constData(), 0444), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    // Kept so the end of the test can show that neither refused run changed the file.
    const QByteArray before = fileBytes(db());
    CliResult restart, process;
    {
        // Both runs happen inside this scope, so both use the identity AsOrdinaryUser sets up.
        AsOrdinaryUser user;
        // If file modes do not restrict the current identity, no refusal can be provoked, so the
        // test is skipped rather than failed.
        if (!AsOrdinaryUser::modesBind())
            QSKIP("file modes do not stop root");
        restart = runCli({"--db", db(), "restart", "--yes"});
        process = runCli({"--db", db(), "process", log});
    }
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    // The message shows the path with the platform's native separators, so the expected text is
    // built the same way.
    const QByteArray expected = "The statistics database \"" +
                                QDir::toNativeSeparators(db()).toUtf8() +
                                "\" cannot be written: the file is read-only.";
    QVERIFY2(restart.status == 1 && restart.err.contains(expected), restart.err.constData());
    QVERIFY2(process.status == 1 && process.err.contains(expected), process.err.constData());
    QCOMPARE(fileBytes(db()), before);
}

void TestCli::textIsWhatSaveWrites() {
    const QString viaCli = m_dir->filePath(QStringLiteral("cli.txt"));
    const QString viaSave = m_dir->filePath(QStringLiteral("save.txt"));
    // The report goes to a file through -o; the same rows are then written by LoadTopRows,
    // BuildReportText and WriteReportFile, and the two files must match byte for byte.
    QCOMPARE(runCli({"--db", db(), "report", "latest-in", "-o", viaCli}).status, 0);
    std::vector<TopRow> rows;
    QString error;
    QVERIFY(LoadTopRows(db(), UsageField::LastIn, &rows, &error));
    QVERIFY(WriteReportFile(viaSave, BuildReportText(ReportKinds()[0].heading, rows), &error));
    QCOMPARE(fileBytes(viaCli), fileBytes(viaSave));

    // Standard output (not a terminal) gets the same bytes with LF line ends.
    const CliResult shown = runCli({"--db", db(), "report", "latest-in"});
    // Replacing the file's CRLF with LF gives exactly what standard output received.
    QByteArray expected = fileBytes(viaSave);
    expected.replace("\r\n", "\n");
    QCOMPARE(shown.out, expected);
    // Standard output here is a memory stream, not a terminal, so the escape character in the
    // address is written unchanged.
    QVERIFY(shown.out.contains("dörte\x1b[31m@x (1)"));
}

void TestCli::topAndAll() {
    std::vector<UsageIncrement> users;
    // Adds 120 addresses with one message each, user000@x to user119@x (zero-padded to three
    // digits), for 124 addresses with the seed's four.
    for (int i = 0; i < 120; ++i)
        users.push_back({QStringLiteral("user%1@x").arg(i, 3, 10, QLatin1Char('0')), 1, 0});
    TestDb::addUsage(db(), users);
    auto lines = [this](const QStringList& extra) {
        const CliResult r = runCli(QStringList{"--db", db(), "report", "total-in"} + extra);
        // Counts line ends, so an address holding a newline adds a line.
        return r.out.count('\n');
    };
    // Besides the rows there are two lines. carl has 2 messages against the new users' 1, so it is
    // in every listing, even the top 3, and always adds one line.
    QCOMPARE(lines({}), 2 + 100 + 1);  // "carl\nnew" spans two lines
    QCOMPARE(lines({"--top", "3"}), 2 + 3 + 1);
    QCOMPARE(lines({"--all"}), 2 + 124 + 1);
    // A --top above the number of addresses lists all 124, like --all.
    QCOMPARE(lines({"--top=1000"}), 2 + 124 + 1);
}

void TestCli::jsonParsesBack() {
    // --all makes all four seed addresses appear.
    const CliResult r = runCli({"--db", db(), "report", "total-in", "--format", "json", "--all"});
    QCOMPARE(r.status, 0);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonArray rows = doc.object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 4);
    // Rows follow the seed's order (anna 5, ben 3, carl 2, dörte 1), and the addresses come back
    // with their comma, quotes, newline and tab.
    QCOMPARE(rows[1].toObject().value(QStringLiteral("address")).toString(),
             QStringLiteral("ben, \"the\" boss@x"));
    QCOMPARE(rows[2].toObject().value(QStringLiteral("address")).toString(),
             QStringLiteral("carl\nnew\tline@x"));
    // The count is a JSON number, not a string.
    QVERIFY(rows[0].toObject().value(QStringLiteral("messages")).isDouble());
    QCOMPARE(rows[0].toObject().value(QStringLiteral("messages")).toInteger(), 5);
    // Ranks count from 1, so the fourth row has rank 4.
    QCOMPARE(rows[3].toObject().value(QStringLiteral("rank")).toInteger(), 4);

    // The heading says what was listed.
    const QList<QPair<QStringList, QString>> headings = {
        {{}, QStringLiteral("TOP 100 Message Receivers TOTAL")},
        {{"--all"}, QStringLiteral("ALL Message Receivers TOTAL")},
        {{"--top", "2"}, QStringLiteral("TOP 2 Message Receivers TOTAL")},
        {{"--top=100"}, QStringLiteral("TOP 100 Message Receivers TOTAL")},
    };
    // --top=100 gives the same heading as no limit, and --all gives ALL instead of a number.
    for (const auto& [limit, heading] : headings) {
        const CliResult listed =
            runCli(QStringList{"--db", db(), "report", "total-in", "--format=json"} + limit);
        QCOMPARE(QJsonDocument::fromJson(listed.out)
                     .object()
                     .value(QStringLiteral("heading"))
                     .toString(),
                 heading);
    }

    // An empty list is an empty document, not an error, for a program that reads it.
    QCOMPARE(runCli({"--db", db(), "restart", "--yes"}).status, 0);
    const CliResult empty = runCli({"--db", db(), "report", "total-in", "--format", "json"});
    QCOMPARE(empty.status, 0);
    QVERIFY(QJsonDocument::fromJson(empty.out)
                .object()
                .value(QStringLiteral("rows"))
                .toArray()
                .isEmpty());
    // For the same empty database, the text form writes one line to standard error instead of an
    // empty report.
    QCOMPARE(runCli({"--db", db(), "report", "total-in"}).err,
             QByteArray("corvana-cli: No data to process.\n"));
}

void TestCli::refusesToWriteOverItsDatabase() {
    const QByteArray before = fileBytes(db());
    const QString hardLink = m_dir->filePath(QStringLiteral("other-name.mdb"));
    // A symbolic link and a hard link give the database two more names. The four targets are the
    // absolute path, a name relative to the current folder, the symlink and the hard link. The
    // refusal must recognise the same file under each of them.
    QVERIFY(QFile::link(db(), m_dir->filePath(QStringLiteral("soft.mdb"))));
    QCOMPARE(::link(QFile::encodeName(db()).constData(), QFile::encodeName(hardLink).constData()),
             0);
    for (const QString& target :
         {db(), QStringLiteral("stats.mdb"), QStringLiteral("./soft.mdb"), hardLink}) {
        const CliResult r = runCli({"--db", db(), "report", "total-in", "-o", target});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("is the statistics database being read"), r.err.constData());
    }
    // activity refuses to write its PNG over the database through the hard link too.
    QCOMPARE(runCli({"--db", db(), "activity", "--png", hardLink}).status, 1);
    QCOMPARE(fileBytes(db()), before);
}

void TestCli::failedStandardOutputFails() {
    // Writes to this device fail, as the expected "No space left on device" shows. Making the node
    // needs root, so an empty path means the test is skipped.
    const QString device = MakePrivateDevice(m_dir->filePath(QStringLiteral("full")), kFullDevice);
    if (device.isEmpty())
        QSKIP("making device nodes needs root");
    std::FILE* full = std::fopen(QFile::encodeName(device).constData(), "w");
    QVERIFY(full);
    // Passing the stream makes runCli use it as standard output; the run must notice the failed
    // write and exit with 1.
    const CliResult r = runCli({"--db", db(), "report", "total-in"}, full);
    std::fclose(full);
    QCOMPARE(r.status, 1);
    QCOMPARE(
        r.err,
        QByteArray("corvana-cli: Cannot write to standard output: No space left on device.\n"));
}

void TestCli::missingDatabaseSaysHowToMakeOne() {
    QFile log(m_dir->filePath(QStringLiteral("mail.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // process with no log argument reads mail.log in the current folder (see
    // processTellsWhatTheRunDid), so the file exists and the only failure left is the missing
    // database.
    log.write("[I] Aug 01 x\n");
    log.close();
    const QList<QStringList> commands = {
        {"report", "total-in"}, {"activity"}, {"process"}, {"restart", "--yes"}};
    for (const QStringList& command : commands) {
        const CliResult r = runCli(QStringList{"--db", "none.mdb"} + command);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("make one with: corvana-cli --db none.mdb init"),
                 r.err.constData());
    }
    // A name with a space is quoted in the suggested command, while the message shows the absolute
    // path in the current folder.
    const CliResult r = runCli({"--db", "my stats.mdb", "report", "total-in"});
    QCOMPARE(r.err, QStringLiteral("corvana-cli: The statistics database \"%1\" does not exist; "
                                   "make one with: corvana-cli --db 'my stats.mdb' init\n")
                        .arg(m_dir->filePath(QStringLiteral("my stats.mdb")))
                        .toUtf8());
}

void TestCli::databaseNameIsAFileName_data() {
    QTest::addColumn<QString>("name");
    // Names that SQLite could read as something other than a file: an in-memory database, and a
    // URI with a query.
    QTest::newRow(":memory:") << QStringLiteral(":memory:");
    QTest::newRow("SQLite URI") << QStringLiteral("file:x.mdb?mode=rwc");
    QTest::newRow("plain") << QStringLiteral("plain.mdb");
}

void TestCli::databaseNameIsAFileName() {
    QFETCH(QString, name);
    // Every command takes the name the same way: as a file in the current folder.
    const CliResult missing = runCli({"--db", name, "report", "total-in"});
    QCOMPARE(missing.status, 1);
    QVERIFY(missing.err.contains("does not exist"));
    // init reports the name as it was given, not the resolved path.
    const CliResult made = runCli({"--db", name, "init"});
    QCOMPARE(made.status, 0);
    QCOMPARE(made.out, QStringLiteral("Made the statistics database %1\n").arg(name).toUtf8());
    const QString file = m_dir->path() + QLatin1Char('/') + name;  // ":..." is no Qt resource here
    QVERIFY(QFileInfo(file).isFile());
    // The start of an SQLite database file's header.
    QVERIFY(fileBytes(file).startsWith("SQLite format 3"));
    QCOMPARE(runCli({"--db", name, "activity"}).status, 0);
    QCOMPARE(runCli({"--db", name, "init"}).status, 1);  // never over an existing file

    // An empty --db is a command-line error, so it exits with 2.
    const CliResult empty = runCli({"--db", "", "init"});
    QCOMPARE(empty.status, 2);
    QCOMPARE(empty.err,
             QByteArray("corvana-cli: --db needs a file name; an empty one names no file\n"));
}

void TestCli::logNamesSayWhatIsWrong_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("message");
    // A null QString passes an empty argument.
    QTest::newRow("empty name") << QString() << QStringLiteral("The log file name is empty.");
    QTest::newRow("missing")
        << QStringLiteral("/no/such.log")
        << QStringLiteral("Cannot read the log \"/no/such.log\": No such file or directory.");
    QTest::newRow("folder") << QStringLiteral("/tmp")
                            << QStringLiteral("The log \"/tmp\" is a folder, not a regular file.");
    // Character devices are refused even though they can be read; a named pipe is accepted, as
    // namedPipeIsLeftUnopenedByTheCheck shows.
    QTest::newRow("endless device")
        << QStringLiteral("/dev/zero")
        << QStringLiteral("The log \"/dev/zero\" is not a regular file or a pipe.");
    QTest::newRow("random device")
        << QStringLiteral("/dev/urandom")
        << QStringLiteral("The log \"/dev/urandom\" is not a regular file or a pipe.");
}

void TestCli::logNamesSayWhatIsWrong() {
    QFETCH(QString, log);
    QFETCH(QString, message);
    const QByteArray before = fileBytes(db());
    const CliResult r = runCli({"--db", db(), "process", log});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, ("corvana-cli: " + message + "\n").toUtf8());
    // A refused log leaves the database bytes as they were.
    QCOMPARE(fileBytes(db()), before);
}

void TestCli::namedPipeIsLeftUnopenedByTheCheck() {
    // Opening a named pipe waits for its writer, and closing it again throws away what the
    // writer has put in: the run would find the log gone.
    const QByteArray fifo = QFile::encodeName(m_dir->filePath(QStringLiteral("mail.fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // The check runs on its own thread, so a check that blocks while opening cannot hang the test
    // past the 5 seconds waited below.
    auto checked = std::async(std::launch::async, [&fifo] {
        QString error;
        return CheckLogFile(QFile::decodeName(fifo), &error);
    });
    const bool returned = checked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned)  // a writer lets the waiting check go on
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    QVERIFY(returned);
    // The named pipe counts as an acceptable log.
    QVERIFY(checked.get());
}

void TestCli::processTellsWhatTheRunDid() {
    QFile log(m_dir->filePath(QStringLiteral("mail.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // There are seven lines. Two are received with a usable To address and two are received
    // without one ("no recipient", and "To:" with no comma). One is sent with a sender, one is
    // sent without, and one matches neither. That gives 7 read, 2 received, 1 sent, and 3 skipped
    // (2 + 1); the last line is not counted as skipped.
    log.write(
        "[I] Mar 01 SMTP Server: New mail posted to POP3 folder. To: anna@x, From: a\n"
        "[I] Mar 01 SMTP Server: New mail posted to POP3 folder. To: new@x, From: a\n"
        "[I] Mar 02 SMTP Server: New mail posted to POP3 folder. no recipient\n"
        "[I] Mar 02 SMTP Server: New mail posted to POP3 folder. To: no comma\n"
        "[I] Mar 03 SMTP Client: Sent To: z@y, Size: 1, From: anna@x\n"
        "[I] Mar 03 SMTP Client: Sent To: z@y, Size: 1, no sender\n"
        "[I] Mar 04 something else\n");
    log.close();
    // No log argument, so mail.log in the current folder is read.
    const CliResult r = runCli({"process", "--db", db(), "--format=json"});
    QCOMPARE(r.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    const QJsonObject run = doc.value(QStringLiteral("run")).toObject();
    QCOMPARE(run.value(QStringLiteral("logs")).toArray().size(), 1);
    QCOMPARE(run.value(QStringLiteral("lines_read")).toInteger(), 7);
    QCOMPARE(run.value(QStringLiteral("received")).toInteger(), 2);
    QCOMPARE(run.value(QStringLiteral("sent")).toInteger(), 1);
    QCOMPARE(run.value(QStringLiteral("lines_skipped")).toInteger(), 3);
    QCOMPARE(run.value(QStringLiteral("skipped_received_without_address")).toInteger(), 2);
    QCOMPARE(run.value(QStringLiteral("skipped_sent_without_sender")).toInteger(), 1);
    // Seen are anna@x and new@x; only new@x is new, since the seed already holds anna@x.
    QCOMPARE(run.value(QStringLiteral("addresses_seen")).toInteger(), 2);
    QCOMPARE(run.value(QStringLiteral("addresses_new")).toInteger(), 1);  // anna@x is known
    QVERIFY(run.value(QStringLiteral("seconds")).isDouble());
    const QJsonObject database = doc.value(QStringLiteral("database")).toObject();
    // The month comes from the log lines' dates.
    QCOMPARE(database.value(QStringLiteral("month")).toString(), QStringLiteral("March"));
    QCOMPARE(database.value(QStringLiteral("received_this_month")).toInteger(), 2);

    // A second run over the same log finds new@x already known, and its text form shows the same
    // kinds of figures.
    const CliResult again = runCli({"--db", db(), "process"});
    QCOMPARE(again.status, 0);
    QVERIFY(again.out.startsWith("This run\n  Logs read:                       1 (mail.log)\n"));
    QVERIFY(again.out.contains("\n  Addresses new to the database:   0\n"));
    QVERIFY(again.out.contains("\n    sent, no usable sender:        1\n"));
    QVERIFY(again.out.contains("Statistics database\n  Month:                           March\n"));
}

void TestCli::controlCharactersEscapedForTerminal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("escape, bell, backspace")
        << QStringLiteral("a\x1b[2J\x07\x08z") << QStringLiteral("a\\x1B[2J\\x07\\x08z");
    // A lone CR, a tab, DEL and the C1 character are written as \x with two hex digits.
    QTest::newRow("lone CR, tab, DEL, C1")
        << QStringLiteral("a\rb\tc\x7f") + QChar(0x9b) << QStringLiteral("a\\x0Db\\x09c\\x7F\\x9B");
    // LF and CRLF are kept, so text on several lines still breaks where it should.
    QTest::newRow("line ends stay") << QStringLiteral("a\nb\r\nc") << QStringLiteral("a\nb\r\nc");
    // A backslash already in the text and non-ASCII letters are left untouched.
    QTest::newRow("other text stays")
        << QStringLiteral("dörte \\x @x") << QStringLiteral("dörte \\x @x");
    QTest::newRow("direction marks") << QStringLiteral("a") + QChar(0x202e) + QStringLiteral("b") +
                                            QChar(0x2066) + QStringLiteral("c") + QChar(0x200f)
                                     << QStringLiteral("a\\u202Eb\\u2066c\\u200F");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029)
        << QStringLiteral("a\\u2028b\\u2029");
    QTest::newRow("JSON stays JSON")
        << QStringLiteral("{\n    \"id\": \"x") + QChar(0x85) + QChar(0x202e) +
               QStringLiteral("\x7f\\u001b\"\n}\n")
        << QStringLiteral("{\n    \"id\": \"x\\u0085\\u202E\\u007F\\u001b\"\n}\n");
}

void TestCli::controlCharactersEscapedForTerminal() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(EscapeForTerminal(text), shown);
    // Only the JSON rows are parsed back and compared.
    if (text.startsWith(QLatin1Char('{'))) {
        // The same document, read back.
        QJsonParseError parsed;
        const QJsonDocument original = QJsonDocument::fromJson(text.toUtf8());
        QCOMPARE(QJsonDocument::fromJson(shown.toUtf8(), &parsed), original);
        QCOMPARE(parsed.error, QJsonParseError::NoError);
    }
}

void TestCli::progressBarFillsAndFits_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("columns");
    // Widths go down to 1 column. The fractions cover both ends and 0.9999, which must not show
    // 100.0%.
    for (const int columns : {200, 80, 41, 40, 30, 20, 12, 8, 1})
        for (const double fraction : {0.0, 0.5, 0.9999, 1.0})
            QTest::addRow("%d columns at %g", columns, fraction) << fraction << columns;
}

void TestCli::progressBarFillsAndFits() {
    QFETCH(double, fraction);
    QFETCH(int, columns);
    const QString line = ProgressLine(fraction, 400'000'000, 2000, columns);
    QVERIFY(line.startsWith(QLatin1Char('\r')));
    // The cursor never reaches the last column, where the terminal would wrap.
    QCOMPARE(line.size() - 1, std::max(columns - 1, 1));
    // Starting again from 0% after the reading, the write's bar always says why, at any width.
    const QString write = WriteProgressLine(qint64(fraction * 1000), 1000, columns);
    QCOMPARE(write.size() - 1, std::max(columns - 1, 1));
    // Below 8 columns the word does not fit, so only the width is checked.
    if (columns >= 8)
        QVERIFY2(write.contains(QStringLiteral("writing")), qPrintable(write));
    // Below 20 columns only widths are checked, not the bar's contents.
    if (columns < 20)
        return;
    const qsizetype open = line.indexOf(QLatin1Char('[')), close = line.indexOf(QLatin1Char(']'));
    // The bar opens right after the \r and holds at least five cells.
    QVERIFY(open == 1 && close > open + 5);
    const QString bar = line.mid(open + 1, close - open - 1);
    // '.' marks unfilled cells and '#' filled ones: from 0.5 up some cell is filled, and below 1.0
    // some cell is still empty, even at 0.9999.
    QCOMPARE(bar.contains(QLatin1Char('.')), fraction < 1.0);
    QCOMPARE(bar.contains(QLatin1Char('#')), fraction >= 0.5);
    QVERIFY(line.contains(fraction == 1.0 ? QStringLiteral("100.0%") : QStringLiteral("%")));
    QCOMPARE(line.contains(QStringLiteral("100.0%")), fraction == 1.0);

    // The write's bar after the reading fills the same way; an unknown total shows an empty one.
    QCOMPARE(write.contains(QStringLiteral("100.0%")), fraction == 1.0);
    if (columns >= 80)
        QVERIFY(write.contains(QStringLiteral("writing the database")));
    // With a total of 0, the line shows 0.0% whatever count is given.
    QVERIFY(WriteProgressLine(5, 0, columns).contains(QStringLiteral("0.0%")));

    // A pipe's line has no bar, but fits all the same.
    const QString stream = StreamProgressLine(123'456'789, 4'000'000, 2000, columns);
    // columns - 1 without the max with 1, since only widths of 20 or more reach this line.
    QCOMPARE(stream.size() - 1, columns - 1);
    // 123456789 bytes reads as 123.5 MB (millions, one decimal), followed by the line count; the
    // expected start is cut to the width, as the line is.
    QVERIFY(stream.startsWith(QStringLiteral("\r123.5 MB, 4000000 lines read").left(columns)));
}

// Gives a main that runs the slots without a GUI application; the moc include supplies the
// meta-object for a QObject class defined in this .cpp.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
