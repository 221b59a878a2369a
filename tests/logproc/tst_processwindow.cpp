/*
 * Qt Test suite that drives the log-processing window and its helpers through a fake window port
 * and, in the last two tests, the real Qt port with live file dialogs. Each test runs inside a
 * fresh TempCurrentDir, so relative names such as mail.log and the database file resolve in a
 * private folder. The fake port records beeps, busy-cursor changes, messages and open-file
 * requests, and answers those requests from its openAnswers queue. The real-dialog tests script
 * modal widgets from timers, because openFileName blocks until the dialog closes.
 */
#include "ground/ui/QtWindowPort.h"
#include "logproc/LogCommands.h"
#include "logproc/ProcessLayout.h"
#include "logproc/ui/ProcessWindow.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace {
// Fixed clock injected into every ProcessWindow, so which messages count as "this month" never
// depends on the real date.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0, 0));
// Lines carrying this text are the ones counted in the in boxes; the client "Sent" line in
// runThroughStart is counted in the out boxes instead.
const QByteArray kReceived = "SMTP Server: New mail posted to POP3 folder.";
}  // namespace

// Slots named *_data supply rows to the slot of the same name, which QFETCHes each column once per
// row.
class TestProcessWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutRule_data();
    void layoutRule();
    void runThroughStart();
    void badFirstLineShowsMessage();
    void selectLogCancelKeepsName();
    void processCommand_data();
    void processCommand();
    void lockedDatabaseKeepsWindowAlive();
    void openTakesAnyName();
    void presetNameIsInTheCurrentFolder();

private:
    // Looks up a child line edit by object name, so a renamed widget in ProcessWindow breaks these
    // lookups.
    QString text(ProcessWindow& w, const char* name) {
        return w.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    QPushButton* button(ProcessWindow& w, const char* name) {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void writeFile(const QString& path, const QByteArray& bytes);

    // Created in init and destroyed in cleanup, so every test slot gets its own folder and no
    // files carry over between tests.
    std::unique_ptr<TempCurrentDir> m_dir;
};

void TestProcessWindow::init() {
    m_dir = std::make_unique<TempCurrentDir>();
}

void TestProcessWindow::cleanup() {
    m_dir.reset();
}

// Writes raw bytes with no newline translation, so log lines keep exactly the endings the test
// gives them.
void TestProcessWindow::writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Widths are in twips. In the unminimized rows the wide controls get width minus 500 and quit
// starts at half the width: 3000 gives 2500 and 1500, and 6571 gives 6071 and 3285.5. Start ends
// where quit begins, so its left is 1935 less than quit's.
void TestProcessWindow::layoutRule_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<double>("wide");
    QTest::addColumn<double>("startLeft");
    QTest::addColumn<double>("quitLeft");
    QTest::newRow("3000 twips") << 3000.0 << false << 2500.0 << 1500.0 - 1935 << 1500.0;
    QTest::newRow("odd width") << 6571.0 << false << 6071.0 << 3285.5 - 1935 << 3285.5;
    // When minimized, the input width is ignored and the design positions come back unchanged.
    QTest::newRow("minimized keeps design") << 3000.0 << true << 6135.0 << 1320.0 << 3240.0;
}

void TestProcessWindow::layoutRule() {
    QFETCH(double, width);
    QFETCH(bool, minimized);
    QFETCH(double, wide);
    QFETCH(double, startLeft);
    QFETCH(double, quitLeft);
    const ProcessLayout design;
    const ProcessLayout laid = LayoutProcessWindow(design, width, minimized);
    QCOMPARE(laid.currentIn.width, wide);
    QCOMPARE(laid.currentOut.width, wide);
    QCOMPARE(laid.progress.width, wide);
    QCOMPARE(laid.start.left, startLeft);
    QCOMPARE(laid.quit.left, quitLeft);
    // Only the unminimized layout places start flush against quit; the design layout is not
    // checked for this.
    if (!minimized)
        QCOMPARE(laid.start.left + laid.start.width, laid.quit.left);
    // Only horizontal geometry changes: the vertical placement and heights stay as designed.
    QCOMPARE(laid.quit.top, design.quit.top);
    QCOMPARE(laid.progress.height, design.progress.height);
}

void TestProcessWindow::runThroughStart() {
    // Here the current folder holds both the database and mail.log, so the window starts with
    // processing enabled and needs no file dialog.
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 9, 9, 0,
                       QStringLiteral("2026-09-01 00:00:00"));
    writeFile(QStringLiteral("mail.log"),
              "[I] Sep 29 08:00:00 " + kReceived +
                  " To: ann@k, From: z\n"
                  "[I] Sep 30 09:00:00 SMTP Client: Sent To: far@x, From: bob@k\n"
                  "[I] Oct 01 10:00:00 " +
                  kReceived +
                  " To: cy@k, From: z\n"
                  "[W] Oct 02 11:00:00 noise\n");
    FakeWindowPort port;
    SharedGlobals globals;
    ProcessWindow window(port, globals, [] { return kNow; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvana for KORU, Process Log File"));
    QVERIFY(button(window, "cmdStartProcessing")->isEnabled());

    QSignalSpy finished(&window, &ProcessWindow::runFinished);
    QTest::mouseClick(button(window, "cmdStartProcessing"), Qt::LeftButton);
    // The whole run finishes inside the click handler: runFinished has fired once by the time
    // mouseClick returns.
    QCOMPARE(finished.count(), 1);

    QCOMPARE(text(window, "txtStartingDate"), QStringLiteral("Sep 29"));
    QCOMPARE(text(window, "txtEndingDate"), QStringLiteral("Oct 02"));
    // Count boxes keep a leading space, so the comparisons include it. The in count for this month
    // is 1 (the October receipt) against 2 in total.
    QCOMPARE(text(window, "txtNoInThisMonth"), QStringLiteral(" 1"));
    QCOMPARE(text(window, "txtNoInTotal"), QStringLiteral(" 2"));
    // The sent boxes stay at the last sent message, in September, after October begins.
    QCOMPARE(text(window, "txtNoOutThisMonth"), QStringLiteral(" 1"));
    QCOMPARE(text(window, "txtNoOutTotal"), QStringLiteral(" 1"));
    QCOMPARE(text(window, "txtCurrentIn"), QStringLiteral("To: cy@k, From: z"));
    QCOMPARE(text(window, "txtCurrentOut"), QStringLiteral("To: far@x, From: bob@k"));
    auto* progress = window.findChild<QProgressBar*>(QStringLiteral("pbMailLog"));
    QCOMPARE(progress->value(), progress->maximum());
    // A finished run disables Start, so the same log cannot be processed twice from one window;
    // Quit stays usable.
    QVERIFY(!button(window, "cmdStartProcessing")->isEnabled());
    QVERIFY(button(window, "cmdQuitProcessing")->isEnabled());
    QCOMPARE(port.beeps, 1);
    // The cursor goes busy for the run and goes back to the default afterwards, in that order.
    QCOMPARE(port.busyHistory, (QStringList{"busy", "default"}));
    QVERIFY(port.messages.empty());
    // Checks that the run wrote to the database's traffic table and did not only fill the boxes.
    QCOMPARE(TestDb::traffic(QStringLiteral("Corvana.mdb"))[8].inCount, 10.0);

    QTest::mouseClick(button(window, "cmdQuitProcessing"), Qt::LeftButton);
    // Quit hides the window rather than leaving it shown.
    QVERIFY(!window.isVisible());
}

void TestProcessWindow::badFirstLineShowsMessage() {
    TestDb::create(QStringLiteral("Corvana.mdb"));
    writeFile(QStringLiteral("mail.log"), "[I] ??? 01 hello\n");
    FakeWindowPort port;
    SharedGlobals globals;
    ProcessWindow window(port, globals, [] { return kNow; });
    window.show();
    QTest::mouseClick(button(window, "cmdStartProcessing"), Qt::LeftButton);
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.messages[0].text, QStringLiteral("Bad MAIL.LOG file"));
    QCOMPARE(port.messages[0].style, MsgStyle::Critical);
    QCOMPARE(port.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(port.beeps, 1);
    // The start box still shows the unparsed date text taken from the first line, even though the
    // run was refused.
    QCOMPARE(text(window, "txtStartingDate"), QStringLiteral("??? 01"));
    QVERIFY(!button(window, "cmdStartProcessing")->isEnabled());
    QVERIFY(button(window, "cmdQuitProcessing")->isEnabled());
    // A failed run must still take the busy cursor back off, or the user is left with a busy
    // cursor.
    QVERIFY(!port.busy);

    window.enableStart();  // as File > Open does
    QVERIFY(button(window, "cmdStartProcessing")->isEnabled());
}

void TestProcessWindow::selectLogCancelKeepsName() {
    FakeWindowPort port;
    SharedGlobals globals;
    SelectLogDialogState dialog;
    // openAnswers is empty, so the fake port reports the dialog as cancelled and the default log
    // name must survive.
    SelectLog(port, globals, dialog);  // cancelled
    QCOMPARE(globals.LogFileName, QStringLiteral("mail.log"));
    QCOMPARE(port.openRequests[0].title, QStringLiteral("Select Mail Log"));
    // The filter string is pipe-separated description and pattern pairs; six entries make three
    // pairs, the first for *.log and the last for all files.
    const QStringList pairs = port.openRequests[0].filter.split(QLatin1Char('|'));
    QCOMPARE(pairs.mid(0, 2), (QStringList{"Log Files (*.log)", "*.log"}));
    QCOMPARE(pairs.mid(pairs.size() - 2), (QStringList{"All Files (*.*)", "*.*"}));
    // The second filter shows the live log with every rotated and compressed one it reads.
    QCOMPARE(pairs.size(), 6);
    // pairs[3] is the pattern half of the second pair, a semicolon-separated glob list that
    // QDir::match tests name by name.
    const QStringList patterns = pairs[3].split(QLatin1Char(';'));
    for (const char* name :
         {"mail.log", "mail.log.1", "mail.log.2.gz", "mail.log.3.bz2", "mail.log.4.xz",
          "mail.log.5.zst", "mail.log-20240101", "mail.log-20240101.gz", "maillog",
          "maillog-20240101.gz", "mail.err.1.gz"})
        QVERIFY2(QDir::match(patterns, QString::fromLatin1(name)), name);
    QVERIFY(!QDir::match(patterns, QStringLiteral("Corvana.mdb")));
    // The dialog opens with the current log name preset.
    QCOMPARE(port.openRequests[0].fileName, QStringLiteral("mail.log"));
    // A queued answer stands for a user pick; SelectLog stores it as the log name exactly as the
    // dialog returned it.
    port.openAnswers << QStringLiteral("/var/log/koru/other.log");
    SelectLog(port, globals, dialog);
    QCOMPARE(globals.LogFileName, QStringLiteral("/var/log/koru/other.log"));
}

void TestProcessWindow::processCommand_data() {
    QTest::addColumn<bool>("logHere");
    QTest::addColumn<bool>("logInProgramDir");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<int>("dialogs");
    // Columns: log present in the current folder, log present in the program folder, whether the
    // window is shown, and how many file dialogs were opened.
    QTest::newRow("log in current folder") << true << false << true << 0;
    QTest::newRow("log only in program folder") << false << true << true << 1;
    // With no log anywhere, the dialog gets no answer (cancel), so PrepareProcess returns false
    // and the window is not shown.
    QTest::newRow("no log anywhere") << false << false << false << 1;
}

void TestProcessWindow::processCommand() {
    QFETCH(bool, logHere);
    QFETCH(bool, logInProgramDir);
    QFETCH(bool, shows);
    QFETCH(int, dialogs);
    QDir root(m_dir->path());
    root.mkdir(QStringLiteral("here"));
    root.mkdir(QStringLiteral("program"));
    const QString here = root.filePath(QStringLiteral("here"));
    const QString program = root.filePath(QStringLiteral("program"));
    if (logHere)
        writeFile(here + QStringLiteral("/mail.log"), "x");
    if (logInProgramDir)
        writeFile(program + QStringLiteral("/mail.log"), "x");
    QDir::setCurrent(here);

    FakeWindowPort port;
    SharedGlobals globals;
    SelectLogDialogState dialog;
    QCOMPARE(PrepareProcess(port, globals, dialog, program), shows);
    QCOMPARE(int(port.openRequests.size()), dialogs);
    // Whenever a dialog was needed, PrepareProcess has moved the current folder to the program
    // folder; otherwise it stays where it was. canonicalPath keeps symlinked temp paths
    // comparable.
    QCOMPARE(QDir::current().canonicalPath(), QDir(dialogs ? program : here).canonicalPath());
    // None of the three cases shows a message, even when nothing is found.
    QVERIFY(port.messages.empty());
}

void TestProcessWindow::lockedDatabaseKeepsWindowAlive() {
    // Another program holds the database: the window keeps taking events while it waits, says
    // what is wrong, and a failed run leaves the boxes as they were.
    TestDb::create(QStringLiteral("Corvana.mdb"));
    writeFile(QStringLiteral("mail.log"),
              "[I] Mar 01 08:00:00 " + kReceived + " To: a@k, From: z\n");
    FakeWindowPort port;
    SharedGlobals globals;
    ProcessWindow window(port, globals, [] { return kNow; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Seeds the box with a value the run would overwrite, so the check after a failed run can tell
    // whether the boxes changed.
    window.findChild<QLineEdit*>(QStringLiteral("txtStartingDate"))
        ->setText(QStringLiteral("Feb 01"));
    {
        // A second SQLite connection under its own name holds an exclusive transaction, so the
        // window's writes to the database cannot get through.
        QSqlDatabase locker =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(QStringLiteral("Corvana.mdb"));
        QVERIFY(locker.open());
        QVERIFY(QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The 100 ms timer ticks only if events are processed during the click. At least 20 ticks
        // means the event loop kept running for roughly two seconds while the window waited on the
        // lock.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(100);
        QTest::mouseClick(button(window, "cmdStartProcessing"), Qt::LeftButton);
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        // Rolling back and closing inside the block lets the QSqlDatabase handle go out of scope
        // before removeDatabase, which Qt expects for a connection that is being removed.
        QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY2(port.messages[0].text.contains(QStringLiteral("is locked by another program")),
             qPrintable(port.messages[0].text));
    // The message must name the database by its absolute path in the current folder.
    QVERIFY(port.messages[0].text.contains(
        QDir::current().absoluteFilePath(QStringLiteral("Corvana.mdb"))));
    QCOMPARE(text(window, "txtStartingDate"), QStringLiteral("Feb 01"));
    QVERIFY(button(window, "cmdQuitProcessing")->isEnabled());
}

void TestProcessWindow::openTakesAnyName() {
    // File > Open asks for a name that need not exist yet; the program's real dialog takes it.
    FakeWindowPort fake;
    SharedGlobals globals;
    SelectLogDialogState dialog;
    fake.openAnswers << QStringLiteral("later.log");
    SelectLog(fake, globals, dialog);
    QCOMPARE(fake.openRequests.size(), size_t(1));
    // The request must allow a name that does not exist yet; the real dialog below is then given
    // that same request.
    QVERIFY(!fake.openRequests[0].mustExist);

    QtWindowPort port;
    const QString wanted = QDir::current().absoluteFilePath(QStringLiteral("later.log"));
    // openFileName blocks in the dialog's own event loop, so this timer, set before the call, is
    // what fills in the name and accepts the dialog.
    QTimer::singleShot(300, this, [&wanted] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(wanted);
        // A refused name would leave a message box in front: close whatever is left.
        QTimer::singleShot(300, [] {
            while (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        // The cleanup timer is armed before accept, so it still runs if accept leads to a refusal
        // box that blocks.
        QMetaObject::invokeMethod(box, "accept");
    });
    FileDialogRequest request = fake.openRequests[0];
    QCOMPARE(port.openFileName(request).value_or(QString()), wanted);

    // Two names typed at once: the dialog says it takes one and asks again.
    QStringList said;
    // Step 0 types two names; step 1 waits for the refusal box; step 2 means the box was answered
    // and the reopened dialog should get the single name; step 3 means done. The step != 1 guard
    // keeps the dialog untouched while the box is up.
    int step = 0;
    QTimer script;
    connect(&script, &QTimer::timeout, this, [&] {
        QWidget* front = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QFileDialog*>(front); box && step != 1) {
            box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(step == 0 ? QStringLiteral("\"a.log\" \"b.log\"") : wanted);
            step = step == 0 ? 1 : 3;
            // Accept is queued so it runs after this timer slot returns rather than inside it.
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        } else if (auto* message = qobject_cast<QMessageBox*>(front); message && step == 1) {
            said << message->text();
            step = 2;
            message->accept();
        }
    });
    script.start(50);
    QCOMPARE(port.openFileName(request).value_or(QString()), wanted);
    // Exactly one refusal is seen; it reports how many names were given.
    QCOMPARE(said, QStringList{QStringLiteral("Choose one file; 2 were given.")});
}

void TestProcessWindow::presetNameIsInTheCurrentFolder() {
    // The dialog's own memory of the last folder it showed must not carry a preset name off
    // into another folder: "mail.log" is the current folder's.
    QVERIFY(QDir().mkdir(QStringLiteral("elsewhere")));
    QtWindowPort port;
    QTimer script;
    // Accepts whatever file dialog is in front, so the result is just the preset name resolved
    // against the folder the port opened.
    connect(&script, &QTimer::timeout, this, [] {
        if (auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
    });
    script.start(50);
    FileDialogRequest request;
    request.mustExist = false;
    request.fileName = QStringLiteral("mail.log");
    // With a directory given, the preset name resolves inside it.
    request.directory = QDir::current().absoluteFilePath(QStringLiteral("elsewhere"));
    QCOMPARE(port.openFileName(request).value_or(QString()),
             QDir::current().absoluteFilePath(QStringLiteral("elsewhere/mail.log")));
    // With the directory cleared, the name must resolve in the current folder, even though the
    // dialog last showed "elsewhere".
    request.directory.clear();
    QCOMPARE(port.openFileName(request).value_or(QString()),
             QDir::current().absoluteFilePath(QStringLiteral("mail.log")));
}

QTEST_MAIN(TestProcessWindow)
#include "tst_processwindow.moc"
