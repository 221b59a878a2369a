#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"
#include "cli/CliApp.h"
#include "reports/HtmlExport.h"
#include "reports/HtmlPage.h"
#include "reports/HtmlText.h"
#include "store/TrafficRows.h"
#include "support/TestDb.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The page as corvana-cli writes it for the database at db, or empty with the error shown.
QByteArray cliPage(const QString& db, const QString& out, int* status) {
    std::FILE* sink = std::tmpfile();
    *status =
        RunCli({QStringLiteral("--db"), db, QStringLiteral("html"), QStringLiteral("-o"), out},
               sink, sink);
    std::fclose(sink);
    return *status == 0 ? TestDb::fileBytes(out) : QByteArray();
}

HtmlChart noChart(const std::vector<TrafficRow>&) {
    return {};
}

// The page without the two places that name the time it was written.
QByteArray timeless(QByteArray page) {
    static const QRegularExpression stamps(QStringLiteral("<title>.*</title>|<time [^>]*>[^<]*"));
    return QString::fromUtf8(page).remove(stamps).toUtf8();
}

}  // namespace

class TestHtmlPage : public QObject {
    Q_OBJECT

private slots:
    void escapesTextFromTheLog_data();
    void escapesTextFromTheLog();
    void addressOfMegabytesIsShortenedWithItsLength();
    void everySectionOnceAndInTheContents();
    void chartIsTheChartWindows();
    void cliWritesFileOrStandardOutputNeverItsDatabase();
};

void TestHtmlPage::escapesTextFromTheLog_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup") << QStringLiteral("<script>alert(1)</script>")
                            << QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;");
    QTest::newRow("quotes and entity") << QStringLiteral("\"a\" 'b' &amp;")
                                       << QStringLiteral("&quot;a&quot; &#39;b&#39; &amp;amp;");
    QTest::newRow("control characters")
        << QStringLiteral(
               "a\x07"
               "b\x1b[2J\tc\r\n\x7f") +
               QChar(0x85)
        << QStringLiteral("a\\x07b\\x1B[2J\\x09c\\x0D\\x0A\\x7F\\x85");
    QTest::newRow("Latin-1 read bytes")
        << QStringLiteral("\u00ff\u00fe@x") << QStringLiteral("\u00ff\u00fe@x");
    QTest::newRow("character beyond 16 bits")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F600b");
    QTest::newRow("half a character and non-characters")
        << QString(QChar(0xd800)) + QStringLiteral("x") + QChar(0xdc00) + QChar(0xfffe) +
               QChar(0xfdd0)
        << QStringLiteral("\ufffdx\ufffd\ufffd\ufffd");
}

void TestHtmlPage::escapesTextFromTheLog() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(HtmlEscaped(text), shown);
    // What reaches the file is valid UTF-8 that reads back as what was shown.
    QCOMPARE(QString::fromUtf8(HtmlEscaped(text).toUtf8()), shown);
}

void TestHtmlPage::addressOfMegabytesIsShortenedWithItsLength() {
    // A character of two UTF-16 units stands across each cut.
    const QString address = QString(199, QLatin1Char('a')) + QStringLiteral("\U0001F600") +
                            QString(2'000'000, QLatin1Char('<')) + QStringLiteral("\U0001F600") +
                            QString(39, QLatin1Char('z'));
    QString page;
    AppendPageAddress(page, address);
    QVERIFY2(page.size() < 1500, qPrintable(QString::number(page.size())));
    const qsizetype hidden = address.size() - 199 - 39;
    QVERIFY(
        page.startsWith(QString(199, QLatin1Char('a')) + QStringLiteral("<span class=\"cut\">")));
    QVERIFY(page.contains(QLocale().toString(hidden) + QStringLiteral(" characters not shown")));
    QVERIFY(page.endsWith(QStringLiteral("</span>") + QString(39, QLatin1Char('z'))));
    QVERIFY(!page.contains(QStringLiteral("<<")));

    QString short_;
    AppendPageAddress(short_, QString(kPageAddressCap, QLatin1Char('b')));
    QCOMPARE(short_, QString(kPageAddressCap, QLatin1Char('b')));
}

void TestHtmlPage::everySectionOnceAndInTheContents() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Stats & <more>.mdb"));
    TestDb::create(db);
    TestDb::addUser(db, QStringLiteral("only@all.time"), 5, 0, 0, 0);
    HtmlPageData data;
    QString error;
    const QDateTime written(QDate(2024, 5, 1), QTime(3, 7));
    QVERIFY2(LoadHtmlPageData(db, &noChart, written, &data, &error), qPrintable(error));
    const QString page = QString::fromUtf8(BuildHtmlPage(data));

    QVERIFY(page.contains(QStringLiteral(
        "<title>Corvana mail statistics: Stats &amp; &lt;more&gt;.mdb, 2024-05-01 03:07</title>")));
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">")));
    for (const HtmlSection& section : HtmlPageSections()) {
        QCOMPARE(page.count(QStringLiteral("<section id=\"%1\"").arg(section.id)), 1);
        QCOMPARE(page.count(QStringLiteral("<a href=\"#%1\">").arg(section.id)), 1);
    }
    QCOMPARE(page.count(QStringLiteral("<section ")), qsizetype(HtmlPageSections().size()));
    // Only all-time received has a row; the three other lists say there is nothing.
    QCOMPARE(page.count(QStringLiteral("No data to process.")), 3);
    QVERIFY(page.contains(QStringLiteral("<td class=\"a\">only@all.time</td><td class=\"n\">5<")));
    QCOMPARE(page.count(QStringLiteral("<tr><th scope=\"row\"")), 13);
    // Nothing is fetched: no link, source or import of anything outside the file.
    QVERIFY(!page.contains(
        QRegularExpression(QStringLiteral("(src|href)=\"(?!#)|@import|url\\((?!#)"))));
}

void TestHtmlPage::chartIsTheChartWindows() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(db);
    const double in[] = {1200, 3400, 2900};
    const double out[] = {800, 1500, 1100};
    for (int m = 1; m <= 3; ++m)
        TestDb::setTraffic(db, m, in[m - 1], out[m - 1], QStringLiteral("2024-03-31 23:00:00"));
    int status = 0;
    const QString page =
        QString::fromUtf8(cliPage(db, dir.filePath(QStringLiteral("page.html")), &status));
    QCOMPARE(status, 0);

    ActivityData data;
    LoadActivityFromRows(TestDb::traffic(db), data);
    const QSize client = ChartClientPixels();
    const ChartGeometry g = ComputeChart(data, client.width() * 15.0, client.height() * 15.0, 15);
    auto points = [](const std::vector<ChartSegment>& segments) {
        QStringList list{QStringLiteral("%1,%2").arg(segments.front().x1).arg(segments.front().y1)};
        for (const ChartSegment& s : segments)
            list << QStringLiteral("%1,%2").arg(s.x2).arg(s.y2);
        return list.join(QLatin1Char(' '));
    };
    QVERIFY(
        page.contains(QStringLiteral("class=\"series received\" stroke-width=\"75\" points=\"%1\"")
                          .arg(points(g.received))));
    QVERIFY(page.contains(QStringLiteral("class=\"series sent\" stroke-width=\"75\" points=\"%1\"")
                              .arg(points(g.sent))));
    const QString grid = QRegularExpression(QStringLiteral("class=\"grid\"[^>]* d=\"([^\"]*)\""))
                             .match(page)
                             .captured(1);
    QCOMPARE(grid.count(QLatin1Char('M')), qsizetype(g.gridLines.size()));
    QVERIFY(g.gridLines.size() > 10);
    for (const ChartValueLabel& label : g.valueLabels)
        QVERIFY2(page.contains(QLatin1Char('>') + label.text.trimmed() + QStringLiteral("</text>")),
                 qPrintable(label.text));
    // Each month's counts on hovering, from the month rows.
    QVERIFY(page.contains(QStringLiteral("<title>February: 3400 received, 1500 sent</title>")));
}

void TestHtmlPage::cliWritesFileOrStandardOutputNeverItsDatabase() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(db);
    TestDb::addUser(db, QStringLiteral("a@b"), 1, 2, 3, 4);
    const QByteArray before = TestDb::fileBytes(db);
    int status = 0;
    QVERIFY(cliPage(db, db, &status).isEmpty());
    QCOMPARE(status, 1);
    QCOMPARE(TestDb::fileBytes(db), before);

    const QByteArray file = cliPage(db, dir.filePath(QStringLiteral("page.html")), &status);
    QCOMPARE(status, 0);
    std::FILE* out = std::tmpfile();
    QCOMPARE(RunCli({QStringLiteral("--db"), db, QStringLiteral("html"), QStringLiteral("-o"),
                     QStringLiteral("-")},
                    out, stderr),
             0);
    std::rewind(out);
    QByteArray piped;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        piped.append(buffer, static_cast<qsizetype>(n));
    std::fclose(out);
    QCOMPARE(timeless(piped), timeless(file));

    QCOMPARE(RunCli({QStringLiteral("--db"), dir.filePath(QStringLiteral("none.mdb")),
                     QStringLiteral("html")},
                    stdout, std::tmpfile()),
             1);
}

QTEST_GUILESS_MAIN(TestHtmlPage)
#include "tst_htmlpage.moc"
