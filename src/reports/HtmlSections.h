#pragma once

#include "reports/HtmlPage.h"

// The parts of the page, each writing one <section>.

// The twelve-month chart as inline SVG, with the month table of the rolling year beside it.
void WriteActivitySection(QString& page, const HtmlPageData& data);

// The Top-100 list of ReportKinds()[kind].
void WriteTopListSection(QString& page, const HtmlPageData& data, size_t kind);

// The four lists grouped by domain.
void WriteDomainListsSection(QString& page, const HtmlPageData& data);

// The kept months' top receivers and senders: without scripts every month under its heading,
// with them one month at a time, chosen in a list box.
void WriteMonthPickerSection(QString& page, const HtmlPageData& data);
