#pragma once

#include "ground/HtmlChart.h"
#include "store/StatsDb.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// One month of the kept history: its top receivers and senders.
struct HtmlMonthLists {
    int month = 0;  // year * 100 + month
    std::vector<TopRow> received;
    std::vector<TopRow> sent;
};

// Everything the report page shows, read from one statistics database.
struct HtmlPageData {
    QString databaseName;  // the file's name, for the title
    QDateTime written;
    std::vector<TrafficRow> months;  // the Traffic rows by RowNo: January to December, then Total
    HtmlChart chart;                 // the twelve months as the chart window draws them
    std::vector<std::vector<TopRow>> lists;  // one list per ReportKinds() entry, in that order
    std::vector<std::vector<TopRow>> domainLists;  // the same lists grouped by domain
    std::vector<HtmlMonthLists> keptMonths;        // the latest months with counts, newest first
};

// One part of the page: its anchor, its heading (also its entry in the page's contents), whether
// it takes the page's full width, and the function that writes what the <section> holds under
// its heading. A new part of the page is one entry in HtmlPageSections().
struct HtmlSection {
    QString id;
    QString title;
    bool wide = false;
    std::function<void(QString& page, const HtmlPageData& data)> write;
};

const std::vector<HtmlSection>& HtmlPageSections();

// The page: one self-contained HTML file as UTF-8. No part of it is fetched from elsewhere; the
// tables read without scripts, and the one inline script only adds sorting and the month picker.
QByteArray BuildHtmlPage(const HtmlPageData& data);

// The page's title: the database and the time the page was written.
QString HtmlPageTitle(const HtmlPageData& data);
