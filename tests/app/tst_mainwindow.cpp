#include "app/ui/MainWindow.h"
#include "support/FakeWindowPort.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void startUpState();
    void menuBarAsDesigned();
    void layoutFollowsResize();
    void reportTextKeepsCrLf_data();
    void reportTextKeepsCrLf();
    void typedReportKeepsItsCharacters();
    void tabLeavesReportBox();
};

void TestMainWindow::startUpState() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvana for KORU v0.80"));
    QCOMPARE(window.objectName(), QStringLiteral("frmCorvana"));
    QCOMPARE(window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText(),
             QString());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("cmdPrint"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("cmdPrint"))->text(),
             QStringLiteral("&Print"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->text(),
             QStringLiteral("&Save"));
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblCopyright"))->text().isEmpty());
    QCOMPARE(window.globals().LogFileName, QStringLiteral("mail.log"));
    QVERIFY(!window.globals().ShowUsageGrid);
    QVERIFY(!window.globals().ShowTrafficGrid);
}

void TestMainWindow::menuBarAsDesigned() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    QStringList bar;
    for (QAction* action : window.menuBar()->actions())
        bar << action->text();
    QCOMPARE(bar, (QStringList{"&File", "&View", "&Edit", "&Process", "&Help"}));

    const QList<QPair<QString, QStringList>> menus = {
        {"Open", {"&Open", "&Export HTML Report...", "", "E&xit"}},
        {"mnuView",
         {"&Monthly Activity", "<&1>..Current Top 100 Receivers", "<&2>..Current Top 100 Writers",
          "<&3>..All Time Top 100 Receivers", "<&4>..All Time Top 100 Writers",
          "<&5>..Top 100 of Months..."}},
        {"mnuEdit", {"&Usage", "&Activity", "", "&Restart"}},
        {"mnuHelp", {"&View Read Me File", "", "&About"}},
    };
    for (const auto& [name, captions] : menus) {
        QMenu* menu = window.findChild<QMenu*>(name);
        QVERIFY2(menu, qPrintable(name));
        QStringList shown;
        for (QAction* action : menu->actions())
            shown << (action->isSeparator() ? QString() : action->text());
        QCOMPARE(shown, captions);
    }
    QAction* process = window.findChild<QAction*>(QStringLiteral("mnuProcess"));
    QVERIFY(process);
    QVERIFY(!process->menu());
    for (const char* name : {"mnuBlank1", "mnuBlank2", "mnuBlank3"})
        QVERIFY(window.findChild<QAction*>(QString::fromLatin1(name))->isSeparator());
    for (QAction* action : window.findChildren<QAction*>())
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->objectName()));
}

void TestMainWindow::layoutFollowsResize() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(800, 600);
    QTRY_COMPARE(window.centralWidget()->width(), 800);
    const int clientHeight = window.centralWidget()->height();
    auto* report = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    auto* print = window.findChild<QPushButton*>(QStringLiteral("cmdPrint"));
    const double dpi = window.logicalDpiX();
    const double twip = 1440.0 / dpi;
    // 500 twips narrower than the client, 1500 twips lower; buttons 750 twips above the bottom.
    QVERIFY(qAbs(report->width() * twip - (800 * twip - 500)) <= twip);
    QVERIFY(qAbs(report->height() * twip - (clientHeight * twip - 1500)) <= twip);
    QVERIFY(qAbs(print->y() * twip - (clientHeight * twip - 750)) <= twip);
}

void TestMainWindow::reportTextKeepsCrLf_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("HEAD\r\n=====\r\n  1. a (1)");
    QTest::newRow("no-break space in an ID") << QStringLiteral("HEAD\r\n  1. a\u00a0b@k (1)");
    QTest::newRow("line separator in an ID") << QStringLiteral("HEAD\r\n  1. a\u2028b@k (1)");
    QTest::newRow("lone CR in an ID") << QStringLiteral("HEAD\r\n  1. a\rb@k (1)");
}

void TestMainWindow::reportTextKeepsCrLf() {
    // Save and Print take the report exactly as it was put into the box.
    QFETCH(QString, text);
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.setReportText(text);
    QCOMPARE(window.reportText(), text);
}

void TestMainWindow::typedReportKeepsItsCharacters() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    window.setReportText(QStringLiteral("HEAD\r\n  1. a\u00a0b@k (1)"));
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral("!"));
    QCOMPARE(window.reportText(), QStringLiteral("HEAD\r\n  1. a\u00a0b@k (1)!"));
}

void TestMainWindow::tabLeavesReportBox() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.setReportText(QStringLiteral("HEAD"));
    auto* print = window.findChild<QPushButton*>(QStringLiteral("cmdPrint"));
    print->setEnabled(true);  // as after a report
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->toPlainText(), QStringLiteral("HEAD"));
    QCOMPARE(QApplication::focusWidget(), print);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
