/*
 * Checks the report text builder, showing a top list in the report box, saving it, refusing to
 * write over the statistics database, and the order of the print checks. Every test talks to the
 * code through a FakePort that records each message, open or save request and print job, and hands
 * back queued save answers in turn. An empty queue is taken as a cancelled dialog. init and
 * cleanup give each test a fresh temporary current folder, so relative names such as Corvana.mdb
 * land there and nothing carries over between tests.
 */
#include "reports/HtmlExport.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPrint.h"
#include "reports/TopReport.h"
#include "support/FakePort.h"
#include "support/FileSizeLimit.h"
#include "support/PrivateDevice.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

class TestReports : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneRowGivesThreeLines();
    void hundredOfHundredFifty();
    void textPieces();
    void showTopReport_data();
    void showTopReport();
    void noQualifyingRowLeavesBoxAlone();
    void saveWritesTextAndOneCrLf_data();
    void saveWritesTextAndOneCrLf();
    void saveCancelWritesNothing();
    void saveFailureKeepsOldFile();
    void saveOnFullDiskKeepsOldFile();
    void saveRefusesTheDatabase_data();
    void saveRefusesTheDatabase();
    void printChecksInOrder();

private:
    std::vector<TopRow> rows(int count);
    // Created anew in init and dropped in cleanup, so each test starts in an empty current folder
    // that is removed after it.
    std::unique_ptr<TempCurrentDir> m_dir;
};

void TestReports::init() {
    m_dir = std::make_unique<TempCurrentDir>();
}

void TestReports::cleanup() {
    m_dir.reset();
}

// Rows come out in falling order, u0@k with 1000, u1@k with 999 and so on; with count 100 the last
// is u99@k with 901.
std::vector<TopRow> TestReports::rows(int count) {
    std::vector<TopRow> result;
    for (int i = 0; i < count; ++i)
        result.push_back({QStringLiteral("u%1@k").arg(i), double(1000 - i)});
    return result;
}

// The lines are joined by CRLF with none after the last one: the heading, a rule of 49 '=' signs,
// then one ranked line per row.
void TestReports::oneRowGivesThreeLines() {
    const QString text = BuildReportText(QStringLiteral("HEAD"), {{QStringLiteral("sales"), 42}});
    QCOMPARE(text, QStringLiteral("HEAD\r\n") + QString(49, QLatin1Char('=')) +
                       QStringLiteral("\r\n  1. sales (42)"));
}

void TestReports::hundredOfHundredFifty() {
    const QStringList lines =
        BuildReportText(QStringLiteral("H"), rows(150)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 102);
    QCOMPARE(lines[10], QStringLiteral("  9. u8@k (992)"));
    QCOMPARE(lines[11], QStringLiteral(" 10. u9@k (991)"));
    QCOMPARE(lines[101], QStringLiteral("100. u99@k (901)"));
}

// An empty name still leaves both spaces around it. 1e12 is written out in full digits, with no
// exponent and no decimals.
void TestReports::textPieces() {
    const QString text =
        BuildReportText(QStringLiteral("H"), {{QString(), 1234}, {QStringLiteral("x"), 1e12}});
    QVERIFY(text.endsWith(QStringLiteral("  1.  (1234)\r\n  2. x (1000000000000)")));
}

// kind indexes ReportKinds(). Read against the users added in showTopReport, the expected first
// lines show that addUser's four counts are, in order, total in, total out, latest in and latest
// out.
void TestReports::showTopReport_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("saveName");
    QTest::newRow("latest in") << 0 << "TOP 100 Message Receivers Latest Run"
                               << "  1. b@k (5)"
                               << "LatestIn.txt";
    QTest::newRow("latest out") << 1 << "TOP 100 Message Writers in Latest Run"
                                << "  1. a@k (2)"
                                << "LateOut.txt";
    QTest::newRow("total in") << 2 << "TOP 100 Message Receivers TOTAL"
                              << "  1. a@k (9)"
                              << "TotalIn.txt";
    QTest::newRow("total out") << 3 << "TOP 100 Message Writers -- TOTAL"
                               << "  1. b@k (7)"
                               << "TotalOut.txt";
}

void TestReports::showTopReport() {
    QFETCH(int, kind);
    QFETCH(QString, heading);
    QFETCH(QString, firstLine);
    QFETCH(QString, saveName);
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("a@k"), 9, 0, 0, 2);
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("b@k"), 0, 7, 5, 0);
    FakePort port;
    // The box starts with the user's own text, buttons off and no save name; each kind must
    // replace all three.
    ReportBoxState box{QStringLiteral("typed by the user"), false, QString()};
    ShowTopReport(port, m_dir->path(), ReportKinds()[kind], box);
    const QStringList lines = box.text.split(QStringLiteral("\r\n"));
    // Each kind has one user with a zero, so only the heading, the rule and one ranked line
    // remain.
    QCOMPARE(lines.size(), 3);  // a zero in the chosen field is not listed
    QCOMPARE(lines[0], heading);
    QCOMPARE(lines[2], firstLine);
    QVERIFY(box.buttonsEnabled);
    QCOMPARE(box.saveFileName, saveName);
    QVERIFY(port.messages.empty());
    // The database lies in the folder that is passed in, so no open dialog is needed to find it.
    QVERIFY(port.openRequests.empty());
}

// a@k has only a total-in count and kind 0 lists latest in, so nothing qualifies and the box must
// keep its old text, button state and save name.
void TestReports::noQualifyingRowLeavesBoxAlone() {
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("a@k"), 3, 0, 0, 0);
    FakePort port;
    ReportBoxState box{QStringLiteral("old"), true, QStringLiteral("TotalIn.txt")};
    ShowTopReport(port, m_dir->path(), ReportKinds()[0], box);
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.messages[0].text, QStringLiteral("No data to process."));
    QCOMPARE(port.messages[0].style, MsgStyle::Exclamation);
    QCOMPARE(port.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(box.text, QStringLiteral("old"));
    QVERIFY(box.buttonsEnabled);
    QCOMPARE(box.saveFileName, QStringLiteral("TotalIn.txt"));
}

// lineEnds counts the CRLFs the text already holds plus the one the save adds: 101 + 1 for a full
// report, 0 + 1 for an empty box, 1 + 1 for the edited text. The edited text also holds a
// non-ASCII letter, which makes the UTF-8 output visible in the byte check.
void TestReports::saveWritesTextAndOneCrLf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lineEnds");
    QTest::newRow("full report") << BuildReportText(QStringLiteral("H"), rows(100)) << 102;
    QTest::newRow("empty box") << QString() << 1;
    QTest::newRow("edited text") << QStringLiteral("my own words\r\nsecond, naïve line") << 2;
}

void TestReports::saveWritesTextAndOneCrLf() {
    QFETCH(QString, text);
    QFETCH(int, lineEnds);
    const QString path = m_dir->filePath(QStringLiteral("TotalIn.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is longer than some of the new texts, so any tail left over from an in-place
    // write would show in the byte comparison.
    old.write("an older, much longer report that must go away entirely\r\n");
    old.close();

    FakePort port;
    port.saveAnswers << path;
    QString dialogName = QStringLiteral("TotalIn.txt");
    // dialogName goes in as the suggested name and comes back as the chosen path. The empty string
    // stands for a session that did not choose a database.
    SaveReport(port, QStringLiteral("/opt/corvana"), QString(), text, dialogName);
    QCOMPARE(port.saveRequests.size(), size_t(1));
    const FileDialogRequest& request = port.saveRequests[0];
    QCOMPARE(request.title, QStringLiteral("Save Report"));
    // The filter is given as description|pattern pairs.
    QCOMPARE(request.filter, QStringLiteral("Corvana (*.txt)|*.txt|All Files (*.*)|*.*"));
    QCOMPARE(request.defaultSuffix, QStringLiteral("*.txt"));
    QCOMPARE(request.directory, QStringLiteral("/opt/corvana"));
    QCOMPARE(request.fileName, QStringLiteral("TotalIn.txt"));
    QCOMPARE(dialogName, path);

    const QByteArray written = TestDb::fileBytes(path);
    // The expected bytes are the text in UTF-8 with exactly one CRLF added, and nothing of the old
    // file left.
    QCOMPARE(written, (text + QStringLiteral("\r\n")).toUtf8());
    QCOMPARE(int(written.count("\r\n")), lineEnds);
}

void TestReports::saveCancelWritesNothing() {
    // No answer is queued, so the dialog reads as cancelled.
    FakePort port;
    QString dialogName = QStringLiteral("LatestIn.txt");
    SaveReport(port, m_dir->path(), QString(), QStringLiteral("text"), dialogName);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(dialogName, QStringLiteral("LatestIn.txt"));
    QVERIFY(port.messages.empty());
}

void TestReports::saveFailureKeepsOldFile() {
    // A folder where the file should go, and a read-only file in a folder that cannot be
    // written (a writable file there would be written in place).
    QDir(m_dir->path()).mkdir(QStringLiteral("Report.txt"));
    // First case: a folder already holds the chosen name.
    FakePort port;
    port.saveAnswers << m_dir->filePath(QStringLiteral("Report.txt"));
    QString dialogName;
    SaveReport(port, m_dir->path(), QString(), QStringLiteral("text"), dialogName);
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY(port.messages[0].text.contains(QStringLiteral("Report.txt")));
    QCOMPARE(port.messages[0].style, MsgStyle::Critical);

    const QString locked = m_dir->filePath(QStringLiteral("locked"));
    QDir(m_dir->path()).mkdir(QStringLiteral("locked"));
    QFile keep(locked + QStringLiteral("/old.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep me");
    keep.close();
    // The file is read-only and its folder can be listed but not written, so neither an in-place
    // write nor a new file beside the old one can succeed.
    QFile::setPermissions(keep.fileName(), QFileDevice::ReadOwner);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    port.saveAnswers << locked + QStringLiteral("/old.txt");
    SaveReport(port, m_dir->path(), QString(), QStringLiteral("new text"), dialogName);
    // Write access comes back so the temporary folder can be removed in cleanup.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) {  // root writes anyway
        QCOMPARE(port.messages.size(), size_t(2));
        QCOMPARE(TestDb::fileBytes(locked + QStringLiteral("/old.txt")), QByteArray("keep me"));
    }
}

void TestReports::saveOnFullDiskKeepsOldFile() {
    const QString path = m_dir->filePath(QStringLiteral("TotalIn.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the old report\r\n");
    old.close();
    // An empty result is taken to mean the device node could not be made.
    const QString full = MakePrivateDevice(m_dir->filePath(QStringLiteral("full")), kFullDevice);
    if (full.isEmpty())
        QSKIP("making device nodes needs root");
    FakePort port;
    // The first answer is the regular file, used under the size limit. The second is the device,
    // used by the save further down.
    port.saveAnswers << path << full;
    QString dialogName;
    {
        // The limit lives only inside this block, so the device save further down runs without it.
        FileSizeLimit limit(8);  // the disk fills after 8 bytes
        SaveReport(port, m_dir->path(), QString(), BuildReportText(QStringLiteral("H"), rows(100)),
                   dialogName);
    }
    QCOMPARE(TestDb::fileBytes(path), QByteArray("the old report\r\n"));
    // Hidden and System are listed too, so a leftover dot-file or other partial file from the
    // failed save would break the comparison.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"full", "TotalIn.txt"}));
    // A device is written in place, and its refusal is a failure too.
    SaveReport(port, m_dir->path(), QString(), QStringLiteral("text"), dialogName);
    // The first message names the regular file. The second carries the system's error text from
    // the device.
    QCOMPARE(port.messages.size(), size_t(2));
    QVERIFY(port.messages[0].text.contains(QStringLiteral("TotalIn.txt")));
    QVERIFY(port.messages[1].text.contains(QStringLiteral("No space left on device")));
    // The device is still a character device, not replaced by a regular file.
    QVERIFY(IsCharDevice(full));
}

void TestReports::saveRefusesTheDatabase_data() {
    // database: where the statistics database lies; session: whether the session chose it (by
    // --db or the first list's dialog), which may put it under any name in any folder.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("session");
    const QString here = QStringLiteral("Corvana.mdb");
    // '@' is replaced by the temporary folder's path in the test. The rows reach the same file by
    // bare name, full path, a path through "..", a symbolic link and a hard link.
    QTest::newRow("by name") << QStringLiteral("Corvana.mdb") << here << false;
    QTest::newRow("full path") << QStringLiteral("@/Corvana.mdb") << here << false;
    QTest::newRow("another path") << QStringLiteral("@/sub/../Corvana.mdb") << here << false;
    QTest::newRow("symlink") << QStringLiteral("@/soft.txt") << here << false;
    QTest::newRow("hard link") << QStringLiteral("@/hard.txt") << here << false;
    // Here the database lies only in the program folder, which SaveReport is given below.
    QTest::newRow("program folder's") << QStringLiteral("@/program/Corvana.mdb")
                                      << QStringLiteral("program/Corvana.mdb") << false;
    QTest::newRow("session's, by another name")
        << QStringLiteral("@/sub/stats.db") << QStringLiteral("sub/stats.db") << true;
    QTest::newRow("session's, by a link")
        << QStringLiteral("@/soft.txt") << QStringLiteral("sub/stats.db") << true;
}

void TestReports::saveRefusesTheDatabase() {
    QFETCH(QString, chosen);
    QFETCH(QString, database);
    QFETCH(bool, session);
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath(QStringLiteral("sub")) && dir.mkpath(QStringLiteral("program")));
    const QString db = dir.filePath(database);
    // With an empty sessionDb the refusal must come from the database in the current or program
    // folder alone.
    const QString sessionDb = session ? db : QString();
    TestDb::create(db);
    QVERIFY(QFile::link(db, dir.filePath(QStringLiteral("soft.txt"))));
    // QFile has no call for a hard link, so POSIX link() is used; it returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(db).constData(),
                    QFile::encodeName(dir.filePath(QStringLiteral("hard.txt"))).constData()),
             0);
    const QByteArray before = TestDb::fileBytes(db);

    FakePort port;
    // replace() changes chosen in place, so the second use further down already holds the full
    // path.
    port.saveAnswers << chosen.replace(QLatin1Char('@'), m_dir->path());
    QString dialogName = QStringLiteral("TotalIn.txt");
    SaveReport(port, dir.filePath(QStringLiteral("program")), sessionDb, QStringLiteral("report"),
               dialogName);
    QCOMPARE(TestDb::fileBytes(db), before);
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY2(port.messages[0].text.contains(QStringLiteral("is the statistics database")),
             qPrintable(port.messages[0].text));
    QCOMPARE(port.messages[0].style, MsgStyle::Exclamation);
    QCOMPARE(port.messages[0].title, QStringLiteral("Save Report"));

    // Any other existing file is replaced without a question, as the dialog promises.
    port.saveAnswers << dir.filePath(QStringLiteral("sub/TotalIn.txt"));
    QFile other(dir.filePath(QStringLiteral("sub/TotalIn.txt")));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("old") == 3);
    other.close();
    SaveReport(port, dir.filePath(QStringLiteral("program")), sessionDb, QStringLiteral("report"),
               dialogName);
    // The message count stays at one: an ordinary file is written without any message.
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(TestDb::fileBytes(other.fileName()), QByteArray("report\r\n"));

    // The report page is refused alike, whichever database the session exports.
    const QString exported = session ? db : dir.filePath(QStringLiteral("sub/exported.mdb"));
    if (!session)
        TestDb::create(exported);
    port.saveAnswers << chosen;
    QString pageName;
    ExportHtmlReport(port, exported, dir.filePath(QStringLiteral("program")), nullptr, pageName);
    QCOMPARE(TestDb::fileBytes(db), before);
    QCOMPARE(port.messages.size(), size_t(2));
    QVERIFY2(port.messages[1].text.contains(QStringLiteral("is the statistics database")),
             qPrintable(port.messages[1].text));
}

// Three calls in a row, in order: no printer at all, a printer with empty text, then a printer
// whose output fails because pdfPath is empty. Each is expected to give exactly one message, in
// that order.
void TestReports::printChecksInOrder() {
    FakePort port;
    PrintReport(port, QString());  // no printer: reported even for an empty box
    port.printers = 1;
    PrintReport(port, QString());
    port.pdfPath.clear();
    PrintReport(port, QStringLiteral("some text"));  // the printer fails
    QCOMPARE(port.messages.size(), size_t(3));
    QCOMPARE(port.messages[0].text, QStringLiteral("Printer not found"));
    QCOMPARE(port.messages[0].style, MsgStyle::Critical);
    QCOMPARE(port.messages[0].title, QStringLiteral("Printer Error"));
    QCOMPARE(port.messages[1].text, QStringLiteral("Noting to print.\r\nPrint set on."));
    QCOMPARE(port.messages[1].style, MsgStyle::Information);
    QCOMPARE(port.messages[1].title, QStringLiteral("Printer Error"));
    QVERIFY(port.messages[2].text.contains(QStringLiteral("out of order")));
}

// Unlike the print test, nothing here lays out text, so a core application object is enough.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
