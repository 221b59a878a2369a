/*
 * Renders HtmlPageData as one self-contained HTML document. The page is built in a single QString:
 * the head with its title and inline style sheet, then a header with the database name, the time
 * written and a contents list. Inside main comes every section from HtmlPageSections in its order,
 * and last the inline script. The section list is built once and serves both the contents list and
 * the body, so each link's anchor matches a section id. The finished string is returned as UTF-8.
 */
#include "reports/HtmlPage.h"

#include "reports/HtmlPageStyle.h"
#include "reports/HtmlSections.h"
#include "reports/HtmlText.h"
#include "reports/TopReport.h"

#include <QCoreApplication>

namespace {

// Uses the "HtmlPage" context, the same one the QT_TRANSLATE_NOOP marks below use, so those titles
// find their translations here.
QString tr(const char* text) {
    return QCoreApplication::translate("HtmlPage", text);
}

QString writtenText(const QDateTime& when) {
    // Shown to readers to the minute, with no seconds; the datetime attribute carries the full ISO
    // form.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString listTitle(size_t kind) {
    // Titles by position in ReportKinds(); kind indexes this array directly.
    static const char* const kTitles[] = {
        QT_TRANSLATE_NOOP("HtmlPage", "Receivers, latest run"),
        QT_TRANSLATE_NOOP("HtmlPage", "Writers, latest run"),
        QT_TRANSLATE_NOOP("HtmlPage", "Receivers, all time"),
        QT_TRANSLATE_NOOP("HtmlPage", "Writers, all time"),
    };
    return tr(kTitles[kind]);
}

std::vector<HtmlSection> makeSections() {
    std::vector<HtmlSection> sections;
    sections.push_back(
        {QStringLiteral("activity"), tr("Activity by month"), true, &WriteActivitySection});
    sections.push_back(
        {QStringLiteral("month-picker"), tr("Top 100 of a month"), true, &WriteMonthPickerSection});
    // One narrow list section per report kind, with id "list-" plus its cliName; for example,
    // total-in gives list-total-in. The lambda keeps kind by value.
    for (size_t kind = 0; kind < ReportKinds().size(); ++kind) {
        sections.push_back({QStringLiteral("list-") + QLatin1String(ReportKinds()[kind].cliName),
                            listTitle(kind), false,
                            [kind](QString& page, const HtmlPageData& data) {
                                WriteTopListSection(page, data, kind);
                            }});
    }
    sections.push_back(
        {QStringLiteral("by-domain"), tr("Lists by domain"), true, &WriteDomainListsSection});
    return sections;
}

void writeHead(QString& page, const HtmlPageData& data) {
    page += QLatin1String(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<title>");
    AppendHtmlEscaped(page, HtmlPageTitle(data));
    page += QLatin1String("</title>\n<style>");
    page += HtmlPageStyleSheet();
    page += QLatin1String("</style>\n</head>\n");
}

void writeHeader(QString& page, const HtmlPageData& data) {
    page += QLatin1String("<header>\n<h1>");
    page += HtmlEscaped(tr("Corvana mail statistics"));
    page += QLatin1String("</h1>\n<p>");
    page += HtmlEscaped(tr("Database"));
    page += QLatin1String(" <strong>");
    AppendHtmlEscaped(page, data.databaseName);
    page += QLatin1String("</strong>, ");
    page += HtmlEscaped(tr("written"));
    page += QLatin1String(" <time datetime=\"");
    page += data.written.toString(Qt::ISODate);
    page += QLatin1String("\">");
    page += writtenText(data.written);
    page += QLatin1String("</time></p>\n<nav aria-label=\"");
    page += HtmlEscaped(tr("Contents"));
    page += QLatin1String("\"><ul>\n");
    // The same sections, in the same order, as the body, so each entry links to its section's id.
    for (const HtmlSection& section : HtmlPageSections()) {
        page += QLatin1String("<li><a href=\"#") + section.id + QLatin1String("\">");
        AppendHtmlEscaped(page, section.title);
        page += QLatin1String("</a></li>\n");
    }
    page += QLatin1String("</ul></nav>\n</header>\n");
}

void writeSection(QString& page, const HtmlSection& section, const HtmlPageData& data) {
    // Wide sections take the page's full width; the heading's id is the section id plus "-h",
    // which aria-labelledby points to.
    page += QLatin1String("<section id=\"") + section.id + QLatin1String("\" class=\"");
    page += section.wide ? QLatin1String("wide") : QLatin1String("list");
    page += QLatin1String("\" aria-labelledby=\"") + section.id +
            QLatin1String("-h\">\n<h2 id=\"") + section.id + QLatin1String("-h\">");
    AppendHtmlEscaped(page, section.title);
    page += QLatin1String("</h2>\n");
    // The section's own writer appends its content after the heading and before the closing tag.
    section.write(page, data);
    page += QLatin1String("</section>\n");
}

}  // namespace

const std::vector<HtmlSection>& HtmlPageSections() {
    // Built on the first call, so the titles are translated then and stay as they were for every
    // later page.
    static const std::vector<HtmlSection> sections = makeSections();
    return sections;
}

QString HtmlPageTitle(const HtmlPageData& data) {
    return tr("Corvana mail statistics: %1, %2").arg(data.databaseName, writtenText(data.written));
}

QByteArray BuildHtmlPage(const HtmlPageData& data) {
    QString page;
    // Room for 256K characters up front, to cut down on regrowth while appending; the page may
    // still grow past it.
    page.reserve(256 * 1024);
    writeHead(page, data);
    page += QLatin1String("<body>\n");
    writeHeader(page, data);
    page += QLatin1String("<main>\n");
    for (const HtmlSection& section : HtmlPageSections())
        writeSection(page, section, data);
    page += QLatin1String("</main>\n<script>");
    page += HtmlPageScript();
    page += QLatin1String("</script>\n</body>\n</html>\n");
    // UTF-8, as the page's meta charset declares.
    return page.toUtf8();
}
