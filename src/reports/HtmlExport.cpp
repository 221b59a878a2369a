#include "reports/HtmlExport.h"

#include "ground/SafeWrite.h"
#include "ground/UiPort.h"
#include "reports/TopReport.h"
#include "store/DatabaseLocator.h"
#include "store/TrafficRows.h"

#include <QDir>
#include <QFileInfo>
#include "store/TrafficTable.h"
#include "store/UsageTable.h"

bool LoadHtmlPageData(const QString& dbPath, HtmlChartMaker makeChart, const QDateTime& written,
                      HtmlPageData* data, QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    std::vector<TrafficRow> rows;
    if (!db || !TrafficTable(*db).read(&rows, error))
        return false;
    // By RowNo, as the chart has them: a damaged table never shifts the months.
    const TrafficByRowNo arranged = ArrangeTrafficRows(rows);
    data->months.clear();
    for (int n = 1; n <= StatsDb::kTrafficRows; ++n) {
        data->months.push_back(arranged[n]);
        data->months.back().rowNo = n;
    }
    data->lists.clear();
    for (const ReportKind& kind : ReportKinds()) {
        data->lists.emplace_back();
        if (!UsageTable(*db).top(kind.field, kReportRows, &data->lists.back(), error))
            return false;
    }
    data->chart = makeChart(data->months);
    data->databaseName = QFileInfo(dbPath).fileName();
    data->written = written;
    return true;
}

bool WriteHtmlPage(const QString& path, const QByteArray& page, QString* error) {
    QString reason;
    if (WriteFileWhole(path, page, &reason))
        return true;
    *error = QObject::tr("Cannot write the report page \"%1\": %2.")
                 .arg(QDir::toNativeSeparators(path), reason);
    return false;
}

void ExportHtmlReport(UiPort& port, const QString& programDir, HtmlChartMaker makeChart,
                      QString& dialogFileName) {
    const std::optional<QString> dbPath = LocateStatsDb(port, programDir);
    if (!dbPath)
        return;
    FileDialogRequest request;
    request.title = kExportHtmlTitle;
    request.filter = kExportHtmlFilter;
    request.defaultSuffix = kExportHtmlSuffix;
    request.directory = programDir;
    request.fileName = dialogFileName.isEmpty() ? kExportHtmlName : dialogFileName;
    request.mustExist = false;
    const std::optional<QString> chosen = port.saveFileName(request);
    if (!chosen || chosen->isEmpty())
        return;
    dialogFileName = *chosen;
    QString error;
    if (IsSameFile(*chosen, *dbPath)) {
        port.message(QObject::tr("\"%1\" is the statistics database; it is left as it is.")
                         .arg(QDir::toNativeSeparators(*chosen)),
                     MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    port.setBusyPointer(true);
    HtmlPageData data;
    const bool done =
        LoadHtmlPageData(*dbPath, makeChart, QDateTime::currentDateTime(), &data, &error) &&
        WriteHtmlPage(*chosen, BuildHtmlPage(data), &error);
    port.setBusyPointer(false);
    if (!done)
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}
