/*
 * Exports a statistics database as one HTML report page. ExportHtmlReport asks for a target file
 * through the UI port's save dialog and refuses any path that is a statistics database in use. It
 * then loads and writes under a busy pointer. LoadHtmlPageData opens the database and fills
 * HtmlPageData in order: the Traffic rows by RowNo, the usage lists for every report kind, the
 * kept months, then the chart. BuildHtmlPage renders that data, and WriteHtmlPage writes the file
 * whole. Every step reports failure through one error string, which ends in one message.
 */
#include "reports/HtmlExport.h"

#include "ground/SafeWrite.h"
#include "ground/UiPort.h"
#include "reports/MonthList.h"
#include "reports/ReportOutput.h"
#include "reports/TopReport.h"
#include "store/HistoryTable.h"
#include "store/TrafficRows.h"
#include "store/TrafficTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The month picker's months: at most this many, the latest that have counts.
constexpr int kPickerMonths = 24;

// Fills keptMonths from the back of the history's month list, one received list and one sent list
// per month, and stops at kPickerMonths entries.
bool loadKeptMonths(StatsDb& db, HtmlPageData* data, QString* error) {
    data->keptMonths.clear();
    HistoryTable history(db);
    int first = 0;
    int last = 0;
    std::vector<MonthTotals> months;
    if (!history.monthSpan(&first, &last, error))
        return false;
    // A first month of 0 means the history has no months; the picker is then empty and this still
    // succeeds.
    if (first == 0)
        return true;
    if (!history.trafficMonths(first, last, &months, error))
        return false;
    const ReportKind* received = FindReportByCliName(QStringLiteral("total-in"));
    const ReportKind* sent = FindReportByCliName(QStringLiteral("total-out"));
    for (auto it = months.rbegin();
         it != months.rend() && int(data->keptMonths.size()) < kPickerMonths; ++it) {
        HtmlMonthLists lists;
        lists.month = it->month;
        // Each list covers a single month, from that month to the same month.
        const MonthSpan span{it->month, it->month};
        // A failed list aborts the whole page with its error; months already added stay in data.
        if (!LoadList(db, ListRequest{received, span, false, kReportRows}, &lists.received,
                      error) ||
            !LoadList(db, ListRequest{sent, span, false, kReportRows}, &lists.sent, error))
            return false;
        data->keptMonths.push_back(std::move(lists));
    }
    return true;
}

}  // namespace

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
    std::vector<const ReportKind*> kinds;
    // Every report kind in ReportKinds() order, so data->lists lines up with those entries.
    for (const ReportKind& kind : ReportKinds())
        kinds.push_back(&kind);
    if (!LoadUsageLists(*db, kinds, kReportRows, &data->lists, &data->domainLists, error))
        return false;
    if (!loadKeptMonths(*db, data, error))
        return false;
    // The chart is made last, from the twelve-plus-total months just arranged.
    data->chart = makeChart(data->months);
    data->databaseName = QFileInfo(dbPath).fileName();
    data->written = written;
    return true;
}

bool WriteHtmlPage(const QString& path, const QByteArray& page, QString* error) {
    QString reason;
    // WriteFileWhole's reason is quoted in the message with the path in native separators.
    if (WriteFileWhole(path, page, &reason))
        return true;
    *error = QObject::tr("Cannot write the report page \"%1\": %2.")
                 .arg(QDir::toNativeSeparators(path), reason);
    return false;
}

void ExportHtmlReport(UiPort& port, const QString& dbPath, const QString& programDir,
                      HtmlChartMaker makeChart, QString& dialogFileName) {
    FileDialogRequest request;
    request.title = kExportHtmlTitle;
    request.filter = kExportHtmlFilter;
    request.defaultSuffix = kExportHtmlSuffix;
    request.directory = programDir;
    // The dialog starts from the name chosen last time, or from Corvana.html the first time.
    request.fileName = dialogFileName.isEmpty() ? kExportHtmlName : dialogFileName;
    request.mustExist = false;
    const std::optional<QString> chosen = port.saveFileName(request);
    // A cancel (no value) or an empty name writes nothing and keeps the remembered name.
    if (!chosen || chosen->isEmpty())
        return;
    // Remembered before the checks, so a refused or failed export still offers this name next
    // time.
    dialogFileName = *chosen;
    QString error;
    // As Save does: any statistics database the program may use, not only the one exported.
    if (IsStatsDbInUse(*chosen, programDir, dbPath)) {
        port.message(QObject::tr("\"%1\" is the statistics database; it is left as it is.")
                         .arg(QDir::toNativeSeparators(*chosen)),
                     MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    port.setBusyPointer(true);
    HtmlPageData data;
    // The page is written only if loading succeeded; the busy pointer is cleared before any error
    // message appears.
    const bool done =
        LoadHtmlPageData(dbPath, makeChart, QDateTime::currentDateTime(), &data, &error) &&
        WriteHtmlPage(*chosen, BuildHtmlPage(data), &error);
    port.setBusyPointer(false);
    if (!done)
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}
