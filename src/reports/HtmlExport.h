#pragma once

#include "reports/HtmlPage.h"

#include <QString>

class UiPort;

// Lays out the chart window's twelve months for the page. The programs pass the chart
// subsystem's own layout, so the page's chart is the window's.
using HtmlChartMaker = HtmlChart (*)(const std::vector<TrafficRow>& months);

inline const QString kExportHtmlTitle = QStringLiteral("Export HTML Report");
inline const QString kExportHtmlFilter =
    QStringLiteral("HTML Files (*.html)|*.html|All Files (*.*)|*.*");
inline const QString kExportHtmlSuffix = QStringLiteral("*.html");
inline const QString kExportHtmlName = QStringLiteral("Corvana.html");

// Reads what the page shows from the database at dbPath, written at the time given.
bool LoadHtmlPageData(const QString& dbPath, HtmlChartMaker makeChart, const QDateTime& written,
                      HtmlPageData* data, QString* error);

// Writes the page for the database at dbPath to the file at path, replaced whole or not at all.
bool WriteHtmlPage(const QString& path, const QByteArray& page, QString* error);

// File > Export HTML Report...: asks for the file (in programDir, starting with the name chosen
// last) and writes the page of the database at dbPath. A cancel writes nothing; a failure is
// said in a message.
void ExportHtmlReport(UiPort& port, const QString& dbPath, const QString& programDir,
                      HtmlChartMaker makeChart, QString& dialogFileName);
