/*
 * Tests loading of the monthly Traffic counts and the chart geometry built from them. The database
 * tests make a file with TestDb and load it through LoadActivityFrom; for a damaged table they
 * also run the command-line program and read its printed table. The geometry tests feed
 * ActivityData, mostly the shared quarterData, to the chart functions. They check twip positions
 * worked out by hand, down to all-zero counts, tiny windows and huge counts.
 */
#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Received 1200, 3400, 2900 and sent 800, 1500, 1100 in the first quarter, nothing after.
ActivityData quarterData() {
    // Months are read from index 1, so the leading 0 is not a month.
    ActivityData d;
    d.MonthIn = {0, 1200, 3400, 2900};
    d.MonthOut = {0, 800, 1500, 1100};
    d.MaxIn = 3400;
    d.MaxOut = 1500;
    return d;
}

}  // namespace

class TestActivity : public QObject {
    Q_OBJECT

private slots:
    void loadSeedsExtremes();
    void damagedTrafficTableKeepsMonths_data();
    void damagedTrafficTableKeepsMonths();
    void workedExampleScale();
    void workedExampleChart();
    void lineValue_data();
    void lineValue();
    void busyYearFitsUnderTopGridLine_data();
    void busyYearFitsUnderTopGridLine();
    void gridSteps_data();
    void gridSteps();
    void valueLabelCount_data();
    void valueLabelCount();
    void gridLinesStopBelowTopEdge();
    void allZeroCounts();
    void valueText_data();
    void valueText();
    void tinyWindowsDoNotFail_data();
    void tinyWindowsDoNotFail();
    void hugeCountsStayNearThePlot();
};

void TestActivity::loadSeedsExtremes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    // January's 1200 is the first In count, yet the 7s from April on are smaller. Out gets 100
    // plus the month, with May at 0, so December's 112 is the largest and May's 0 the smallest.
    const double in[] = {1200, 3400, 2900, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (int m = 1; m <= 12; ++m)
        TestDb::setTraffic(path, m, in[m - 1], m == 5 ? 0 : 100 + m, QString());
    TestDb::setTraffic(path, 13, 999999, 999999, QString());  // the totals row is not read
    auto db = TestDb::open(path);
    ActivityData data;
    QString error;
    QVERIFY(LoadActivityFrom(*db, data, &error));
    QCOMPARE(data.MonthIn[2], 3400.0);
    QCOMPARE(data.MonthOut[12], 112.0);
    QCOMPARE(data.MaxIn, 3400.0);
    QCOMPARE(data.MaxOut, 112.0);
    QCOMPARE(data.MinIn, 7.0);  // the true smallest, though January seeded it
    QCOMPARE(data.MinOut, 0.0);
}

void TestActivity::damagedTrafficTableKeepsMonths_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("missingMonth");  // 0: none; -1: every row
    // Each row names SQL that damages the table and the month whose counts should then read zero.
    QTest::newRow("May deleted") << "DELETE FROM Traffic WHERE RowNo = 5" << 5;
    QTest::newRow("January deleted") << "DELETE FROM Traffic WHERE RowNo = 1" << 1;
    // Rows 0 and 14 lie outside the twelve months, so no month is missing, and the extra 7s must
    // reach neither the chart nor the printed table.
    QTest::newRow("extra row 0")
        << "INSERT INTO Traffic (RowNo, MonthName, InCount, OutCount) VALUES (0, 'Extra', 7, 7)"
        << 0;
    QTest::newRow("extra row 14")
        << "INSERT INTO Traffic (RowNo, MonthName, InCount, OutCount) VALUES (14, 'Extra', 7, 7)"
        << 0;
    // Without the totals row the months stay intact, and the program still prints its Total line,
    // as checked below.
    QTest::newRow("totals deleted") << "DELETE FROM Traffic WHERE RowNo = 13" << 0;
    QTest::newRow("every row deleted") << "DELETE FROM Traffic" << -1;
}

void TestActivity::damagedTrafficTableKeepsMonths() {
    QFETCH(QString, damage);
    QFETCH(int, missingMonth);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    for (int m = 1; m <= 12; ++m)
        TestDb::setTraffic(path, m, 100 * m, m, QString());
    TestDb::setTraffic(path, 13, 999999, 999999, QString());
    {
        // This connection damages the file and closes at the end of the block, before a fresh one
        // loads it.
        auto db = TestDb::open(path);
        QVERIFY(QSqlQuery(db->database()).exec(damage));
    }
    auto expectedIn = [&](int m) { return missingMonth == -1 || m == missingMonth ? 0 : 100 * m; };

    // The chart: each month where it belongs, a missing one at zero.
    auto db = TestDb::open(path);
    ActivityData data;
    QString error;
    QVERIFY2(LoadActivityFrom(*db, data, &error), qPrintable(error));
    // The connection closes before the command-line program opens the same file.
    db.reset();
    for (int m = 1; m <= 12; ++m) {
        QCOMPARE(data.MonthIn[m], double(expectedIn(m)));
        QCOMPARE(data.MonthOut[m], expectedIn(m) == 0 ? 0.0 : double(m));
    }
    QCOMPARE(data.MaxIn, missingMonth == -1 ? 0.0 : 1200.0);
    QCOMPARE(data.MinIn, missingMonth == 0 ? 100.0 : 0.0);

    // The command line's table: the twelve months and the totals, in their places.
    QProcess cli;
    cli.start(QStringLiteral(CORVANA_CLI),
              {QStringLiteral("--db"), path, QStringLiteral("activity")});
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 14);
    for (int m = 1; m <= 12; ++m) {
        const QStringList fields = lines[m].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(fields.value(1), QString::number(expectedIn(m)));
    }
    QVERIFY2(lines[12].startsWith(QStringLiteral("December")), qPrintable(lines[12]));
    QVERIFY2(lines[13].startsWith(QStringLiteral("Total")), qPrintable(lines[13]));
}

void TestActivity::workedExampleScale() {
    // The plot is 4420 twips high, so 4420 / 250 gives 17 steps. 3400 / 17 is a spread of 200,
    // which LineValueFor raises to 250 per line, and 250 twips per line over 250 counts is 1 twip
    // per count.
    const ChartScaleResult s = ChartScale(quarterData(), 4420);
    QCOMPARE(s.gridSteps, 17);
    QCOMPARE(s.spreadPerStep, 200.0f);
    QCOMPARE(s.valuePerLine, 250.0);
    QCOMPARE(s.twipsPerCount, 1.0);
    // Heights run down from the plot's top: 4420 - 3400 × 1 = 1020, and a zero count lies on the
    // bottom edge at 4420.
    QCOMPARE(HeightOfCount(3400, 4420, 1), 1020.0);
    QCOMPARE(HeightOfCount(1200, 4420, 1), 3220.0);
    QCOMPARE(HeightOfCount(0, 4420, 1), 4420.0);
    QCOMPARE(HeightOfCount(800, 4420, 1), 3620.0);
}

void TestActivity::workedExampleChart() {
    // A 6910 by 5700 window leaves a plot box 5910 wide and 4450 high from (750, 250), and 30
    // twips less inside it: 5880 by 4420. Each month is 5880 / 12 = 490 wide, so month 12's label
    // starts at 750 + 11 × 490 = 6140.
    const ChartGeometry g = ComputeChart(quarterData(), 6910, 5700, 15);
    QCOMPARE(g.plotBox, (TwipRect{750, 250, 5910, 4450}));
    QCOMPARE(g.plotWidth, 5880.0);
    QCOMPARE(g.plotHeight, 4420.0);
    QCOMPARE(g.monthLabels[0], (TwipRect{750, 4700, 490, 270}));
    QCOMPARE(g.monthLabels[1].left, 1240.0);
    QCOMPARE(g.monthLabels[11].left, 6140.0);
    QCOMPARE(g.closeButton, (TwipRect{2205, 5200, 1250, 300}));
    QCOMPARE(g.printButton, (TwipRect{3455, 5200, 1250, 300}));
    QCOMPARE(g.legendReceived.left, 750.0);
    QCOMPARE(g.legendReceived.top, 5200.0);
    QCOMPARE(g.legendSent.left, 5410.0);
    QCOMPARE(g.legendSent.top, 5200.0);

    // Grid lines run every 250 twips from 4170 up to 170, one for each of the 17 steps.
    QCOMPARE(g.gridLines.size(), size_t(17));
    QCOMPARE(g.gridLines.front(), 4170.0);
    QCOMPARE(g.gridLines.back(), 170.0);

    // There is one label per step plus one for 0, so 18; each sits 250 twips above the last and
    // shows 250 more.
    QCOMPARE(g.valueLabels.size(), size_t(18));
    for (size_t i = 0; i < g.valueLabels.size(); ++i) {
        QCOMPARE(g.valueLabels[i].place.top, 4575.0 - 250 * double(i));
        QCOMPARE(g.valueLabels[i].text, QLatin1Char(' ') + QString::number(250 * i));
    }

    // Each month is a flat segment at its height, joined to the next by an upright one: 1200 at
    // 3220, up to 3400 at 1020, down to 2900 at 1520, then 0 at 4420 from April on.
    const std::vector<ChartSegment> expected = {{0, 3220, 490, 3220},    {490, 3220, 490, 1020},
                                                {490, 1020, 980, 1020},  {980, 1020, 980, 1520},
                                                {980, 1520, 1470, 1520}, {1470, 1520, 1470, 4420},
                                                {1470, 4420, 1960, 4420}};
    for (size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(g.received[i], expected[i]);
    QCOMPARE(g.received.size(), size_t(23));
    QCOMPARE(g.received.back(), (ChartSegment{5390, 4420, 5880, 4420}));
    // Sent counts 800, 1500 and 1100 give heights 3620, 2920 and 3320.
    QCOMPARE(g.sent[0], (ChartSegment{0, 3620, 490, 3620}));
    QCOMPARE(g.sent[2], (ChartSegment{490, 2920, 980, 2920}));
    QCOMPARE(g.sent[4], (ChartSegment{980, 3320, 1470, 3320}));
    QCOMPARE(g.sent[5], (ChartSegment{1470, 3320, 1470, 4420}));
}

void TestActivity::lineValue_data() {
    QTest::addColumn<float>("spread");
    QTest::addColumn<double>("value");
    // A spread of 1 or less gives 500000, the value all-zero data gets. Above that, the value is
    // the first of 50, 100, 250, 500, 1000, 2500 and so on that lies strictly above the spread, so
    // 250 itself gives 500.
    QTest::newRow("0") << 0.0f << 500000.0;
    QTest::newRow("0.7") << 0.7f << 500000.0;
    QTest::newRow("1") << 1.0f << 500000.0;
    QTest::newRow("1.5") << 1.5f << 50.0;
    QTest::newRow("49.9") << 49.9f << 50.0;
    QTest::newRow("50") << 50.0f << 100.0;
    QTest::newRow("100") << 100.0f << 250.0;
    QTest::newRow("249.9") << 249.9f << 250.0;
    QTest::newRow("250") << 250.0f << 500.0;
    QTest::newRow("2500") << 2500.0f << 5000.0;
    QTest::newRow("99999") << 99999.0f << 100000.0;
    QTest::newRow("100000") << 100000.0f << 250000.0;
    QTest::newRow("249999") << 249999.0f << 250000.0;
    // Above the classic table the steps go on instead of clipping the series.
    QTest::newRow("250000") << 250000.0f << 500000.0;
    QTest::newRow("300000") << 300000.0f << 500000.0;
    QTest::newRow("500000") << 500000.0f << 1000000.0;
    QTest::newRow("1000000") << 1000000.0f << 2500000.0;
    QTest::newRow("2400000") << 2400000.0f << 2500000.0;
    QTest::newRow("2500000") << 2500000.0f << 5000000.0;
    QTest::newRow("5000000") << 5000000.0f << 10000000.0;
    QTest::newRow("1e7") << 1e7f << 25000000.0;
    QTest::newRow("2^53") << 9007199254740992.0f << 1e16;
}

void TestActivity::lineValue() {
    QFETCH(float, spread);
    QFETCH(double, value);
    QCOMPARE(LineValueFor(spread), value);
}

void TestActivity::busyYearFitsUnderTopGridLine_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("valuePerLine");
    // With 17 steps the spread is the highest count over 17: 88000 / 17 ≈ 5176 gives 10000 per
    // line, and 2^53 / 17 ≈ 5.3e14 gives 1e15.
    QTest::newRow("a year of mail") << 62000.0 << 88000.0 << 10000.0;
    QTest::newRow("large provider") << 4300000.0 << 4400000.0 << 500000.0;
    QTest::newRow("very large provider") << 9e8 << 1e9 << 1e8;
    QTest::newRow("one month at the count limit") << 1.0 << 9007199254740992.0 << 1e15;
}

void TestActivity::busyYearFitsUnderTopGridLine() {
    // Mail in every month puts the lowest count above zero; every count must still be drawn.
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, valuePerLine);
    ActivityData d;
    for (int m = 1; m <= 12; ++m) {
        // In rises evenly from low in January to high in December; Out stays at low.
        d.MonthIn[m] = low + (high - low) * (m - 1) / 11;
        d.MonthOut[m] = low;
    }
    d.MinIn = d.MinOut = d.MaxOut = low;
    d.MaxIn = high;
    const ChartGeometry g = ComputeChart(d, 6910, 5700, 15);  // 17 grid steps
    QCOMPARE(g.scale.valuePerLine, valuePerLine);
    const double topGridLine = g.gridLines.back();
    for (const auto* series : {&g.received, &g.sent}) {
        for (const ChartSegment& s : *series) {
            QVERIFY2(s.y1 >= topGridLine && s.y2 >= topGridLine, qPrintable(QString::number(s.y1)));
            QVERIFY(s.y1 <= g.plotHeight && s.y2 <= g.plotHeight);
        }
    }
    // The labels agree with the heights: the top label's value lies at the top grid line.
    const ChartValueLabel& top = g.valueLabels[g.scale.gridSteps];
    QCOMPARE(top.text.trimmed().toDouble(), g.scale.gridSteps * valuePerLine);
}

void TestActivity::gridSteps_data() {
    QTest::addColumn<double>("plotHeight");
    QTest::addColumn<int>("steps");
    // The plot height is split into whole steps of 250 twips, never fewer than one: 499 gives 1,
    // 500 gives 2, and 0 or a negative height still gives 1.
    QTest::newRow("249") << 249.0 << 1;
    QTest::newRow("250") << 250.0 << 1;
    QTest::newRow("499") << 499.0 << 1;
    QTest::newRow("500") << 500.0 << 2;
    QTest::newRow("0") << 0.0 << 1;
    QTest::newRow("negative") << -800.0 << 1;
}

void TestActivity::gridSteps() {
    QFETCH(double, plotHeight);
    QFETCH(int, steps);
    QCOMPARE(ChartScale(quarterData(), plotHeight).gridSteps, steps);
}

void TestActivity::valueLabelCount_data() {
    QTest::addColumn<double>("clientHeight");
    QTest::addColumn<int>("labels");
    // A client height of 1250 leaves no room for the plot and no label; 10000 and 10250 both give
    // 35 labels, so the count has stopped rising by then.
    QTest::newRow("1250") << 1250.0 << 0;
    QTest::newRow("1499") << 1499.0 << 1;
    QTest::newRow("1501") << 1501.0 << 2;
    QTest::newRow("10000") << 10000.0 << 35;
    QTest::newRow("10250") << 10250.0 << 35;
}

void TestActivity::valueLabelCount() {
    QFETCH(double, clientHeight);
    QFETCH(int, labels);
    QCOMPARE(int(ComputeChart(quarterData(), 6910, clientHeight, 15).valueLabels.size()), labels);
}

void TestActivity::gridLinesStopBelowTopEdge() {
    // PH = 4250: lines at 4000 down to 250, none on the top edge.
    const ChartGeometry g = ComputeChart(quarterData(), 6910, 4250 + 30 + 1250, 15);
    QCOMPARE(g.plotHeight, 4250.0);
    QCOMPARE(g.gridLines.size(), size_t(16));
    QCOMPARE(g.gridLines.front(), 4000.0);
    QCOMPARE(g.gridLines.back(), 250.0);
}

void TestActivity::allZeroCounts() {
    const ChartGeometry g = ComputeChart(ActivityData{}, 6910, 5700, 15);
    // Zero counts give LineValueFor(0) = 500000 per line, 250 / 500000 = 0.0005 twips per count,
    // and a 17th label of 17 × 500000 = 8500000. Every segment lies on the plot's bottom at 4420.
    QCOMPARE(g.scale.valuePerLine, 500000.0);
    QCOMPARE(g.scale.twipsPerCount, 0.0005);
    QCOMPARE(g.valueLabels[0].text, QStringLiteral(" 0"));
    QCOMPARE(g.valueLabels[1].text, QStringLiteral(" 500000"));
    QCOMPARE(g.valueLabels[2].text, QStringLiteral(" 1000000"));
    QCOMPARE(g.valueLabels[17].text, QStringLiteral(" 8500000"));
    for (const ChartSegment& s : g.received) {
        QCOMPARE(s.y1, 4420.0);
        QCOMPARE(s.y2, 4420.0);
    }
    QCOMPARE(g.sent.size(), g.received.size());
}

void TestActivity::valueText_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    // Below ten million the text is plain with up to seven significant digits, as 1234.5678
    // becomes 1234.568. From ten million on it takes exponent form, and every text starts with a
    // space.
    QTest::newRow("0") << 0.0f << " 0";
    QTest::newRow("250") << 250.0f << " 250";
    QTest::newRow("9999999") << 9999999.0f << " 9999999";
    QTest::newRow("ten million") << 1e7f << " 1E+07";
    QTest::newRow("ten and a half million") << 1.05e7f << " 1.05E+07";
    QTest::newRow("fraction") << 0.5f << " 0.5";
    QTest::newRow("seven digits") << 1234.5678f << " 1234.568";
}

void TestActivity::valueText() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(ValueText(value), text);
}

void TestActivity::tinyWindowsDoNotFail_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    // A window too small in either direction must not fail. A plot with no height gets no grid
    // lines, yet all 23 segments are still made and the labels stay within kValueLabelCount.
    QTest::newRow("too low for the plot") << 6910.0 << 900.0;
    QTest::newRow("too narrow for the plot") << 600.0 << 5700.0;
    QTest::newRow("nothing at all") << 0.0 << 0.0;
}

void TestActivity::tinyWindowsDoNotFail() {
    QFETCH(double, width);
    QFETCH(double, height);
    const ChartGeometry g = ComputeChart(quarterData(), width, height, 15);
    QVERIFY(g.plotHeight <= 0 || g.plotWidth <= 0);
    QVERIFY(g.gridLines.empty() || g.plotHeight > 0);
    QCOMPARE(g.received.size(), size_t(23));
    QVERIFY(g.valueLabels.size() <= size_t(kValueLabelCount));
}

void TestActivity::hugeCountsStayNearThePlot() {
    // Every month busy, so the lowest count is far above zero: heights leave the plot.
    ActivityData d;
    for (int m = 1; m <= 12; ++m) {
        // Received counts near 4e9 must stay within 250 twips, one grid step, above or below the
        // plot's 4420 height.
        d.MonthIn[m] = 4e9 + m;
        d.MonthOut[m] = 3e9;
    }
    d.MaxIn = 4e9 + 12;
    d.MaxOut = 3e9;
    d.MinIn = 4e9 + 1;
    d.MinOut = 3e9;
    const ChartGeometry g = ComputeChart(d, 6910, 5700, 15);
    for (const ChartSegment& s : g.received) {
        QVERIFY(s.y1 >= -250 && s.y1 <= 4420 + 250);
        QVERIFY(s.y2 >= -250 && s.y2 <= 4420 + 250);
    }
}

QTEST_GUILESS_MAIN(TestActivity)
#include "tst_activity.moc"
