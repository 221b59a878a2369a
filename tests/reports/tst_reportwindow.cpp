/*
 * Drives MainWindow through a FakeWindowPort: it triggers menu actions and clicks buttons, then
 * checks the report box, the dialog requests and the messages. Each saved file is compared byte
 * for byte with what the command-line program at CORVANA_CLI writes from the same database, and
 * timeless strips the write-time stamps from HTML pages before they are compared. init and cleanup
 * give each test a fresh temporary current folder. Messages and requests pile up inside the port
 * during a test, so later checks count from earlier ones.
 */
#include "app/ReportBoxText.h"
#include "app/ui/MainWindow.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// What `report KIND -o OUT` of the command line makes of the database in the current folder.
int cliReport(const QString& kind, const QString& out) {
    // QProcess::execute returns the program's exit code, so callers compare the result with 0.
    return QProcess::execute(QStringLiteral(CORVANA_CLI),
                             {QStringLiteral("--db"), QStringLiteral("Corvana.mdb"),
                              QStringLiteral("report"), kind, QStringLiteral("-o"), out});
}

// The page without the two places that name the time it was written.
QByteArray timeless(const QByteArray& page) {
    // The pattern removes the whole title element and, for a time element, only its opening tag
    // and the text after it, leaving "</time>". Two pages written at different moments then
    // compare equal. The pattern is static, so it is compiled once.
    static const QRegularExpression stamps(QStringLiteral("<title>.*</title>|<time [^>]*>[^<]*"));
    return QString::fromUtf8(page).remove(stamps).toUtf8();
}

}  // namespace

class TestReportWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportFillsBoxAndSaveMatchesCli();
    void noDatabaseAnywhereEndsSilently();
    void addressOfMegabytesShowsShortAndSavesWhole();
    void monthListFillsBoxAndSaveMatchesCli();
    void exportHtmlWritesTheCliPage();

private:
    std::unique_ptr<TempCurrentDir> m_dir;
};

// The steps run in order and share the port: a cancel, a good save, an unwritable path, then the
// database path. Each later count includes the earlier messages.
void TestReportWindow::exportHtmlWritesTheCliPage() {
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 2, 340, 150,
                       QStringLiteral("2024-02-29 23:00:00"));
    // The address holds markup, which must come out escaped in the page.
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("<b>@koru"), 7, 3, 2, 1);
    FakeWindowPort port;
    MainWindow window(port, m_dir->path());
    QAction* exportHtml = window.findChild<QAction*>(QStringLiteral("mnuExportHtml"));
    QVERIFY(exportHtml);

    // A cancel writes nothing.
    exportHtml->trigger();
    // No answer is queued yet, so this first export is a cancel.
    QCOMPARE(port.saveRequests.size(), size_t(1));
    QCOMPARE(port.saveRequests.back().title, QStringLiteral("Export HTML Report"));
    QCOMPARE(port.saveRequests.back().fileName, QStringLiteral("Corvana.html"));
    QCOMPARE(port.saveRequests.back().directory, m_dir->path());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("Corvana.html"))));

    const QString saved = m_dir->filePath(QStringLiteral("page.html"));
    port.saveAnswers << saved;
    exportHtml->trigger();
    QVERIFY(port.messages.empty());
    const QString fromCli = m_dir->filePath(QStringLiteral("cli.html"));
    QCOMPARE(QProcess::execute(QStringLiteral(CORVANA_CLI),
                               {QStringLiteral("--db"), QStringLiteral("Corvana.mdb"),
                                QStringLiteral("html"), QStringLiteral("-o"), fromCli}),
             0);
    QCOMPARE(timeless(TestDb::fileBytes(saved)), timeless(TestDb::fileBytes(fromCli)));
    QVERIFY(TestDb::fileBytes(saved).contains("&lt;b&gt;@koru"));

    // The next export offers the file chosen last; one that cannot be written says why.
    port.saveAnswers << m_dir->filePath(QStringLiteral("no/such/folder/page.html"));
    exportHtml->trigger();
    // The suggestion is the path saved last time, even though this save is about to fail.
    QCOMPARE(port.saveRequests.back().fileName, saved);
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY2(port.messages.back().text.contains(QStringLiteral("no/such/folder")),
             qPrintable(port.messages.back().text));
    QCOMPARE(port.messages.back().style, MsgStyle::Critical);

    // The database itself is never written over.
    const QByteArray before = TestDb::fileBytes(QStringLiteral("Corvana.mdb"));
    // The chosen target is the very database being exported.
    port.saveAnswers << m_dir->filePath(QStringLiteral("Corvana.mdb"));
    exportHtml->trigger();
    QCOMPARE(port.messages.size(), size_t(2));
    QCOMPARE(TestDb::fileBytes(QStringLiteral("Corvana.mdb")), before);
}

void TestReportWindow::init() {
    m_dir = std::make_unique<TempCurrentDir>();
}

void TestReportWindow::cleanup() {
    m_dir.reset();
}

void TestReportWindow::reportFillsBoxAndSaveMatchesCli() {
    TestDb::create(QStringLiteral("Corvana.mdb"));
    // Only the latest-out count is set, from 1 to 120, so user119 leads and every total-in count
    // is zero.
    for (int i = 0; i < 120; ++i)
        TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("user%1@koru").arg(i), 0, 0,
                        0, i + 1);
    FakeWindowPort port;
    MainWindow window(port, m_dir->path());
    window.show();
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setPlainText(QStringLiteral("typed"));

    window.findChild<QAction*>(QStringLiteral("mnuLatestOut"))->trigger();
    // The editor holds lines as blocks split by '\n', while the saved file uses CRLF. 102 lines
    // are the heading, the rule and the top 100 of 120 users.
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 102);
    QCOMPARE(lines[0], QStringLiteral("TOP 100 Message Writers in Latest Run"));
    QCOMPARE(lines[2], QStringLiteral("  1. user119@koru (120)"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("cmdPrint"))->isEnabled());
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());

    const QString saved = m_dir->filePath(QStringLiteral("LateOut.txt"));
    port.saveAnswers << saved;
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    // The first Save suggests the list's own file name in the window's folder.
    QCOMPARE(port.saveRequests.back().fileName, QStringLiteral("LateOut.txt"));
    QCOMPARE(port.saveRequests.back().directory, m_dir->path());

    const QString fromCli = m_dir->filePath(QStringLiteral("cli.txt"));
    QCOMPARE(cliReport(QStringLiteral("latest-out"), fromCli), 0);
    QCOMPARE(TestDb::fileBytes(saved), TestDb::fileBytes(fromCli));
    QCOMPARE(TestDb::fileBytes(saved).count("\r\n"), 102);

    // A second Save before the next report offers the file chosen last time.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QCOMPARE(port.saveRequests.back().fileName, saved);

    // Nothing qualifies for this list: the box keeps its text.
    window.findChild<QAction*>(QStringLiteral("mnuTotalIn"))->trigger();
    QCOMPARE(port.messages.back().text, QStringLiteral("No data to process."));
    QCOMPARE(box->toPlainText().split(QLatin1Char('\n')).size(), 102);

    QProcess cli;
    cli.start(QStringLiteral(CORVANA_CLI), {QStringLiteral("report"), QStringLiteral("total-in")});
    QVERIFY(cli.waitForFinished());
    // The command line fails the same empty list with exit code 1 and the message on standard
    // error.
    QCOMPARE(cli.exitCode(), 1);
    QCOMPARE(cli.readAllStandardError().trimmed(), QByteArray("corvana-cli: No data to process."));
}

void TestReportWindow::noDatabaseAnywhereEndsSilently() {
    // The folder is empty and no open answer is queued, so the search for a database ends with no
    // result.
    FakeWindowPort port;
    MainWindow window(port, m_dir->path());
    window.findChild<QAction*>(QStringLiteral("mnuTotalIn"))->trigger();
    QCOMPARE(port.openRequests.size(), size_t(1));
    QVERIFY(port.messages.empty());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    // The log file name keeps its starting value when no database is found.
    QCOMPARE(window.globals().LogFileName, QStringLiteral("mail.log"));
}

void TestReportWindow::addressOfMegabytesShowsShortAndSavesWhole() {
    // Laid out whole, a line of megabytes would keep the box busy for minutes.
    TestDb::create(QStringLiteral("Corvana.mdb"));
    // 3 << 20 is 3,145,728 'h' characters; with "@koru" the address is 3,145,733 long.
    const QString huge = QString(3 << 20, QLatin1Char('h')) + QStringLiteral("@koru");
    TestDb::addUser(QStringLiteral("Corvana.mdb"), huge, 9, 0, 0, 0);
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("small@koru"), 3, 0, 0, 0);
    FakeWindowPort port;
    MainWindow window(port, m_dir->path());
    window.show();
    // Waiting for exposure makes the repaint below really lay the text out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QAction*>(QStringLiteral("mnuTotalIn"))->trigger();
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->repaint();

    const QTextDocument* document = box->document();
    // Four blocks: the heading, the rule and two ranked lines.
    QCOMPARE(document->blockCount(), 4);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        QVERIFY(block.length() <= ReportBoxText::kLineCap + 1);
    QVERIFY(document->findBlockByNumber(2).text().startsWith(QStringLiteral("  1. hhh")));
    QVERIFY(document->findBlockByNumber(2).text().endsWith(QStringLiteral("h@koru (9)")));
    // The full line is the address plus 9 characters ("  1. " and " (9)"), 3,145,742 in all.
    // Leaving out the 200 and 40 shown characters gives 3,145,502, written with the locale's digit
    // grouping.
    QVERIFY(document->findBlockByNumber(2).text().contains(
        QStringLiteral("%L1 characters not shown").arg(huge.size() + 9 - 200 - 40)));

    const QString fromCli = m_dir->filePath(QStringLiteral("cli.txt"));
    QCOMPARE(cliReport(QStringLiteral("total-in"), fromCli), 0);
    const QString saved = m_dir->filePath(QStringLiteral("TotalIn.txt"));
    port.saveAnswers << saved;
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QCOMPARE(TestDb::fileBytes(saved), TestDb::fileBytes(fromCli));
    // The save writes the whole address, not the shortened line shown in the box.
    QVERIFY(TestDb::fileBytes(saved).contains(huge.toUtf8()));

    // Typed at the end, a note is saved after the long line, which stays whole.
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral(" ok"));
    port.saveAnswers << saved;
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QByteArray expected = TestDb::fileBytes(fromCli);
    // The typed text sits just before the final CRLF that the save adds.
    expected.insert(expected.size() - 2, " ok");
    QCOMPARE(TestDb::fileBytes(saved), expected);
}

void TestReportWindow::monthListFillsBoxAndSaveMatchesCli() {
    TestDb::create(QStringLiteral("Corvana.mdb"));
    QFile log(QStringLiteral("mail.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    const char* const dates[] = {"Nov 30", "Dec 01", "Jan 02", "Feb 03"};
    // Four dates cycle over 40 lines, with 7 users and two domains. i % 3 == 0 picks shop.example,
    // every other line goes to koru.example.
    for (int i = 0; i < 40; ++i) {
        log.write("[I] " + QByteArray(dates[i % 4]) +
                  " 08:00:00 SMTP Server: New mail posted to POP3 folder. To: u" +
                  QByteArray::number(i % 7) + "@" + (i % 3 ? "koru.example" : "shop.example") +
                  ", From: r@x\n");
    }
    log.close();
    QCOMPARE(QProcess::execute(QStringLiteral(CORVANA_CLI),
                               {QStringLiteral("--db"), QStringLiteral("Corvana.mdb"),
                                QStringLiteral("process"), QStringLiteral("--as-of"),
                                QStringLiteral("2026-02-10"), QStringLiteral("mail.log")}),
             0);
    FakeWindowPort port;
    MainWindow window(port, m_dir->path());
    window.show();
    window.findChild<QAction*>(QStringLiteral("mnuMonthReport"))->trigger();
    // The fake port records each dialog shown as modal instead of running it.
    QCOMPARE(port.modalShown.size(), 1);
    QDialog* dialog = port.modalShown.back();
    auto* from = dialog->findChild<QComboBox*>(QStringLiteral("cboFrom"));
    auto* to = dialog->findChild<QComboBox*>(QStringLiteral("cboTo"));
    QCOMPARE(from->count(), 4);
    QCOMPARE(from->itemText(0), QStringLiteral("2025-11"));
    QCOMPARE(to->currentText(), QStringLiteral("2026-02"));
    // A range cannot end before it begins.
    from->setCurrentIndex(1);
    to->setCurrentIndex(0);
    // Moving the end before the start pulls the start back to the end.
    QCOMPARE(from->currentIndex(), 0);
    to->setCurrentIndex(2);
    // The range ends as 2025-12 to 2026-01.
    from->setCurrentIndex(1);
    dialog->findChild<QRadioButton*>(QStringLiteral("optByDomain"))->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // If CORVANA_SHOTS names a folder, a picture of the dialog is saved there.
    if (const QByteArray shots = qgetenv("CORVANA_SHOTS"); !shots.isEmpty())
        dialog->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/month-dialog.png"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);

    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines[0],
             QStringLiteral("TOP 100 Message Receivers -- 2025-12 to 2026-01 -- by Domain"));
    QCOMPARE(lines.size(), 4);
    // Dec and Jan lines have i % 4 equal to 1 or 2, 20 lines in all. Six of them (3, 6, 9 … with i
    // % 3 == 0) go to shop.example, leaving 14 for koru.example. So four lines: heading, rule,
    // koru and shop.
    QCOMPARE(lines[2], QStringLiteral("  1. koru.example (14)"));
    const QString saved = m_dir->filePath(QStringLiteral("saved.txt"));
    port.saveAnswers << saved;
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    // The suggested name is built from the direction, the month range and the grouping.
    QCOMPARE(port.saveRequests.back().fileName, QStringLiteral("In-2025-12-2026-01-Domains.txt"));
    const QString fromCli = m_dir->filePath(QStringLiteral("cli.txt"));
    QCOMPARE(QProcess::execute(
                 QStringLiteral(CORVANA_CLI),
                 {QStringLiteral("--db"), QStringLiteral("Corvana.mdb"), QStringLiteral("report"),
                  QStringLiteral("total-in"), QStringLiteral("--from"), QStringLiteral("2025-12"),
                  QStringLiteral("--to"), QStringLiteral("2026-01"), QStringLiteral("--by"),
                  QStringLiteral("domain"), QStringLiteral("-o"), fromCli}),
             0);
    QCOMPARE(TestDb::fileBytes(saved), TestDb::fileBytes(fromCli));

    // Opened again, the dialog starts from the choice made last.
    window.findChild<QAction*>(QStringLiteral("mnuMonthReport"))->trigger();
    QCOMPARE(port.modalShown.size(), 2);
    QDialog* again = port.modalShown.back();
    QCOMPARE(again->findChild<QComboBox*>(QStringLiteral("cboFrom"))->currentText(),
             QStringLiteral("2025-12"));
    QCOMPARE(again->findChild<QComboBox*>(QStringLiteral("cboTo"))->currentText(),
             QStringLiteral("2026-01"));
    // The receivers option was never changed in the first dialog, so it stays checked.
    QVERIFY(again->findChild<QRadioButton*>(QStringLiteral("optReceivers"))->isChecked());
    QVERIFY(again->findChild<QRadioButton*>(QStringLiteral("optByDomain"))->isChecked());
}

QTEST_MAIN(TestReportWindow)
#include "tst_reportwindow.moc"
