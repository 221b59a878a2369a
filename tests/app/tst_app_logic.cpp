/*
 * Checks the application's logic with no window at all. It covers how LayoutMainWindow places the
 * main window's controls for a client size in twips, the line shape of AboutText, and how
 * ReportBoxText shortens overlong report lines for display. For the report box, show turns a CRLF
 * report into the text the box holds, and report maps that text back to what is saved, whether
 * edited or not. Each case runs through both, in that order.
 */
#include "app/AboutText.h"
#include "app/MainLayout.h"
#include "app/ReportBoxText.h"
#include "ground/CharacterCount.h"

#include <QTest>

class TestAppLogic : public QObject {
    Q_OBJECT

private slots:
    void mainLayout_data();
    void mainLayout();
    void minimizedMainWindowKeepsItsLayout();
    void aboutTextLines();
    void reportBoxShortensLongLines_data();
    void reportBoxShortensLongLines();
};

void TestAppLogic::mainLayout_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("copyrightLeft");
    QTest::addColumn<double>("copyrightTop");
    QTest::addColumn<double>("buttonsTop");
    QTest::addColumn<double>("reportWidth");
    QTest::addColumn<double>("reportHeight");

    QTest::newRow("label exactly as wide")
        << 6375.0 << 5000.0 << 0.0 << 4755.0 << 4250.0 << 5875.0 << 3500.0;
    QTest::newRow("one twip wider: a half")
        << 6376.0 << 5000.0 << 0.5 << 4755.0 << 4250.0 << 5876.0 << 3500.0;
    QTest::newRow("narrower: negative left")
        << 6000.0 << 5000.0 << -187.5 << 4755.0 << 4250.0 << 5500.0 << 3500.0;
    QTest::newRow("maximized") << 19200.0 << 14000.0 << 6412.5 << 13755.0 << 13250.0 << 18700.0
                               << 12500.0;
    QTest::newRow("tiny: negative sizes")
        << 300.0 << 600.0 << -3037.5 << 355.0 << -150.0 << -200.0 << -900.0;
}

void TestAppLogic::mainLayout() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, copyrightLeft);
    QFETCH(double, copyrightTop);
    QFETCH(double, buttonsTop);
    QFETCH(double, reportWidth);
    QFETCH(double, reportHeight);

    const MainLayout design;
    // false: the window is not minimized.
    const MainLayout laid = LayoutMainWindow(design, width, height, false);
    QCOMPARE(laid.copyright.left, copyrightLeft);
    QCOMPARE(laid.copyright.top, copyrightTop);
    QCOMPARE(laid.print.top, buttonsTop);
    QCOMPARE(laid.save.top, buttonsTop);
    QCOMPARE(laid.report.width, reportWidth);
    QCOMPARE(laid.report.height, reportHeight);
    // Nothing else moves.
    QCOMPARE(laid.report.left, design.report.left);
    QCOMPARE(laid.report.top, design.report.top);
    QCOMPARE(laid.print.left, design.print.left);
    QCOMPARE(laid.save.left, design.save.left);
    QCOMPARE(laid.save.width, design.save.width);
    QCOMPARE(laid.copyright.width, design.copyright.width);
    QCOMPARE(laid.copyright.height, design.copyright.height);
}

void TestAppLogic::minimizedMainWindowKeepsItsLayout() {
    const MainLayout before = LayoutMainWindow(MainLayout{}, 9000, 7000, false);
    // A minimized window keeps the layout it had, even when given a 0 x 0 client.
    QCOMPARE(LayoutMainWindow(before, 0, 0, true), before);
}

void TestAppLogic::aboutTextLines() {
    const QString text = AboutText();
    // Lines are joined by CRLF with none after the last one, so splitting on CRLF gives exactly
    // eight lines.
    QVERIFY(!text.endsWith(QStringLiteral("\r\n")));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 8);
    QVERIFY(!lines[0].isEmpty() && !lines[0].startsWith(QLatin1Char(' ')));
    for (int i : {1, 2, 3, 4, 7}) {
        // Each of these lines has exactly 15 spaces before its first visible character.
        QVERIFY2(lines[i].startsWith(QString(15, QLatin1Char(' '))), qPrintable(lines[i]));
        QVERIFY2(lines[i].at(15) != QLatin1Char(' '), qPrintable(lines[i]));
    }
    QCOMPARE(lines[5], QString());
    QCOMPARE(lines[6], QStringLiteral("Designed by:"));
    // Passes when the text has no LF at all or exactly seven, so every LF belongs to one of the
    // seven CRLF line ends.
    QVERIFY(!text.contains(QLatin1Char('\n') + QString()) || text.count(QLatin1Char('\n')) == 7);
}

void TestAppLogic::reportBoxShortensLongLines_data() {
    const QString head = QStringLiteral("TOP 100 Message Receivers TOTAL\r\n=====");
    const QString longId = QString(5000, QLatin1Char('a')) + QStringLiteral("@koru");
    const QString longLine = QStringLiteral("  1. ") + longId + QStringLiteral(" (42)");
    // Characters of two UTF-16 units on both cuts.
    const QString wideLine = QStringLiteral("\U0001F600").repeated(3000);
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("edit");  // appended to the line after the first shortened one
    QTest::addColumn<QString>("saved");
    QTest::newRow("short lines as they are")
        << head + QStringLiteral("\r\n  1. a (1)") << QString() << QString();
    QTest::newRow("unedited long line saves whole")
        << head + QStringLiteral("\r\n") + longLine + QStringLiteral("\r\n  2. b (1)") << QString()
        << QString();
    QTest::newRow("edit elsewhere keeps the long line whole")
        << head + QStringLiteral("\r\n") + longLine + QStringLiteral("\r\n  2. b (1)")
        << QStringLiteral(" typed")
        << head + QStringLiteral("\r\n") + longLine + QStringLiteral("\r\n  2. b (1) typed");
    // Characters the box would take for line ends, in the part the box does not show.
    const QString markedLine = QStringLiteral("  1. ") + QString(1000, QLatin1Char('a')) +
                               QStringLiteral("\r\u2029\uFDD0") + QString(1000, QLatin1Char('a')) +
                               QStringLiteral("@koru (42)");
    QTest::newRow("edit elsewhere keeps a long line's line-end characters")
        << head + QStringLiteral("\r\n") + markedLine + QStringLiteral("\r\n  2. b (1)")
        << QStringLiteral(" typed")
        << head + QStringLiteral("\r\n") + markedLine + QStringLiteral("\r\n  2. b (1) typed");
    // The whole line is 1209 UTF-16 units but only 609 characters.
    QTest::newRow("two-unit characters count as one")
        << QStringLiteral("  1. ") + QStringLiteral("\U0001F600").repeated(600) +
               QStringLiteral(" (3)")
        << QString() << QString();
    QTest::newRow("two-unit characters are never cut")
        << QStringLiteral("  1. ") + wideLine + QStringLiteral(" (33)") << QString() << QString();
}

void TestAppLogic::reportBoxShortensLongLines() {
    QFETCH(QString, report);
    QFETCH(QString, edit);
    QFETCH(QString, saved);
    ReportBoxText box;
    const QString shown = box.show(report);
    // A cut between the two units of a surrogate pair would make the shown text invalid UTF-16.
    QVERIFY(shown.isValidUtf16());
    QVERIFY(!shown.contains(QLatin1Char('\r')));
    const QStringList lines = shown.split(QLatin1Char('\n'));
    // Shortening never joins or splits lines: there is one shown line per report line.
    QCOMPARE(lines.size(), report.split(QStringLiteral("\r\n")).size());
    qsizetype shortenedLines = 0;
    for (const QString& line : lines) {
        // Every shown line fits the cap, counted in characters by CharacterCount.
        QVERIFY(CharacterCount(line) <= ReportBoxText::kLineCap);
        if (line.contains(QStringLiteral("characters not shown]"))) {
            ++shortenedLines;
            QVERIFY2(line.endsWith(QLatin1Char(')')), qPrintable(line.right(50)));  // the count
        }
    }
    const QStringList reportLines = report.split(QStringLiteral("\r\n"));
    // The expected count comes from the same cap, so exactly the report lines over kLineCap
    // characters are shortened, and no others.
    QCOMPARE(shortenedLines,
             std::count_if(reportLines.begin(), reportLines.end(), [](const QString& l) {
                 return CharacterCount(l) > ReportBoxText::kLineCap;
             }));
    // Unedited, the shown text maps back to the report exactly, hidden parts included.
    QCOMPARE(box.report(shown), report);
    if (edit.isEmpty())
        return;
    QStringList edited = lines;
    // Appending to the last line leaves the shortened line untouched, so saved must hold it whole.
    edited.last() += edit;
    QCOMPARE(box.report(edited.join(QLatin1Char('\n'))), saved);
    // A shortened line the user changed is taken as it now reads.
    edited[2].prepend(QLatin1Char('x'));
    QCOMPARE(box.report(edited.join(QLatin1Char('\n'))).split(QStringLiteral("\r\n"))[2],
             edited[2]);
}

QTEST_GUILESS_MAIN(TestAppLogic)
#include "tst_app_logic.moc"
