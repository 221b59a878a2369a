/*
 * Tests the HTML report: escaping of text taken from the mail log, shortening of huge addresses,
 * the page's sections and tables built from a scratch statistics database, the month picker's
 * limit, the chart drawn from the same geometry as the chart window, and the command-line html
 * command. Most tests fill a database with TestDb and keepMonths, load it with LoadHtmlPageData
 * and search the text BuildHtmlPage returns. The chart and command-line tests go through RunCli,
 * which writes the page to a file or a stream. sectionOf cuts out one section, so a check cannot
 * match text elsewhere on the page.
 */
#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"
#include "cli/CliApp.h"
#include "reports/HtmlExport.h"
#include "reports/HtmlPage.h"
#include "reports/HtmlText.h"
#include "store/TrafficRows.h"
#include "support/TestDb.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <tuple>

namespace {

// The page as corvana-cli writes it for the database at db, or empty with the error shown.
QByteArray cliPage(const QString& db, const QString& out, int* status) {
    // An unnamed temporary file takes both the command's output and its error text; closing it
    // discards them unread.
    std::FILE* sink = std::tmpfile();
    *status =
        RunCli({QStringLiteral("--db"), db, QStringLiteral("html"), QStringLiteral("-o"), out},
               sink, sink);
    std::fclose(sink);
    // Only a successful run's file is read; on failure the caller gets an empty array, and status
    // holds the exit code.
    return *status == 0 ? TestDb::fileBytes(out) : QByteArray();
}

// A chart builder that draws nothing, for tests that load page data without caring about the
// chart.
HtmlChart noChart(const std::vector<TrafficRow>&) {
    return {};
}

// The page without the two places that name the time it was written.
QByteArray timeless(QByteArray page) {
    // Deletes the whole title element and each time tag with the text after it, up to its closing
    // tag, so pages written at different moments compare equal.
    static const QRegularExpression stamps(QStringLiteral("<title>.*</title>|<time [^>]*>[^<]*"));
    return QString::fromUtf8(page).remove(stamps).toUtf8();
}

// Keeps months in the history as a run would: each address's counts per month and the months'
// totals.
void keepMonths(const QString& db, const QStringList& addresses,
                const std::vector<std::tuple<int, int, int, int>>& rows) {
    std::unique_ptr<StatsDb> stats = TestDb::open(db);
    QSqlQuery query(stats->database());
    const auto run = [&query](const QString& sql, const QVariantList& values) {
        // A failing QVERIFY2 returns from the lambda only: the test is marked failed, but
        // keepMonths goes on with the next row.
        QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
        for (const QVariant& value : values)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    };
    // Each address gets ID i + 1 and a key of its lower-cased UTF-8 bytes beside its spelling as
    // given; the tuples' second field names an address by this 1-based ID.
    for (int i = 0; i < addresses.size(); ++i) {
        run(QStringLiteral("INSERT INTO HistoryAddress VALUES (?, ?, ?)"),
            {i + 1, addresses[i].toLower().toUtf8(), addresses[i]});
    }
    // Each tuple is (month as yyyymm, address ID, received, sent); TrafficMonth adds each row's
    // counts to its month's total, so two rows of one month sum.
    for (const auto& [month, address, in, out] : rows) {
        run(QStringLiteral("INSERT INTO UsageMonth VALUES (?, ?, ?, ?)"),
            {month, address, in, out});
        run(QStringLiteral("INSERT INTO TrafficMonth VALUES (?, ?, ?) ON CONFLICT(Month) DO "
                           "UPDATE SET InCount = InCount + excluded.InCount, "
                           "OutCount = OutCount + excluded.OutCount"),
            {month, in, out});
    }
}

// What one section of the page holds.
QString sectionOf(const QString& page, const QString& id) {
    // Runs from the section's opening tag up to, not including, the next closing tag; empty if
    // there is no such section.
    const qsizetype start = page.indexOf(QStringLiteral("<section id=\"%1\"").arg(id));
    return start < 0 ? QString()
                     : page.mid(start, page.indexOf(QStringLiteral("</section>"), start) - start);
}

}  // namespace

// Each private slot is one test; escapesTextFromTheLog runs once per row of its _data slot.
class TestHtmlPage : public QObject {
    Q_OBJECT

private slots:
    void escapesTextFromTheLog_data();
    void escapesTextFromTheLog();
    void addressOfMegabytesIsShortenedWithItsLength();
    void everySectionOnceAndInTheContents();
    void domainListsAndKeptMonths();
    void monthPickerKeepsTheLatest24MonthsNewestFirst();
    void chartIsTheChartWindows();
    void cliWritesFileOrStandardOutputNeverItsDatabase();
};

void TestHtmlPage::escapesTextFromTheLog_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Markup characters become entities.
    QTest::newRow("markup") << QStringLiteral("<script>alert(1)</script>")
                            << QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;");
    // Both kinds of quote are escaped, and so is an existing entity's ampersand, so it shows
    // literally.
    QTest::newRow("quotes and entity") << QStringLiteral("\"a\" 'b' &amp;")
                                       << QStringLiteral("&quot;a&quot; &#39;b&#39; &amp;amp;");
    // Control characters (C0, DEL and the C1 NEL, U+0085), tab and line breaks included, are
    // written as \x and two upper-case hex digits.
    QTest::newRow("control characters")
        << QStringLiteral(
               "a\x07"
               "b\x1b[2J\tc\r\n\x7f") +
               QChar(0x85)
        << QStringLiteral("a\\x07b\\x1B[2J\\x09c\\x0D\\x0A\\x7F\\x85");
    QTest::newRow("direction marks and separators")
        << QStringLiteral("\u202Emoc.knab@evil.example\u2066\u200F\u061C\u2028\u2029")
        << QStringLiteral("\\u202Emoc.knab@evil.example\\u2066\\u200F\\u061C\\u2028\\u2029");
    // Latin-1 letters and characters above U+FFFF pass through unchanged.
    QTest::newRow("Latin-1 read bytes")
        << QStringLiteral("\u00ff\u00fe@x") << QStringLiteral("\u00ff\u00fe@x");
    QTest::newRow("character beyond 16 bits")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F600b");
    // Each lone surrogate and each non-character becomes U+FFFD.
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
    // The address is 199 + 1 + 2,000,000 + 1 + 39 = 2,000,240 characters, yet the page must stay
    // under 1500 UTF-16 units.
    QVERIFY2(page.size() < 1500, qPrintable(QString::number(page.size())));
    // Both emoji fall on the cuts and go into the hidden part with the 2,000,000 '<': 2,000,002
    // characters, though 2,000,004 UTF-16 units.
    const qsizetype hidden = 2'000'000 + 2;  // characters, not UTF-16 units
    QVERIFY(
        page.startsWith(QString(199, QLatin1Char('a')) + QStringLiteral("<span class=\"cut\">")));
    // The hidden count is written with the default locale's digit grouping.
    QVERIFY(page.contains(QLocale().toString(hidden) + QStringLiteral(" characters not shown")));
    QVERIFY(page.endsWith(QStringLiteral("</span>") + QString(39, QLatin1Char('z'))));
    // No run of raw '<' from the hidden part reaches the page.
    QVERIFY(!page.contains(QStringLiteral("<<")));

    QString short_;
    AppendPageAddress(short_, QString(kPageAddressCap, QLatin1Char('b')));
    // An address of exactly kPageAddressCap characters is not shortened.
    QCOMPARE(short_, QString(kPageAddressCap, QLatin1Char('b')));
    // As many characters, of more UTF-16 units.
    const QString wide =
        QStringLiteral("\U0001F600").repeated(8) + QString(kPageAddressCap - 8, QLatin1Char('c'));
    short_.clear();
    AppendPageAddress(short_, wide);
    QCOMPARE(short_, wide);
}

void TestHtmlPage::everySectionOnceAndInTheContents() {
    QTemporaryDir dir;
    // The file name's &, < and > must come out as entities in the title.
    const QString db = dir.filePath(QStringLiteral("Stats & <more>.mdb"));
    TestDb::create(db);
    TestDb::addUser(db, QStringLiteral("only@all.time"), 5, 0, 0, 0);
    HtmlPageData data;
    QString error;
    const QDateTime written(QDate(2024, 5, 1), QTime(3, 7));
    // The page is stamped with written, shown in the title to the minute.
    QVERIFY2(LoadHtmlPageData(db, &noChart, written, &data, &error), qPrintable(error));
    const QString page = QString::fromUtf8(BuildHtmlPage(data));

    QVERIFY(page.contains(QStringLiteral(
        "<title>Corvana mail statistics: Stats &amp; &lt;more&gt;.mdb, 2024-05-01 03:07</title>")));
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">")));
    // Every section that HtmlPageSections lists appears once and has one link in the table of
    // contents.
    for (const HtmlSection& section : HtmlPageSections()) {
        QCOMPARE(page.count(QStringLiteral("<section id=\"%1\"").arg(section.id)), 1);
        QCOMPARE(page.count(QStringLiteral("<a href=\"#%1\">").arg(section.id)), 1);
    }
    // No section beyond the listed ones.
    QCOMPARE(page.count(QStringLiteral("<section ")), qsizetype(HtmlPageSections().size()));
    // Only all-time received has a row; the three other lists, their three lists by domain and
    // the month picker (no month kept) say there is nothing.
    QCOMPARE(page.count(QStringLiteral("No data to process.")), 7);
    // The one address's 5 received count under its domain, all.time.
    QVERIFY(sectionOf(page, QStringLiteral("by-domain"))
                .contains(QStringLiteral("<td class=\"a\">all.time</td><td class=\"n\">5<")));
    QVERIFY(page.contains(QStringLiteral("<td class=\"a\">only@all.time</td><td class=\"n\">5<")));
    QCOMPARE(page.count(QStringLiteral("<tr><th scope=\"row\"")), 13);
    // Nothing is fetched: no link, source or import of anything outside the file.
    QVERIFY(!page.contains(
        QRegularExpression(QStringLiteral("(src|href)=\"(?!#)|@import|url\\((?!#)"))));
}

void TestHtmlPage::domainListsAndKeptMonths() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(db);
    // Markup, quotes, an ampersand and a BEL in the local part test escaping in both sections.
    const QString hostile = QStringLiteral("<b>\"x\"&\x07@evil.example");
    TestDb::addUser(db, hostile, 7, 0, 0, 0);
    // The mixed-case domain sums with the hostile address's: 7 + 2 = 9 for evil.example.
    TestDb::addUser(db, QStringLiteral("a@Evil.Example"), 2, 1, 0, 0);
    keepMonths(db, {hostile, QStringLiteral("a@evil.example"), QStringLiteral("c@other.example")},
               {{202403, 1, 5, 0}, {202403, 3, 9, 2}, {202405, 2, 4, 1}});
    HtmlPageData data;
    QString error;
    QVERIFY2(LoadHtmlPageData(db, &noChart, QDateTime::currentDateTime(), &data, &error),
             qPrintable(error));
    const QString page = QString::fromUtf8(BuildHtmlPage(data));

    // Domains are summed with letter case folded, named in lower case, and escaped.
    const QString domains = sectionOf(page, QStringLiteral("by-domain"));
    QVERIFY(domains.contains(
        QRegularExpression(QStringLiteral("<table id=\"by-domain-total-in\" class=\"sortable\">\n"
                                          "<caption>[^<]* -- by Domain</caption>"))));
    QVERIFY(domains.contains(QStringLiteral("<th scope=\"col\" class=\"a\">Domain</th>")));
    // Rank 1 is evil.example, with 9 received.
    QVERIFY(domains.contains(
        QRegularExpression(QStringLiteral("<td class=\"n\">1</td><td class=\"a\">evil\\.example"
                                          "</td><td class=\"n\">9<"))));
    QVERIFY(!domains.contains(QStringLiteral("<b>")));

    // The months newest first, each with its receivers and senders, the address escaped.
    const QString months = sectionOf(page, QStringLiteral("month-picker"));
    QVERIFY(months.contains(QStringLiteral("<label for=\"month-choice\">")));
    // The later month's option comes first.
    QVERIFY(months.indexOf(QStringLiteral("<option value=\"m-2024-05\">2024-05</option>")) <
            months.indexOf(QStringLiteral("<option value=\"m-2024-03\">2024-03</option>")));
    QCOMPARE(months.count(QStringLiteral("<div class=\"kept-month\"")), 2);
    // The earlier month's part runs to the section's end, since it is listed last.
    const QString march = months.mid(months.indexOf(QStringLiteral("id=\"m-2024-03\"")));
    QVERIFY(march.contains(QStringLiteral("<table id=\"m-2024-03-total-in\"")));
    QVERIFY(march.contains(
        QStringLiteral("<td class=\"n\">1</td><td class=\"a\">c@other.example</td><td "
                       "class=\"n\">9<")));
    QVERIFY(march.contains(QStringLiteral(
        "<td class=\"n\">2</td><td class=\"a\">&lt;b&gt;&quot;x&quot;&amp;\\x07@evil.example"
        "</td><td class=\"n\">5<")));
    QVERIFY(march.contains(QStringLiteral("<table id=\"m-2024-03-total-out\"")));
    // The later month's part ends where the earlier month's begins.
    const QString may = months.mid(months.indexOf(QStringLiteral("id=\"m-2024-05\"")),
                                   months.indexOf(QStringLiteral("id=\"m-2024-03\"")) -
                                       months.indexOf(QStringLiteral("id=\"m-2024-05\"")));
    QVERIFY(may.contains(QStringLiteral("<td class=\"a\">a@evil.example</td><td class=\"n\">4<")));
    QVERIFY(!may.contains(QStringLiteral("c@other.example")));
}

void TestHtmlPage::monthPickerKeepsTheLatest24MonthsNewestFirst() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(db);
    std::vector<std::tuple<int, int, int, int>> rows;
    // 30 months from 2022-01 with counts, one gap (2023-02) without.
    for (int n = 0; n < 31; ++n) {
        const int month = (2022 + n / 12) * 100 + n % 12 + 1;
        // Skipping 202302 leaves 30 months with counts.
        if (month != 202302)
            rows.emplace_back(month, 1, n + 1, 0);
    }
    keepMonths(db, {QStringLiteral("a@b")}, rows);
    HtmlPageData data;
    QString error;
    QVERIFY2(LoadHtmlPageData(db, &noChart, QDateTime::currentDateTime(), &data, &error),
             qPrintable(error));
    // Counting back 24 months with data from 202407, the gap is skipped and the oldest kept is
    // 202207; 202206 and older are dropped.
    QCOMPARE(data.keptMonths.size(), size_t(24));
    QCOMPARE(data.keptMonths.front().month, 202407);
    QCOMPARE(data.keptMonths.back().month, 202207);
    // Every row has 0 sent, so the oldest kept month's senders list is empty.
    QVERIFY(data.keptMonths.back().sent.empty());
    const QString page = QString::fromUtf8(BuildHtmlPage(data));
    // One option per kept month.
    QCOMPARE(page.count(QStringLiteral("<option ")), 24);
    QVERIFY(!page.contains(QStringLiteral("m-2022-06")));
}

void TestHtmlPage::chartIsTheChartWindows() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(db);
    // Three months' counts; on hover the page should show the second month's 3400 and 1500.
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
    // Geometry worked out as the chart window does, from its client size in pixels times 15.
    const QSize client = ChartClientPixels();
    const ChartGeometry g = ComputeChart(data, client.width() * 15.0, client.height() * 15.0, 15);
    // A polyline's points are the first segment's start followed by each segment's end.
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
    // The grid is one path, and each of its lines starts with a move, so counting 'M' counts the
    // lines.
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
    // Naming the database itself as output is refused with status 1, and the file's bytes stay as
    // they were.
    QVERIFY(cliPage(db, db, &status).isEmpty());
    QCOMPARE(status, 1);
    QCOMPARE(TestDb::fileBytes(db), before);

    const QByteArray file = cliPage(db, dir.filePath(QStringLiteral("page.html")), &status);
    QCOMPARE(status, 0);
    std::FILE* out = std::tmpfile();
    // "-" sends the page to the stream given, here a temporary file that is read back below.
    QCOMPARE(RunCli({QStringLiteral("--db"), db, QStringLiteral("html"), QStringLiteral("-o"),
                     QStringLiteral("-")},
                    out, stderr),
             0);
    std::rewind(out);
    QByteArray piped;
    char buffer[65536];
    // Reads 64 KiB at a time until fread returns 0.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        piped.append(buffer, static_cast<qsizetype>(n));
    std::fclose(out);
    // Titles and time stamps differ between the two runs, so they are stripped before comparing.
    QCOMPARE(timeless(piped), timeless(file));

    // A database that does not exist gives status 1; the error text goes to a discarded temporary
    // file.
    QCOMPARE(RunCli({QStringLiteral("--db"), dir.filePath(QStringLiteral("none.mdb")),
                     QStringLiteral("html")},
                    stdout, std::tmpfile()),
             1);
}

QTEST_GUILESS_MAIN(TestHtmlPage)
#include "tst_htmlpage.moc"
