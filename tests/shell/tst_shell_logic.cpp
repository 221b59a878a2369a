/*
 * Checks the shell's pure helpers without a GUI: the main window's resize layout, the
 * number-to-text and min/max helpers, half-to-even rounding, and turning pipe-separated file
 * filters into the form Qt dialogs take. Each *_data table feeds the slot of the same name, which
 * QFETCHes one row per run.
 */
#include "shell/FileFilter.h"
#include "shell/MainLayout.h"
#include "shell/modShared.h"

#include <QTest>

class TestShellLogic : public QObject {
    Q_OBJECT

private slots:
    void mainLayout_data();
    void mainLayout();
    void minimizedMainWindowKeepsItsLayout();
    void countTextAndExtremes();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void fileFilterForQtDialogs();
};

void TestShellLogic::mainLayout_data() {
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

void TestShellLogic::mainLayout() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, copyrightLeft);
    QFETCH(double, copyrightTop);
    QFETCH(double, buttonsTop);
    QFETCH(double, reportWidth);
    QFETCH(double, reportHeight);

    // A default-built layout is the design-time arrangement passed in, and its unmoved fields must
    // come back unchanged in the result.
    const MainLayout design;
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

void TestShellLogic::minimizedMainWindowKeepsItsLayout() {
    const MainLayout before = LayoutMainWindow(MainLayout{}, 9000, 7000, false);
    // With the minimized flag set, the zero size is ignored and the layout passed in comes back
    // equal.
    QCOMPARE(LayoutMainWindow(before, 0, 0, true), before);
}

void TestShellLogic::countTextAndExtremes() {
    // CountText puts one space before the digits; 2^53 still prints as plain digits, not in
    // exponent form.
    QCOMPARE(modShared::CountText(12), QStringLiteral(" 12"));
    QCOMPARE(modShared::CountText(0), QStringLiteral(" 0"));
    QCOMPARE(modShared::CountText(9007199254740992.0), QStringLiteral(" 9007199254740992"));
    QCOMPARE(modShared::MaxOf(3, 2), 3.0);
    QCOMPARE(modShared::MinOf(2, 3), 2.0);
    // Equal arguments give the second one, which shows with signed zeros.
    QVERIFY(std::signbit(modShared::MaxOf(0.0, -0.0)));
    QVERIFY(!std::signbit(modShared::MinOf(-0.0, 0.0)));
    QCOMPARE(modShared::CrLf, QStringLiteral("\r\n"));
}

void TestShellLogic::roundsHalfToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    // Exact halves go to the even neighbour (0.5 → 0, 2.5 → 2, 490.5 → 490, −1.5 → −2); other
    // fractions round to the nearest whole number, so 2.6 → 3.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("490.5") << 490.5 << 490.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
}

void TestShellLogic::roundsHalfToEven() {
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(modShared::RoundHalfEven(value), rounded);
}

void TestShellLogic::fileFilterForQtDialogs() {
    // Each description|pattern pair keeps only its description, pairs are joined with ";;", and
    // "*.*" inside a description becomes "*".
    QCOMPARE(QtFileFilter(QStringLiteral("Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*")),
             QStringLiteral("Database Files (*.mdb);;All Files (*)"));
    QCOMPARE(QtFileFilter(QStringLiteral("Log Files (*.log)|*.log")),
             QStringLiteral("Log Files (*.log)"));
}

QTEST_GUILESS_MAIN(TestShellLogic)
#include "tst_shell_logic.moc"
