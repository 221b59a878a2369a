/*
 * Runs the main window's commands when the start folder is not where the database lies. init makes
 * a temporary root with a "home" folder as the current folder and points XDG_DATA_HOME at its
 * "data" folder. The tests then expect the data folder's database at data/Corvana/Corvana.mdb.
 * Each test builds a MainWindow over a FakeWindowPort, which answers Open, Save and message
 * questions from queues and records what was shown. Each test then uses TestDb to check which
 * database file the commands read or wrote.
 */
#include "app/ui/MainWindow.h"
#include "maintenance/StatsTableModel.h"
#include "maintenance/ui/EditWindow.h"
#include "store/DataFolder.h"
#include "support/FakeWindowPort.h"
#include "support/LogRuns.h"
#include "support/TestDb.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Started where no "Corvana.mdb" lies (a desktop launcher starts it in the home folder), the
// program counts into and restarts its data folder's database instead of failing.
class TestDataFolderCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void processCountsIntoTheDataFolder();
    void processKeepsTheStartFoldersDatabase_data();
    void processKeepsTheStartFoldersDatabase();
    void restartUsesTheCurrentFolderFirst_data();
    void restartUsesTheCurrentFolderFirst();
    void restartNamesThePathsTriedWhenMissingEverywhere();
    void editWindowOpensTheDataFoldersDatabase();
    void oneDatabaseForTheSession_data();
    void oneDatabaseForTheSession();

private:
    // Path of name under the temporary root, for example "home/mail.log" or
    // "data/Corvana/Corvana.mdb".
    QString sub(const QString& name) const { return QDir(m_dir->path()).filePath(name); }
    // Looks the action up by object name; a name that does not exist gives a null pointer.
    static void trigger(MainWindow& window, const char* action) {
        window.findChild<QAction*>(QString::fromLatin1(action))->trigger();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The current folder from before init, put back in cleanup.
    QString m_previousDir;
};

void TestDataFolderCommands::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("home")));
    // Set before any test calls UserDataFolder(), and removed again in cleanup.
    qputenv("XDG_DATA_HOME", sub(QStringLiteral("data")).toLocal8Bit());
    QDir::setCurrent(sub(QStringLiteral("home")));
}

void TestDataFolderCommands::cleanup() {
    // The old current folder comes back first, so the current folder is never one that reset is
    // about to remove.
    QDir::setCurrent(m_previousDir);
    qunsetenv("XDG_DATA_HOME");
    m_dir.reset();
}

void TestDataFolderCommands::processCountsIntoTheDataFolder() {
    QFile log(sub(QStringLiteral("home/mail.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // One received line and one sent line; two usage rows are expected from them.
    log.write(
        "[I] Sep 01 00:00:01 SMTP Server: New mail posted to POP3 folder. "
        "To: ann@k, From: x@y, Size: 1\n"
        "[I] Sep 01 00:00:02 SMTP Client: Sent To: far@x, From: bob@k, Size: 2\n");
    log.close();

    FakeWindowPort port;
    // No Open answer is queued, and the processing dialog must be the only modal window, so
    // mail.log in the current folder is the log used.
    MainWindow window(port, UserDataFolder());
    trigger(window, "mnuProcess");
    QCOMPARE(int(port.modalShown.size()), 1);
    port.modalShown.first()->findChild<QPushButton*>(QStringLiteral("cmdStartProcessing"))->click();

    // Any message shown during processing fails the test with its text.
    for (const ShownMessage& shown : port.messages)
        QFAIL(qPrintable(shown.text));
    // The counts go to the data folder; nothing is made in the start folder.
    QVERIFY(!QFileInfo::exists(sub(QStringLiteral("home/Corvana.mdb"))));
    const std::vector<UsageRow> users =
        TestDb::usage(sub(QStringLiteral("data/Corvana/Corvana.mdb")));
    QCOMPARE(int(users.size()), 2);
}

void TestDataFolderCommands::processKeepsTheStartFoldersDatabase_data() {
    QTest::addColumn<bool>("cancelled");  // the log dialog, else a log picked there
    QTest::newRow("log picked") << false;
    QTest::newRow("log dialog cancelled") << true;
}

void TestDataFolderCommands::processKeepsTheStartFoldersDatabase() {
    // The program starts in a folder that holds a database but no mail.log. Process asks for
    // the log and moves to the data folder: the session's database is still the start folder's,
    // for the run and for every command after it.
    QFETCH(bool, cancelled);
    const QString mine = sub(QStringLiteral("home/Corvana.mdb"));
    TestDb::create(mine);
    TestDb::addUser(mine, QStringLiteral("mine@k"), 5, 0, 0, 0);
    QFile log(sub(QStringLiteral("other.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(
        "[I] Sep 01 00:00:01 SMTP Server: New mail posted to POP3 folder. "
        "To: ann@k, From: x@y, Size: 1\n");
    log.close();

    FakeWindowPort port;
    // With no queued answer, the Open dialog for the log counts as cancelled.
    if (!cancelled)
        port.openAnswers << log.fileName();
    MainWindow window(port, UserDataFolder());
    trigger(window, "mnuProcess");
    if (!cancelled) {
        QCOMPARE(int(port.modalShown.size()), 1);
        port.modalShown.first()
            ->findChild<QPushButton*>(QStringLiteral("cmdStartProcessing"))
            ->click();
        for (const ShownMessage& shown : port.messages)
            QFAIL(qPrintable(shown.text));
        // The two rows are mine@k from before plus ann@k from the log, so the run counted into the
        // start folder's database.
        QCOMPARE(int(TestDb::usage(mine).size()), 2);
    }
    // Whether or not a run happened, the report and the session's database path still name the
    // start folder's file.
    trigger(window, "mnuTotalIn");
    const QString shown =
        window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("mine@k")), qPrintable(shown));
    QCOMPARE(window.database().path(), QFileInfo(mine).absoluteFilePath());
    // The data folder's database may have been made, but it must hold no usage.
    QVERIFY(!QFileInfo::exists(sub(QStringLiteral("data/Corvana/Corvana.mdb"))) ||
            TestDb::usage(sub(QStringLiteral("data/Corvana/Corvana.mdb"))).empty());
}

void TestDataFolderCommands::restartUsesTheCurrentFolderFirst_data() {
    QTest::addColumn<bool>("inCurrent");
    QTest::newRow("only in the data folder") << false;
    QTest::newRow("in the current folder too") << true;
}

void TestDataFolderCommands::restartUsesTheCurrentFolderFirst() {
    QFETCH(bool, inCurrent);
    const QString here = sub(QStringLiteral("home/Corvana.mdb"));
    const QString data = sub(QStringLiteral("data/Corvana/Corvana.mdb"));
    QVERIFY(QDir().mkpath(sub(QStringLiteral("data/Corvana"))));
    TestDb::create(data);
    TestDb::addUser(data, QStringLiteral("a@b"), 1, 1, 1, 1);
    if (inCurrent) {
        TestDb::create(here);
        TestDb::addUser(here, QStringLiteral("c@d"), 1, 1, 1, 1);
    }

    FakeWindowPort port;
    // Answers the single "Restart Corvana" question with Yes.
    port.answers.push_back(MsgAnswer::Yes);
    MainWindow window(port, UserDataFolder());
    trigger(window, "mnuRestart");

    QCOMPARE(int(port.messages.size()), 1);
    QCOMPARE(port.messages.front().title, QStringLiteral("Restart Corvana"));
    // When the current folder has a database, that one is emptied and the data folder's keeps its
    // one row. When it has none, the data folder's database is emptied.
    QCOMPARE(int(TestDb::usage(data).size()), inCurrent ? 1 : 0);
    if (inCurrent)
        QVERIFY(TestDb::usage(here).empty());
}

void TestDataFolderCommands::restartNamesThePathsTriedWhenMissingEverywhere() {
    // A portable folder whose database went away: nothing is made beside the program.
    QVERIFY(QDir().mkpath(sub(QStringLiteral("portable"))));
    FakeWindowPort port;
    // The program folder is the empty "portable" folder, and the current folder "home" has no
    // database either.
    MainWindow window(port, sub(QStringLiteral("portable")));
    trigger(window, "mnuRestart");

    QCOMPARE(int(port.messages.size()), 1);
    const ShownMessage& shown = port.messages.front();
    QCOMPARE(shown.style, MsgStyle::Critical);
    // The message must name both paths tried, the current folder's and the program folder's, with
    // the platform's separators.
    for (const char* tried : {"home/Corvana.mdb", "portable/Corvana.mdb"}) {
        QVERIFY2(shown.text.contains(QDir::toNativeSeparators(sub(QString::fromLatin1(tried)))),
                 qPrintable(shown.text));
    }
    // Restart created nothing, neither beside the program nor in the data folder.
    QVERIFY(QDir(sub(QStringLiteral("portable"))).isEmpty());
    QVERIFY(!QFileInfo::exists(sub(QStringLiteral("data"))));
}

void TestDataFolderCommands::editWindowOpensTheDataFoldersDatabase() {
    FakeWindowPort port;
    MainWindow window(port, UserDataFolder());
    // No database existed before this command. Afterwards the data folder holds one with
    // StatsDb::kTrafficRows traffic rows.
    trigger(window, "mnuEditUsage");
    QCOMPARE(int(port.modalShown.size()), 1);
    for (const ShownMessage& shown : port.messages)
        QFAIL(qPrintable(shown.text));
    QCOMPARE(int(TestDb::traffic(sub(QStringLiteral("data/Corvana/Corvana.mdb"))).size()),
             StatsDb::kTrafficRows);
    // Closes the modal edit window before the MainWindow goes out of scope.
    port.modalShown.first()->close();
}

void TestDataFolderCommands::oneDatabaseForTheSession_data() {
    QTest::addColumn<bool>("given");  // on the command line, else picked in the Open dialog
    QTest::newRow("given with --db") << true;
    QTest::newRow("picked in the Open dialog") << false;
}

void TestDataFolderCommands::oneDatabaseForTheSession() {
    // The data folder holds a database too: the lists, the month lists, the report page, the
    // edit window and Restart must all use the one the user named, not that one.
    QFETCH(bool, given);
    const QString data = sub(QStringLiteral("data/Corvana/Corvana.mdb"));
    QVERIFY(QDir().mkpath(sub(QStringLiteral("data/Corvana"))));
    const QString mine = sub(QStringLiteral("stats.mdb"));
    // Creates db and counts a two-line log into it with LogRuns::process, which must return an
    // empty string. The receiver and sender named in the log become that database's users.
    const auto fill = [this](const QString& db, const QByteArray& receiver,
                             const QByteArray& sender) {
        TestDb::create(db);
        QFile log(sub(QStringLiteral("one.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(
            "[I] May 05 08:00:00 SMTP Server: New mail posted to POP3 folder. To: " + receiver +
            ", From: far@x\n[I] May 05 08:00:01 SMTP Client: Sent To: far@x, From: " + sender +
            "\n");
        log.close();
        QCOMPARE(LogRuns::process({log.fileName()}, db), QString());
    };
    // The data folder's database has the single user data@k; the named database has mine@k and
    // more@k.
    fill(data, "data@k", "data@k");
    fill(mine, "mine@k", "more@k");

    FakeWindowPort port;
    if (!given)
        port.openAnswers << mine;
    // Queued for the Restart question at the end.
    port.answers.push_back(MsgAnswer::Yes);
    // With --db, the path comes as the third argument. Otherwise the argument is empty, and the
    // first command asks through the Open dialog, answered from openAnswers.
    MainWindow window(port, UserDataFolder(), given ? mine : QString());
    trigger(window, "mnuTotalIn");
    const QString shown =
        window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("mine@k")) && !shown.contains(QStringLiteral("data@k")),
             qPrintable(shown));
    // given: no Open dialog; picked: exactly one. The same count is checked after later commands,
    // so they never ask again.
    QCOMPARE(int(port.openRequests.size()), given ? 0 : 1);

    trigger(window, "mnuTotalOut");  // no second question
    QCOMPARE(int(port.openRequests.size()), given ? 0 : 1);
    // The month report asks through a modal dialog. Pressing OK as it stands must list May 2026
    // from the named database only.
    trigger(window, "mnuMonthReport");
    QCOMPARE(int(port.modalShown.size()), 1);
    port.modalShown.back()->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    const QString monthList =
        window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText();
    QVERIFY2(monthList.contains(QStringLiteral("2026-05")) &&
                 monthList.contains(QStringLiteral("mine@k")) &&
                 !monthList.contains(QStringLiteral("data@k")),
             qPrintable(monthList));
    const QString page = sub(QStringLiteral("page.html"));
    // Answers the Save dialog of Export HTML with page.html.
    port.saveAnswers << page;
    trigger(window, "mnuExportHtml");
    const QByteArray pageBytes = TestDb::fileBytes(page);
    QVERIFY(pageBytes.contains("mine@k") && !pageBytes.contains("data@k"));
    QCOMPARE(int(port.openRequests.size()), given ? 0 : 1);
    trigger(window, "mnuEditActivity");
    // Two usage rows: mine@k and more@k from the named database.
    QCOMPARE(window.openEditWindow()->usageModel()->rowCount(), 2);
    window.openEditWindow()->close();

    trigger(window, "mnuRestart");
    // Restart empties the named database and leaves the data folder's one row alone, and the
    // session keeps the same path.
    QVERIFY(TestDb::usage(mine).empty());
    QCOMPARE(int(TestDb::usage(data).size()), 1);
    QCOMPARE(window.database().path(), QFileInfo(mine).absoluteFilePath());
}

QTEST_MAIN(TestDataFolderCommands)
#include "tst_datafolder_commands.moc"
