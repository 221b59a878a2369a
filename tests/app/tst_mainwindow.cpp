/*
 * Drives the main window and its helper windows through the widget tree. It covers start-up
 * captions and states, the menu bar, the layout after a resize, how report text keeps its exact
 * characters through the box, keyboard focus and access keys, the read-me command with and without
 * a desktop launcher, and where windows land on the screen's free area. Most tests use
 * FakeWindowPort and check the open requests, messages and desktop opens it recorded.
 * desktopLauncherSaysWhetherItOpened uses QtWindowPort against a script placed on PATH. Controls
 * are found by object name, so renaming a widget breaks these tests.
 */
#include "app/ui/AboutWindow.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ReadMeWindow.h"
#include "ground/Twips.h"
#include "ground/ui/OnScreen.h"
#include "ground/ui/QtWindowPort.h"
#include "support/FakeWindowPort.h"
#include "support/TestDb.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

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
    void altKeysNeverType_data();
    void altKeysNeverType();
    void accessKeysDoOneThingEach();
    void readMeWithOrWithoutLauncher_data();
    void readMeWithOrWithoutLauncher();
    void desktopLauncherSaysWhetherItOpened_data();
    void desktopLauncherSaysWhetherItOpened();
    void windowsStayOnScreen_data();
    void windowsStayOnScreen();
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
    // Print and Save start disabled, before any report has been made.
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("cmdPrint"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("cmdPrint"))->text(),
             QStringLiteral("P&rint"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->text(),
             QStringLiteral("&Save"));
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblCopyright"))->text().isEmpty());
    // Defaults for the log file name and the two grid switches.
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
    // Top-level captions in order; & marks each access key.
    QCOMPARE(bar, (QStringList{"&File", "&View", "&Edit", "&Process", "&Help"}));

    // Each menu is found by object name and listed with its captions, where an empty string is a
    // separator. The File menu's object name is "Open".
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
    // Process is a top-level command with no menu of its own.
    QVERIFY(!process->menu());
    for (const char* name : {"mnuBlank1", "mnuBlank2", "mnuBlank3"})
        QVERIFY(window.findChild<QAction*>(QString::fromLatin1(name))->isSeparator());
    // No action carries a shortcut, so commands are reached by access keys alone.
    for (QAction* action : window.findChildren<QAction*>())
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->objectName()));
}

void TestMainWindow::layoutFollowsResize() {
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(800, 600);
    // QTRY_ waits until the central widget has taken the new size, which happens as events are
    // processed.
    QTRY_COMPARE(window.centralWidget()->width(), 800);
    const int clientHeight = window.centralWidget()->height();
    auto* report = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    auto* print = window.findChild<QPushButton*>(QStringLiteral("cmdPrint"));
    const double dpi = window.logicalDpiX();
    // Twips per pixel, 15 at 96 dpi. Each check allows one pixel of rounding. At 96 dpi the
    // 800-pixel client is 12000 twips, so the report should be 11500 twips, about 766.7 pixels.
    const double twip = 1440.0 / dpi;
    // 500 twips narrower than the client, 1500 twips lower; buttons 750 twips above the bottom.
    QVERIFY(qAbs(report->width() * twip - (800 * twip - 500)) <= twip);
    QVERIFY(qAbs(report->height() * twip - (clientHeight * twip - 1500)) <= twip);
    QVERIFY(qAbs(print->y() * twip - (clientHeight * twip - 750)) <= twip);
}

void TestMainWindow::reportTextKeepsCrLf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("edited");  // "!" typed at the end of the box
    // The IDs carry line and paragraph separators, lone CR or LF, their control pictures and
    // noncharacters. reportText must return each of them unchanged.
    const QList<QPair<const char*, QString>> texts = {
        {"plain", QStringLiteral("HEAD\r\n=====\r\n  1. a (1)")},
        {"no-break space in an ID", QStringLiteral("HEAD\r\n  1. a\u00a0b@k (1)")},
        {"line separator in an ID", QStringLiteral("HEAD\r\n  1. a\u2028b@k (1)")},
        {"lone CR in an ID", QStringLiteral("HEAD\r\n  1. a\rb@k (1)\r\n  2. c\r@k (1)")},
        {"lone LF in an ID", QStringLiteral("HEAD\r\n  1. a\nb@k (1)")},
        {"paragraph separator in an ID", QStringLiteral("HEAD\r\n  1. a\u2029b@k (1)")},
        {"CR before the line end", QStringLiteral("HEAD\r\n  1. a\r\r\n  2. b (1)")},
        {"CR and its picture", QStringLiteral("HEAD\r\n  1. a\rb\u240D@k (1)")},
        {"frame marks in an ID", QStringLiteral("HEAD\r\n  1. a\uFDD0b\uFDD1@k (1)")},
        {"paragraph separator and both its stand-ins",
         QStringLiteral("HEAD\r\n  1. a\u2029b@k (1)\r\n  2. \u2424\uE029@k (1)")},
        {"lone LF, CR and all their pictures",
         QStringLiteral("HEAD\r\n  1. a\nb\rc@k (1)\r\n  2. \u240A\uE00A\u240D\uE00D@k (1)")},
    };
    // Each text is tried as set, and again with "!" typed at its end.
    for (const auto& [name, text] : texts) {
        QTest::addRow("%s", name) << text << false;
        QTest::addRow("%s, edited", name) << text << true;
    }
}

void TestMainWindow::reportTextKeepsCrLf() {
    // Save and Print take the report exactly as it was put into the box, and after an edit
    // every character the user did not touch stays as it was.
    QFETCH(QString, text);
    QFETCH(bool, edited);
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    window.setReportText(text);
    if (!edited) {
        // Unedited, the text comes back exactly as set, CRLF line ends included.
        QCOMPARE(window.reportText(), text);
        return;
    }
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral("!"));
    // Typing one character may change only the end; every other character, CRLFs included, stays
    // as set.
    QCOMPARE(window.reportText(), text + QLatin1Char('!'));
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
    // The no-break space in the ID stays U+00A0 after the user types.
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
    // Tab moves focus to the next control instead of inserting a tab. Print is enabled above
    // because a disabled button does not take focus.
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->toPlainText(), QStringLiteral("HEAD"));
    QCOMPARE(QApplication::focusWidget(), print);
}

void TestMainWindow::altKeysNeverType_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Alt with letters, with a digit, and with Shift: none of these may insert a character into
    // the box.
    QTest::newRow("Alt+D") << int(Qt::Key_D) << int(Qt::AltModifier);
    QTest::newRow("Alt+X") << int(Qt::Key_X) << int(Qt::AltModifier);
    QTest::newRow("Alt+K") << int(Qt::Key_K) << int(Qt::AltModifier);
    QTest::newRow("Alt+1") << int(Qt::Key_1) << int(Qt::AltModifier);
    QTest::newRow("Alt+Shift+D") << int(Qt::Key_D) << int(Qt::AltModifier | Qt::ShiftModifier);
}

void TestMainWindow::altKeysNeverType() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FakeWindowPort port;
    MainWindow window(port, QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.setReportText(QStringLiteral("HEAD\r\n  1. a (1)"));
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyClick(box, Qt::Key_Exclam, Qt::ShiftModifier);  // plain typing still types
    // Only the "!" was added.
    QCOMPARE(window.reportText(), QStringLiteral("HEAD\r\n  1. a (1)!"));
}

void TestMainWindow::accessKeysDoOneThingEach() {
    QTemporaryDir dir;
    FakeWindowPort port;
    // The program folder is an empty temporary folder, so no mail.log lies there.
    MainWindow window(port, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.setReportText(QStringLiteral("HEAD"));
    auto* print = window.findChild<QPushButton*>(QStringLiteral("cmdPrint"));
    print->setEnabled(true);  // as after a report
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
    box->setFocus();

    // Alt+P is the Process command at its first press, with Print enabled beside it: the log
    // is missing, so it asks for one.
    const QString before = QDir::currentPath();
    QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
    // The current folder is put back right after the key press.
    QDir::setCurrent(before);
    // Alt+P asked for a log once and showed no message, so it did not also press Print.
    QCOMPARE(port.openRequests.size(), size_t(1));
    QCOMPARE(port.openRequests[0].title, QStringLiteral("Select Mail Log"));
    QVERIFY(port.messages.empty());

    // Alt+R prints (here: there is no printer).
    box->setFocus();
    QTest::keyClick(box, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(port.messages.size(), size_t(1));  // a button pressed by its key clicks shortly
    QCOMPARE(port.messages[0].text, QStringLiteral("Printer not found"));
    // Alt+R did not run Process again, and the report text is unchanged, so the key did not type
    // into the box.
    QCOMPARE(port.openRequests.size(), size_t(1));
    QCOMPARE(window.reportText(), QStringLiteral("HEAD"));
}

void TestMainWindow::readMeWithOrWithoutLauncher_data() {
    QTest::addColumn<bool>("launcher");
    QTest::newRow("desktop viewer") << true;
    QTest::newRow("no launcher: a window of its own") << false;
}

void TestMainWindow::readMeWithOrWithoutLauncher() {
    QFETCH(bool, launcher);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readme.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second line holds a UTF-8 ö, so frmReadMe must decode the file as UTF-8.
    file.write("Corvana for KORU\n  D\xc3\xb6rte's help\n");
    file.close();
    const QString before = QDir::currentPath();
    // Both the current folder and the program folder are dir while the command runs.
    QVERIFY(QDir::setCurrent(dir.path()));
    FakeWindowPort port;
    port.desktopHasLauncher = launcher;
    MainWindow window(port, dir.path());
    window.show();
    window.findChild<QAction*>(QStringLiteral("mnuReadMe"))->trigger();
    QDir::setCurrent(before);

    // In both rows, a desktop open is requested for the file's full path. frmReadMe is visible
    // only when the port has no launcher.
    QCOMPARE(port.openedWithDesktop, QStringList{path});
    QVERIFY2(port.messages.empty(), port.messages.empty() ? "" : qPrintable(port.messages[0].text));
    auto* own = window.findChild<QWidget*>(QStringLiteral("frmReadMe"));
    QCOMPARE(own && own->isVisible(), !launcher);
    if (!launcher) {
        QCOMPARE(own->findChild<QPlainTextEdit*>(QStringLiteral("txtReadMe"))->toPlainText(),
                 QStringLiteral("Corvana for KORU\n  D\u00f6rte's help\n"));
        // The window's title names the file shown.
        QVERIFY(own->windowTitle().contains(QStringLiteral("readme.txt")));
    }
}

void TestMainWindow::desktopLauncherSaysWhetherItOpened_data() {
    // The launcher on the path: none, or a stand-in ending with the status given.
    QTest::addColumn<int>("exitStatus");  // -1: no launcher
    QTest::addColumn<bool>("opened");
    QTest::newRow("the viewer started") << 0 << true;
    QTest::newRow("no viewer for the kind") << 3 << false;
    QTest::newRow("no launcher installed") << -1 << false;
}

void TestMainWindow::desktopLauncherSaysWhetherItOpened() {
    QFETCH(int, exitStatus);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QString asked = dir.filePath(QStringLiteral("asked"));
    if (exitStatus >= 0) {
        // The script named xdg-open writes its arguments to "asked" and exits with the given
        // status. Only its owner may run it.
        QFile launcher(dir.filePath(QStringLiteral("xdg-open")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\nprintf '%s' \"$*\" > '" + asked.toLocal8Bit() + "'\nexit " +
                       QByteArray::number(exitStatus) + "\n");
        launcher.close();
        QVERIFY(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds only dir, so no other launcher can be found.
    qputenv("PATH", dir.path().toLocal8Bit());
    QtWindowPort port;
    std::optional<bool> answer;
    // The file name has a space in it.
    const QString readMe = dir.filePath(QStringLiteral("read me.txt"));
    // The answer arrives through the callback. PATH is restored right after this call, so the
    // launcher must be looked up during it.
    port.openWithDesktop(readMe, [&answer](bool done) { answer = done; });
    qputenv("PATH", path);
    // QTRY_ processes events until the callback has run.
    QTRY_VERIFY(answer.has_value());
    // Exit status 0 counts as opened; status 3, or no launcher at all, counts as not opened.
    QCOMPARE(*answer, opened);
    if (exitStatus >= 0)
        QCOMPARE(TestDb::fileBytes(asked), readMe.toLocal8Bit());  // one argument, no shell
}

void TestMainWindow::windowsStayOnScreen_data() {
    // Where a window of that size is asked to go, in parts of the screen's free area; a part of
    // 1 or more is a size larger than the free area. This test runs once more at 192 pixels
    // per inch, where the program's own windows outgrow a small screen.
    QTest::addColumn<QPointF>("designed");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("fits where designed") << QPointF(0.1, 0.1) << QSizeF(0.4, 0.4);
    QTest::newRow("would run off the bottom") << QPointF(0.2, 0.8) << QSizeF(0.4, 0.4);
    QTest::newRow("would run off the right") << QPointF(0.9, 0.1) << QSizeF(0.4, 0.4);
    QTest::newRow("designed above and left of the screen")
        << QPointF(-0.5, -0.5) << QSizeF(0.3, 0.3);
    QTest::newRow("larger than the screen") << QPointF(0.3, 0.3) << QSizeF(1.5, 1.2);
}

void TestMainWindow::windowsStayOnScreen() {
    QFETCH(QPointF, designed);
    QFETCH(QSizeF, size);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // Turns fractions of the free area into a point; (0.5, 0.5) is the middle of the available
    // geometry.
    const auto part = [&free](double x, double y) {
        return QPoint(free.left() + int(x * free.width()), free.top() + int(y * free.height()));
    };
    // Placed as the window would be: its whole outer size lies on the free area, or, where it is
    // larger than that, its title bar's corner does.
    const auto outerSize = [](const QWidget* window) {
        const double dpi = window->logicalDpiX();
        // Adds the frame, given in twips and converted at the window's dpi, to the client size.
        return window->size() + QSize(Twips::toPixels(Twips::kFrameWidth, dpi),
                                      Twips::toPixels(Twips::kFrameHeight, dpi));
    };
    const auto checkPlaced = [&free, &outerSize](QWidget* window, const QPoint& asked) {
        const QRect outer(window->pos(), outerSize(window));
        // Per axis, a window larger than the free area must start at the free area's left or top
        // edge, and a smaller one must lie wholly inside it.
        const bool wide = outer.width() > free.width(), tall = outer.height() > free.height();
        QVERIFY2(wide ? outer.left() == free.left()
                      : outer.left() >= free.left() && outer.right() <= free.right(),
                 qPrintable(window->objectName()));
        QVERIFY2(tall ? outer.top() == free.top()
                      : outer.top() >= free.top() && outer.bottom() <= free.bottom(),
                 qPrintable(window->objectName()));
        // When the asked rectangle fits, the window must stay exactly where it was asked to go.
        // "would run off the bottom" asks for 0.8 down with a height of 0.4, which would end at
        // 1.2, so there only the inside rule applies.
        if (free.contains(QRect(asked, outer.size())))
            QCOMPARE(window->pos(), asked);
    };
    QWidget window;
    // Size in pixels from the fractions, frame not included.
    window.resize(int(size.width() * free.width()), int(size.height() * free.height()));
    const QPoint asked = part(designed.x(), designed.y());
    // MoveOntoScreen gets the asked point and must leave the window on the free area.
    MoveOntoScreen(&window, asked);
    checkPlaced(&window, asked);

    FakeWindowPort port;
    MainWindow main(port, QDir::currentPath());
    const double dpi = main.logicalDpiX();
    // Design positions are in twips. At 96 dpi, with 15 twips to a pixel, 1890 x 1860 twips is 126
    // x 124 pixels.
    checkPlaced(&main, QPoint(Twips::toPixels(1890, dpi), Twips::toPixels(1860, dpi)));
    AboutWindow about;
    // The About window's design position, 170 x 183 pixels at 96 dpi.
    checkPlaced(&about, QPoint(Twips::toPixels(2550, dpi), Twips::toPixels(2745, dpi)));

    // The help's window has no design position: it is only sized to fit.
    ReadMeWindow readMe;
    // The outer size, frame included, must fit the free area both ways.
    const QSize outer = outerSize(&readMe);
    QVERIFY2(free.width() >= outer.width() && free.height() >= outer.height(),
             qPrintable(QStringLiteral("%1x%2").arg(outer.width()).arg(outer.height())));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
