/*
 * Writes the report page's parts as HTML appended to one growing QString: a year chart as inline
 * SVG with the month table beside it, the top lists as sortable tables, the by-domain lists in a
 * grid, and the kept months' lists behind a month picker. Chart geometry arrives ready-made in
 * twips in HtmlPageData's chart (plot box, grid lines, series segments, label and legend boxes).
 * The code only turns that geometry into SVG elements, so the viewBox is in the same twip units.
 * Each writer closes every element it opens, and text from the data goes through the HtmlText
 * escapers.
 */
#include "reports/HtmlSections.h"

#include "reports/HtmlText.h"
#include "reports/MonthList.h"
#include "reports/TopReport.h"

#include <QCoreApplication>

namespace {

// The window's pens at its 96 dots per inch: 1 pixel for the grid, 5 for the series.
constexpr double kTwipsPerPixel = 15;
// The label font size in twips: 11 pixels at 15 twips each, which gives 165.
constexpr double kLabelFont = 11 * kTwipsPerPixel;
// The gap between a value label and its box's right edge: 3 pixels, or 45 twips.
constexpr double kLabelMargin = 3 * kTwipsPerPixel;

// Names under the x axis, indexed 0 to 11. They are written as they stand, with no translation or
// escaping.
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Translates under the "HtmlPage" context. When no translation is loaded, the text comes back as
// given.
QString tr(const char* text) {
    return QCoreApplication::translate("HtmlPage", text);
}

// Writes coordinates with up to ten significant digits, so whole twips print with no decimal point
// (1650) while fractions keep theirs (607.5).
QString num(double value) {
    return QString::number(value, 'g', 10);
}

// Counts are held as double. Fixed notation with no decimals keeps 12000000 as 12000000 rather
// than an exponent form.
QString count(double value) {
    return QString::number(value, 'f', 0);
}

// Searches the traffic rows linearly by rowNo: months use 1 to 12 and the total uses
// StatsDb::kTrafficRows. Returns null when no row has that number, and each caller treats that as
// a month without data.
const TrafficRow* monthRow(const HtmlPageData& data, int rowNo) {
    for (const TrafficRow& row : data.months) {
        if (row.rowNo == rowNo)
            return &row;
    }
    return nullptr;
}

// Joins the segments into one polyline: the first segment's start point, then each segment's end
// point. Only the first segment's x1,y1 is read, so the line is continuous only where each segment
// starts at the previous one's end. An empty vector writes nothing.
void writeSeries(QString& page, const std::vector<HtmlChart::Line>& lines, const char* kind) {
    if (lines.empty())
        return;
    // The stroke is 5 pixels, or 75 twips, wide. The colour comes from the received or sent class
    // in the style sheet.
    page += QLatin1String("<polyline class=\"series ") + QLatin1String(kind) +
            QLatin1String("\" stroke-width=\"") + num(5 * kTwipsPerPixel) +
            QLatin1String("\" points=\"") + num(lines.front().x1) + QLatin1Char(',') +
            num(lines.front().y1);
    for (const HtmlChart::Line& line : lines)
        page += QLatin1Char(' ') + num(line.x2) + QLatin1Char(',') + num(line.y2);
    page += QLatin1String("\"/>\n");
}

// One transparent column per month over the plot: hovering it names the month's counts.
void writeMonthTips(QString& page, const HtmlPageData& data) {
    const HtmlChart& c = data.chart;
    // Splits the plot into twelve equal columns. For example, a plot 1200 twips wide gives each
    // month 100, so month 3 starts at x=200.
    const double w = c.plotWidth / 12;
    for (int m = 1; m <= 12; ++m) {
        const TrafficRow* row = monthRow(data, m);
        // Coordinates here are relative to the group that writePlot translates to the plot's inner
        // corner, so each column spans the full plot height from y=0.
        page += QLatin1String("<rect class=\"month\" fill=\"transparent\" x=\"") +
                num((m - 1) * w) + QLatin1String("\" y=\"0\" width=\"") + num(w) +
                QLatin1String("\" height=\"") + num(c.plotHeight) + QLatin1String("\"><title>");
        // A month without a row is named by its number and shown as 0 received and 0 sent. The
        // title element becomes the browser's hover tip.
        AppendHtmlEscaped(
            page, tr("%1: %2 received, %3 sent")
                      .arg(row ? row->monthName : QString::number(m), count(row ? row->inCount : 0),
                           count(row ? row->outCount : 0)));
        page += QLatin1String("</title></rect>\n");
    }
}

void writePlot(QString& page, const HtmlPageData& data) {
    const HtmlChart& c = data.chart;
    // Clamps negative sizes to 0 so the clip rectangle and the grid lines keep valid SVG sizes.
    const double pw = std::max(c.plotWidth, 0.0);
    const double ph = std::max(c.plotHeight, 0.0);
    // Insets the frame by half its stroke so the stroke lies inside plotBox: a 30-twip frame at
    // left 600 is drawn at x=615, 30 twips narrower. The inner group starts a full frame width in
    // and is clipped to the plot size, so the series and tips cannot paint over the frame.
    page +=
        QLatin1String("<defs><clipPath id=\"plot-clip\"><rect width=\"") + num(pw) +
        QLatin1String("\" height=\"") + num(ph) +
        QLatin1String("\"/></clipPath></defs>\n<rect class=\"plot\" stroke-width=\"") +
        num(c.frame) + QLatin1String("\" x=\"") + num(c.plotBox.left + c.frame / 2) +
        QLatin1String("\" y=\"") + num(c.plotBox.top + c.frame / 2) + QLatin1String("\" width=\"") +
        num(std::max(c.plotBox.width - c.frame, 0.0)) + QLatin1String("\" height=\"") +
        num(std::max(c.plotBox.height - c.frame, 0.0)) +
        QLatin1String("\"/>\n<g transform=\"translate(") + num(c.plotBox.left + c.frame) +
        QLatin1Char(' ') + num(c.plotBox.top + c.frame) +
        QLatin1String(")\" clip-path=\"url(#plot-clip)\">\n<path class=\"grid\" stroke-width=\"") +
        num(kTwipsPerPixel) + QLatin1String("\" d=\"");
    // Draws every grid line as a move and a horizontal line in one path: y comes from gridLines,
    // and x runs from 0 to the plot width.
    for (double y : c.gridLines)
        page += QLatin1Char('M') + QLatin1String("0 ") + num(y) + QLatin1String("H") + num(pw);
    page += QLatin1String("\"/>\n");
    // Grid, then series, then month tips: later elements paint on top, so the transparent columns
    // lie over everything and catch the pointer.
    writeSeries(page, c.received, "received");
    writeSeries(page, c.sent, "sent");
    writeMonthTips(page, data);
    page += QLatin1String("</g>\n");
}

void writeLabels(QString& page, const HtmlChart& c) {
    page += QLatin1String("<g font-size=\"") + num(kLabelFont) +
            QLatin1String("\" text-anchor=\"end\" dominant-baseline=\"central\">\n");
    for (const HtmlChart::ValueLabel& label : c.valueLabels) {
        // Trims first, so padding in the chart's text neither shifts the right-aligned label nor
        // counts toward the length test below.
        const QString text = label.text.trimmed();
        // Right-aligned at the box's right edge minus kLabelMargin and centred vertically. A
        // trimmed 8-character text gets floor(165*6/8) = 123 twips instead of 165.
        page += QLatin1String("<text x=\"") +
                num(label.place.left + label.place.width - kLabelMargin) +
                QLatin1String("\" y=\"") + num(label.place.top + label.place.height / 2) +
                QLatin1Char('"');
        // A long caption (" 1.05E+07") is set smaller, as the window does, to keep its digits.
        if (text.size() > 6)
            page += QLatin1String(" font-size=\"") + num(std::floor(kLabelFont * 6 / text.size())) +
                    QLatin1Char('"');
        page += QLatin1Char('>');
        AppendHtmlEscaped(page, text);
        page += QLatin1String("</text>\n");
    }
    // Month names are centred on their boxes and hang 2 pixels (30 twips) below each box's top.
    page += QLatin1String("</g>\n<g font-size=\"") + num(kLabelFont) +
            QLatin1String("\" text-anchor=\"middle\" dominant-baseline=\"hanging\">\n");
    // Reads twelve boxes from monthLabels, one for each entry of kShortMonths.
    for (int i = 0; i < 12; ++i) {
        const TwipRect& place = c.monthLabels[i];
        page += QLatin1String("<text x=\"") + num(place.left + place.width / 2) +
                QLatin1String("\" y=\"") + num(place.top + 2 * kTwipsPerPixel) +
                QLatin1String("\">") + QLatin1String(kShortMonths[i]) + QLatin1String("</text>\n");
    }
    page += QLatin1String("</g>\n");
}

void writeLegend(QString& page, const HtmlChart& c) {
    // Legend text is 13 pixels (195 twips), centred on its coloured box; the style sheet's .legend
    // rule makes it white and bold.
    page += QLatin1String("<g class=\"legend\" font-size=\"") + num(13 * kTwipsPerPixel) +
            QLatin1String("\" text-anchor=\"middle\" dominant-baseline=\"central\">\n");
    // The box colours are written as fill attributes and match the stroke colours of the .received
    // and .sent rules.
    const struct {
        const TwipRect& place;
        const char* colour;
        QString caption;
    } entries[] = {{c.legendReceived, "#00f", tr("Received")}, {c.legendSent, "#f00", tr("Sent")}};
    for (const auto& entry : entries) {
        page += QLatin1String("<rect fill=\"") + QLatin1String(entry.colour) +
                QLatin1String("\" x=\"") + num(entry.place.left) + QLatin1String("\" y=\"") +
                num(entry.place.top) + QLatin1String("\" width=\"") + num(entry.place.width) +
                QLatin1String("\" height=\"") + num(entry.place.height) +
                QLatin1String("\"/>\n<text x=\"") + num(entry.place.left + entry.place.width / 2) +
                QLatin1String("\" y=\"") + num(entry.place.top + entry.place.height / 2) +
                QLatin1String("\">") + HtmlEscaped(entry.caption) + QLatin1String("</text>\n");
    }
    page += QLatin1String("</g>\n");
}

void writeChart(QString& page, const HtmlPageData& data) {
    const HtmlChart& c = data.chart;
    // The window's client area without its button row: the buttons have no use on a page.
    const double height = std::max(c.legendReceived.top + c.legendReceived.height, 0.0) + 60;
    // Keeps both viewBox sides at 1 or more, so an empty chart still gets a valid viewBox. A
    // legend ending at 3000 twips gives a height of 3060.
    page += QLatin1String(
                "<figure>\n<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                "viewBox=\"0 0 ") +
            num(std::max(c.clientWidth, 1.0)) + QLatin1Char(' ') + num(std::max(height, 1.0)) +
            QLatin1String("\" role=\"img\" aria-label=\"") +
            HtmlEscaped(tr("Messages received and sent per month")) +
            QLatin1String("\" aria-describedby=\"chart-desc\">\n");
    // SVG paints in document order, so labels and legend drawn after the plot lie over it where
    // they meet.
    writePlot(page, data);
    writeLabels(page, c);
    writeLegend(page, c);
    // The figcaption's id is the one named by the svg's aria-describedby, so assistive tools read
    // it as the chart's description.
    page += QLatin1String("</svg>\n<figcaption id=\"chart-desc\">") +
            HtmlEscaped(tr("Messages received (blue) and sent (red) in each month, January to "
                           "December, on the chart window's scale. Point at a month for its "
                           "counts; the table \"Messages by month\" holds them all.")) +
            QLatin1String("</figcaption>\n</figure>\n");
}

void writeMonthRow(QString& page, const TrafficRow& row, bool total) {
    // A row without a valid last-update time shows a dash.
    const QString stamp =
        row.lastUpd.isValid() ? StatsDb::formatTimestamp(row.lastUpd) : QStringLiteral("-");
    page += QLatin1String("<tr><th scope=\"row\"");
    // Month rows carry their row number as data-v, so the script sorts the Month column by
    // calendar order rather than by name. The total row sits in tfoot, outside the sorted body,
    // and needs none.
    if (!total)
        page += QLatin1String(" data-v=\"") + QString::number(row.rowNo) + QLatin1Char('"');
    page += QLatin1Char('>');
    AppendHtmlEscaped(page, row.monthName);
    page += QLatin1String("</th><td class=\"n\">") + count(row.inCount) +
            QLatin1String("</td><td class=\"n\">") + count(row.outCount) +
            QLatin1String("</td><td>") + stamp + QLatin1String("</td></tr>\n");
}

void writeMonthTable(QString& page, const HtmlPageData& data) {
    // Only the Month header starts marked ascending, which matches the 1-to-12 order the rows are
    // written in. All other headers start unmarked.
    page += QLatin1String("<table id=\"months\" class=\"sortable\">\n<caption>") +
            HtmlEscaped(tr("Messages by month")) +
            QLatin1String(
                "</caption>\n<thead><tr><th scope=\"col\" data-sort=\"number\" "
                "aria-sort=\"ascending\">") +
            HtmlEscaped(tr("Month")) +
            QLatin1String("</th><th scope=\"col\" class=\"n\" data-sort=\"number\">") +
            HtmlEscaped(tr("Received")) +
            QLatin1String("</th><th scope=\"col\" class=\"n\" data-sort=\"number\">") +
            HtmlEscaped(tr("Sent")) + QLatin1String("</th><th scope=\"col\">") +
            HtmlEscaped(tr("Last update")) + QLatin1String("</th></tr></thead>\n<tbody>\n");
    // Writes months in order 1 to 12 and leaves out any month without a row.
    for (int m = 1; m <= 12; ++m) {
        if (const TrafficRow* row = monthRow(data, m))
            writeMonthRow(page, *row, false);
    }
    page += QLatin1String("</tbody>\n");
    // The total row goes in tfoot, so sorting never moves it. Without a total row the table has no
    // footer.
    if (const TrafficRow* total = monthRow(data, StatsDb::kTrafficRows)) {
        page += QLatin1String("<tfoot>\n");
        writeMonthRow(page, *total, true);
        page += QLatin1String("</tfoot>\n");
    }
    page += QLatin1String("</table>\n");
}

void writeNone(QString& page) {
    // This paragraph stands in place of a table wherever there is nothing to list.
    page +=
        QLatin1String("<p class=\"none\">") + HtmlEscaped(kNoDataMessage) + QLatin1String("</p>\n");
}

// One list as a sortable table: rank, address (or domain) and messages, at most kReportRows.
void writeListTable(QString& page, const QString& tableId, const QString& caption,
                    const QString& idColumn, const std::vector<TopRow>& rows) {
    // An empty list gets the no-data paragraph and no table, so no sortable table without rows is
    // written.
    if (rows.empty()) {
        writeNone(page);
        return;
    }
    page += QLatin1String("<table id=\"") + tableId +
            QLatin1String("\" class=\"sortable\">\n<caption>");
    AppendHtmlEscaped(page, caption);
    // The Messages header starts marked descending, so the script's first press on it sorts
    // ascending.
    page +=
        QLatin1String(
            "</caption>\n<thead><tr><th scope=\"col\" class=\"n\" data-sort=\"number\">") +
        HtmlEscaped(tr("Rank")) + QLatin1String("</th><th scope=\"col\" class=\"a\">") +
        HtmlEscaped(idColumn) +
        QLatin1String(
            "</th><th scope=\"col\" class=\"n\" data-sort=\"number\" aria-sort=\"descending\">") +
        HtmlEscaped(tr("Messages")) + QLatin1String("</th></tr></thead>\n<tbody>\n");
    // The increment runs before the test, so row N is written with rank N and the loop stops on
    // row kReportRows+1.
    int rank = 0;
    for (const TopRow& row : rows) {
        if (++rank > kReportRows)
            break;
        page += QLatin1String("<tr><td class=\"n\">") + QString::number(rank) +
                QLatin1String("</td><td class=\"a\">");
        // Long addresses are shortened and every address is escaped before it goes into the cell.
        AppendPageAddress(page, row.id);
        page += QLatin1String("</td><td class=\"n\">") + count(row.value) +
                QLatin1String("</td></tr>\n");
    }
    page += QLatin1String("</tbody>\n</table>\n");
}

// A kind beyond the loaded lists yields the static empty vector, which becomes the no-data
// paragraph. The vector is static so a reference to it stays valid after return.
const std::vector<TopRow>& listAt(const std::vector<std::vector<TopRow>>& lists, size_t kind) {
    static const std::vector<TopRow> none;
    return kind < lists.size() ? lists[kind] : none;
}

// The anchor of a kept month's lists: "m-2026-03".
QString monthAnchor(int month) {
    // month is the year*100+month number that MonthText takes.
    return QLatin1String("m-") + MonthText(month);
}

void writeMonthChoice(QString& page, const std::vector<HtmlMonthLists>& months) {
    // Hidden until the script shows it: without scripts the months are simply one after another.
    page += QLatin1String("<div class=\"picker\" hidden><label for=\"month-choice\">") +
            HtmlEscaped(tr("Month")) + QLatin1String("</label> <select id=\"month-choice\">\n");
    // Each option's value equals the id that writeKeptMonth gives that month's block. The script
    // matches a choice to its block this way.
    for (const HtmlMonthLists& lists : months) {
        page += QLatin1String("<option value=\"") + monthAnchor(lists.month) +
                QLatin1String("\">") + MonthText(lists.month) + QLatin1String("</option>\n");
    }
    page += QLatin1String("</select></div>\n");
}

void writeKeptMonth(QString& page, const HtmlMonthLists& lists) {
    const QString anchor = monthAnchor(lists.month);
    const ReportKind* received = FindReportByCliName(QStringLiteral("total-in"));
    const ReportKind* sent = FindReportByCliName(QStringLiteral("total-out"));
    // Both lists are headed as one-month requests, so ListHeading names the single month instead
    // of a range.
    const MonthSpan span{lists.month, lists.month};
    page += QLatin1String("<div class=\"kept-month\" id=\"") + anchor + QLatin1String("\">\n<h3>") +
            MonthText(lists.month) + QLatin1String("</h3>\n<div class=\"lists\">\n<div>\n");
    // Table ids prefix the kind with the month anchor, so they stay unique across months on one
    // page.
    writeListTable(page, anchor + QLatin1String("-total-in"),
                   ListHeading(ListRequest{received, span}), tr("Address"), lists.received);
    page += QLatin1String("</div>\n<div>\n");
    writeListTable(page, anchor + QLatin1String("-total-out"), ListHeading(ListRequest{sent, span}),
                   tr("Address"), lists.sent);
    page += QLatin1String("</div>\n</div>\n</div>\n");
}

}  // namespace

void WriteActivitySection(QString& page, const HtmlPageData& data) {
    // The chart and the month table share one flex container, so they sit side by side when there
    // is room and stack when there is not.
    page += QLatin1String("<div class=\"activity\">\n");
    writeChart(page, data);
    writeMonthTable(page, data);
    page += QLatin1String("</div>\n");
}

void WriteTopListSection(QString& page, const HtmlPageData& data, size_t kind) {
    // kind indexes ReportKinds(). The table id is the kind's cli name, and the caption is its
    // plain heading.
    const ReportKind& report = ReportKinds()[kind];
    writeListTable(page, QLatin1String(report.cliName), report.heading, tr("Address"),
                   listAt(data.lists, kind));
}

void WriteDomainListsSection(QString& page, const HtmlPageData& data) {
    page += QLatin1String("<div class=\"lists\">\n");
    // Writes one grid cell per report kind. A request with no months and byDomain set gives each
    // heading its " -- by Domain" ending.
    for (size_t kind = 0; kind < ReportKinds().size(); ++kind) {
        const ReportKind& report = ReportKinds()[kind];
        page += QLatin1String("<div>\n");
        writeListTable(page, QLatin1String("by-domain-") + QLatin1String(report.cliName),
                       ListHeading(ListRequest{&report, {}, true}), tr("Domain"),
                       listAt(data.domainLists, kind));
        page += QLatin1String("</div>\n");
    }
    page += QLatin1String("</div>\n");
}

void WriteMonthPickerSection(QString& page, const HtmlPageData& data) {
    // With no kept months, only the no-data paragraph is written, with no picker.
    if (data.keptMonths.empty()) {
        writeNone(page);
        return;
    }
    // The picker is written before the month blocks that its options name.
    writeMonthChoice(page, data.keptMonths);
    for (const HtmlMonthLists& lists : data.keptMonths)
        writeKeptMonth(page, lists);
}
