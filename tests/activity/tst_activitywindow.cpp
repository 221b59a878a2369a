/*
 * Tests the monthly activity chart window. init gives every test a fresh temporary folder holding
 * Corvana.mdb, with counts in traffic rows 1 and 2. The tests either open the chart through the
 * main window's Activity menu, or build an ActivityWindow over a SessionDatabase and call load
 * before show. Dialogs, messages and printing go through FakeWindowPort, and the tests read what
 * it recorded in modalShown, messages and printedJobs. The last two tests check that no value
 * label is cut at the left edge, once on the shown window and once in a picture from
 * RenderChartPicture.
 */
#include "activity/ChartPainter.h"
#include "activity/ui/ActivityWindow.h"
#include "app/ui/MainWindow.h"
#include "store/SessionDatabase.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestActivityWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensDrawsClosesAndKeepsFirstData();
    void printGoesToPrinter();
    void valueLabelsShowTheirWholeText();
    void pictureShowsWholeLabels_data();
    void pictureShowsWholeLabels();

private:
    int visibleValueLabels(QWidget* window);
    // Made in init and dropped in cleanup, so each test starts with its own folder. The database
    // is created by its bare name while the windows get m_dir->path(), so both must name the same
    // folder.
    std::unique_ptr<TempCurrentDir> m_dir;
};

void TestActivityWindow::init() {
    m_dir = std::make_unique<TempCurrentDir>();
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 1, 1200, 800, QString());
    // Row 2's 3400 is what the first test later reads back as data().MonthIn[2].
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 2, 3400, 1500, QString());
}

void TestActivityWindow::cleanup() {
    m_dir.reset();
}

// Counts how many of the 35 labels lblValue_0 to lblValue_34 are visible, adding each bool as 0 or
// 1. Every one of those names must exist, since a missing one gives a null pointer here.
int TestActivityWindow::visibleValueLabels(QWidget* window) {
    int visible = 0;
    for (int i = 0; i < 35; ++i)
        visible += window->findChild<QLabel*>(QStringLiteral("lblValue_%1").arg(i))->isVisible();
    return visible;
}

void TestActivityWindow::opensDrawsClosesAndKeepsFirstData() {
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.findChild<QAction*>(QStringLiteral("mnuActivity"))->trigger();
    QCOMPARE(port.modalShown.size(), 1);
    // The chart is the one window the port was asked to show modally.
    auto* chart = qobject_cast<ActivityWindow*>(port.modalShown[0]);
    QVERIFY(chart);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    QCOMPARE(chart->windowTitle(), QStringLiteral("Corvana Activity by Month"));
    QCOMPARE(chart->data().MonthIn[2], 3400.0);
    QCOMPARE(chart->findChild<QLabel*>(QStringLiteral("lblMonth_11"))->text(),
             QStringLiteral("Dec"));
    QCOMPARE(chart->findChild<QLabel*>(QStringLiteral("lblLedgen_0"))->text(),
             QStringLiteral("Received"));
    QCOMPARE(chart->findChild<QPushButton*>(QStringLiteral("cmdClose"))->text(),
             QStringLiteral("&Close"));

    // At 96 dpi, a client of 6910 x 5700 twips is 460 x 380 pixels: 18 labels, 0 to 4250.
    chart->resize(460, 380);
    // QTRY_ retries while pending events are processed, so the count is read after the resize has
    // been laid out.
    QTRY_COMPARE(visibleValueLabels(chart), 18);
    QCOMPARE(chart->findChild<QLabel*>(QStringLiteral("lblValue_17"))->text(),
             QStringLiteral(" 4250"));
    chart->resize(460, 200);  // shrinking hides the labels that no longer fit
    QTRY_VERIFY(visibleValueLabels(chart) < 18);

    QTest::mouseClick(chart->findChild<QPushButton*>(QStringLiteral("cmdClose")), Qt::LeftButton);
    // The close button hides the window without destroying it, because the same pointer is used
    // again below.
    QVERIFY(!chart->isVisible());

    // The database changes before the menu is used again, so a chart that read its data anew would
    // no longer show 3400.
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 2, 1, 1, QString());
    main.findChild<QAction*>(QStringLiteral("mnuActivity"))->trigger();
    QCOMPARE(port.modalShown.size(), 2);
    QCOMPARE(port.modalShown[1], chart);  // the same window, not read again
    QCOMPARE(chart->data().MonthIn[2], 3400.0);
}

void TestActivityWindow::printGoesToPrinter() {
    FakeWindowPort port;
    SessionDatabase database(m_dir->path());
    ActivityWindow chart(port, database);
    chart.load();
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QTest::mouseClick(chart.findChild<QPushButton*>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    // The port starts with no printers.
    QCOMPARE(port.messages.size(), size_t(1));  // no printer: a message, and the program goes on
    QCOMPARE(port.messages[0].title, QStringLiteral("Printer Error"));
    QCOMPARE(port.messages[0].text, QStringLiteral("Printer not found"));  // as the report says

    // With one printer and a PDF path, Print succeeds. There is no new message, there is one job
    // under the chart's name, and the file holds more than 1000 bytes, so something was drawn.
    port.printers = 1;
    port.pdfPath = m_dir->filePath(QStringLiteral("chart.pdf"));
    QTest::mouseClick(chart.findChild<QPushButton*>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.printedJobs, QStringList{QStringLiteral("Corvana activity")});
    QVERIFY(QFileInfo(port.pdfPath).size() > 1000);
}

void TestActivityWindow::valueLabelsShowTheirWholeText() {
    // With no counts the labels climb to " 8500000": seven digits at the window's left edge.
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 1, 0, 0, QString());
    TestDb::setTraffic(QStringLiteral("Corvana.mdb"), 2, 0, 0, QString());
    FakeWindowPort port;
    SessionDatabase database(m_dir->path());
    ActivityWindow chart(port, database);
    chart.load();
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // The shown window is exactly ChartClientPixels at its own dpi, so the label widths below are
    // checked at the designed size.
    QCOMPARE(chart.size(), ChartClientPixels(chart.logicalDpiX()));
    QCOMPARE(visibleValueLabels(&chart), 18);
    for (int i = 0; i < 18; ++i) {
        const auto* label = chart.findChild<QLabel*>(QStringLiteral("lblValue_%1").arg(i));
        const int textWidth =
            QFontMetrics(label->font()).horizontalAdvance(label->text().trimmed());
        QVERIFY2(textWidth <= label->contentsRect().width(), qPrintable(label->text()));
    }
    QCOMPARE(chart.findChild<QLabel*>(QStringLiteral("lblValue_17"))->text(),
             QStringLiteral(" 8500000"));
    // The picture is always saved inside the temporary folder. A second copy goes to the folder
    // named by CORVANA_KEEP_PICTURES when that is set.
    chart.grab().save(m_dir->filePath(QStringLiteral("window.png")));
    if (!qEnvironmentVariableIsEmpty("CORVANA_KEEP_PICTURES"))
        chart.grab().save(qEnvironmentVariable("CORVANA_KEEP_PICTURES") +
                          QStringLiteral("/window.png"));
}

void TestActivityWindow::pictureShowsWholeLabels_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("size");
    // The 192 dpi size is exactly twice the 96 dpi size of 462 x 378.
    QTest::newRow("96 dpi") << 96.0 << QSize(462, 378);
    QTest::newRow("192 dpi") << 192.0 << QSize(924, 756);
}

void TestActivityWindow::pictureShowsWholeLabels() {
    // All counts zero: the labels read up to " 8500000"; none may be cut at the left edge.
    QFETCH(double, dpi);
    QFETCH(QSize, size);
    QCOMPARE(ChartClientPixels(dpi), size);
    ActivityData data;
    data.MonthIn[3] = 0;
    const QImage picture = RenderChartPicture(data, size, dpi);
    if (!qEnvironmentVariableIsEmpty("CORVANA_KEEP_PICTURES"))
        picture.save(qEnvironmentVariable("CORVANA_KEEP_PICTURES") +
                     QStringLiteral("/chart-%1.png").arg(dpi));
    // A row counts as inked when any pixel in the left tenth is darker than gray 96. In every row,
    // the first two columns must be lighter than that: a glyph touching the edge would be a cut
    // label.
    int inkRows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < picture.width() / 10; ++x)
            ink = ink || qGray(picture.pixel(x, y)) < 96;
        inkRows += ink;
        for (int x = 0; x < 2; ++x)
            QVERIFY2(qGray(picture.pixel(x, y)) >= 96, qPrintable(QStringLiteral("row %1").arg(y)));
    }
    QVERIFY(inkRows > 0);  // the labels are there at all
}

QTEST_MAIN(TestActivityWindow)
#include "tst_activitywindow.moc"
