#pragma once

#include "reports/TopReport.h"
#include "store/HistoryTable.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The months of a list: one month or a range, both ends included, as year * 100 + month;
// none for the lists of table Usage (the latest run, all time).
struct MonthSpan {
    int from = 0;
    int to = 0;
    bool isSet() const { return from != 0; }
};

// "2026-03" to 202603; false for anything else (years 1000 to 9999, months 01 to 12).
bool ParseMonth(const QString& text, int* month);
QString MonthText(int month);
// The month n months after month (n may be negative).
int AddMonths(int month, int n);

// The domain of an ID: what follows its last "@"; an ID without "@" is its own domain.
std::string_view DomainOf(std::string_view id);

// What a list asks for: a kind of the View menu, optionally over months (only the all-time
// kinds, whose counts the history keeps per month) and by domain.
struct ListRequest {
    const ReportKind* kind = nullptr;
    MonthSpan months;
    bool byDomain = false;
    int limit = kReportRows;  // negative: every row
};

// Why a request cannot be answered (the latest-run kinds over months), or empty.
QString RefusalOf(const ListRequest& request);
// The list's heading: the kind's own for a plain list, else one that names the months and
// the domains.
QString ListHeading(const ListRequest& request);
// The save dialog's preset name for the list.
QString ListSaveName(const ListRequest& request);

// The rows of the list, most first, ties by address or domain (ASCII letter case folded); only
// values above 0. For a domain list a row's id is the domain with its ASCII letters in lower case.
bool LoadList(const QString& dbPath, const ListRequest& request, std::vector<TopRow>* rows,
              QString* error);
bool LoadList(StatsDb& db, const ListRequest& request, std::vector<TopRow>* rows, QString* error);
// The lists of several kinds by domain, and when tops is given their plain lists too, from one
// reading of table Usage, in the kinds' order.
bool LoadUsageLists(StatsDb& db, const std::vector<const ReportKind*>& kinds, int limit,
                    std::vector<std::vector<TopRow>>* tops,
                    std::vector<std::vector<TopRow>>* byDomain, QString* error);

// The months of one address or one domain, oldest first, the months between without counts
// given as 0.
bool LoadAddressMonths(const QString& dbPath, const QString& address,
                       std::vector<MonthTotals>* months, QString* error);
bool LoadDomainMonths(const QString& dbPath, const QString& domain,
                      std::vector<MonthTotals>* months, QString* error);

// The first and last month the history keeps; both 0 when it keeps none.
bool LoadMonthSpan(const QString& dbPath, int* first, int* last, QString* error);

// The View menu's list of months: fills the box as ShowTopReport does, from the database at
// dbPath; when nothing qualifies, or the list cannot be read, the box stays as it was.
void ShowListReport(UiPort& port, const QString& dbPath, const ListRequest& request,
                    ReportBoxState& box);
