/*
 * Defines the four Top-100 lists and shows one of them. ReportKinds holds each list's menu and
 * command-line names, heading, usage field and save name. ShowTopReport finds the database, reads
 * rows through LoadTopRows and UsageTable, and formats them with BuildReportText into the report
 * box. On a read failure or no rows it shows a message and returns before the box is touched.
 */
#include "reports/TopReport.h"

#include "ground/UiPort.h"
#include "ground/modShared.h"
#include "store/DatabaseLocator.h"
#include "store/UsageTable.h"

const std::vector<ReportKind>& ReportKinds() {
    // This function-local static is built once on first call, so the pointers FindReportByCliName
    // returns stay valid for the rest of the run.
    static const std::vector<ReportKind> kinds = {
        {"mnuLatestIn", "latest-in", QStringLiteral("TOP 100 Message Receivers Latest Run"),
         UsageField::LastIn, QStringLiteral("LatestIn.txt")},
        {"mnuLatestOut", "latest-out", QStringLiteral("TOP 100 Message Writers in Latest Run"),
         UsageField::LastOut, QStringLiteral("LateOut.txt")},
        {"mnuTotalIn", "total-in", QStringLiteral("TOP 100 Message Receivers TOTAL"),
         UsageField::TotalIn, QStringLiteral("TotalIn.txt")},
        {"mnuTotalOut", "total-out", QStringLiteral("TOP 100 Message Writers -- TOTAL"),
         UsageField::TotalOut, QStringLiteral("TotalOut.txt")},
    };
    return kinds;
}

const ReportKind* FindReportByCliName(const QString& name) {
    for (const ReportKind& kind : ReportKinds()) {
        if (name == QLatin1String(kind.cliName))
            return &kind;
    }
    return nullptr;
}

QString BuildReportText(const QString& heading, const std::vector<TopRow>& rows, size_t maxRows) {
    QString text;
    text.reserve(heading.size() + 60 + static_cast<qsizetype>(rows.size()) * 64);
    text += heading;
    text += modShared::CrLf;
    // The rule is always 49 wide, whatever the heading's length.
    text += QString(49, QLatin1Char('='));
    size_t rank = 0;
    for (const TopRow& row : rows) {
        // rank starts at 1, so with maxRows 100 the loop stops at the 101st row.
        if (++rank > maxRows)
            break;
        text += modShared::CrLf;
        // The width of 3 right-aligns the rank: rank 7, id "sales", value 42 gives "  7. sales
        // (42)".
        text += QStringLiteral("%1").arg(rank, 3);
        text += QLatin1String(". ");
        text += row.id;
        text += QLatin1String(" (");
        // The value is formatted with no decimals, so 42.0 prints as "42".
        text += QString::number(row.value, 'f', 0);
        text += QLatin1Char(')');
    }
    return text;
}

bool LoadTopRows(const QString& dbPath, UsageField field, std::vector<TopRow>* rows, QString* error,
                 int limit) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    // top runs only when open succeeded; when open fails, it has set *error.
    return db && UsageTable(*db).top(field, limit, rows, error);
}

void ShowTopReport(UiPort& port, const QString& programDir, const ReportKind& kind,
                   ReportBoxState& box) {
    const std::optional<QString> dbPath = LocateStatsDb(port, programDir);
    if (!dbPath)
        return;
    std::vector<TopRow> rows;
    QString error;
    if (!LoadTopRows(*dbPath, kind.field, &rows, &error)) {
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    if (rows.empty()) {
        port.message(kNoDataMessage, MsgStyle::Exclamation, QStringLiteral("Error"));
        return;
    }
    box.text = BuildReportText(kind.heading, rows);
    box.buttonsEnabled = true;
    box.saveFileName = kind.saveName;
}
