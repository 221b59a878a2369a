/*
 * The activity command reads the month rows and the totals row either from the Traffic table or,
 * with --to, rebuilt from the kept history, and prints them as a text table, CSV or JSON, or hands
 * them to the chart module's drawing function for a PNG. CmdActivity checks every option before it
 * opens the database and closes it once the rows are in memory. It then rebuilds the rows in
 * row-number order through ArrangeTrafficRows, so that the chart data and every table see the same
 * months. Tables go to standard output through EmitTextOrFail; the PNG goes to the --png target
 * through EmitOrFail.
 */
#include "cli/CliCommands.h"
#include "cli/CliFormats.h"
#include "cli/CliOutput.h"

#include "activity/ActivityData.h"
#include "activity/ChartGeometry.h"
#include "cli/ChartModule.h"
#include "reports/MonthList.h"
#include "store/HistoryTable.h"
#include "store/StatsDb.h"
#include "store/TrafficRows.h"
#include "store/TrafficTable.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QStringList kFormats = {QStringLiteral("text"), QStringLiteral("csv"),
                              QStringLiteral("json")};

// An invalid lastUpd, as every row built by historyRows has, gives an empty string; each format
// then shows its own "none": "-" in text, an empty CSV field, JSON null.
QString lastUpdateText(const TrafficRow& row) {
    return row.lastUpd.isValid() ? StatsDb::formatTimestamp(row.lastUpd) : QString();
}

QString textTable(const std::vector<TrafficRow>& rows) {
    // Width -10 left-aligns the month in ten characters and 12 right-aligns each count; counts are
    // doubles printed in fixed notation with no decimals, so large figures stay plain digits.
    QString table = QStringLiteral("%1 %2 %3  %4\n")
                        .arg(QStringLiteral("Month"), -10)
                        .arg(QStringLiteral("Received"), 12)
                        .arg(QStringLiteral("Sent"), 12)
                        .arg(QStringLiteral("Last update"));
    for (const TrafficRow& row : rows) {
        const QString stamp = lastUpdateText(row);
        table += QStringLiteral("%1 %2 %3  %4\n")
                     .arg(row.monthName, -10)
                     .arg(QString::number(row.inCount, 'f', 0), 12)
                     .arg(QString::number(row.outCount, 'f', 0), 12)
                     .arg(stamp.isEmpty() ? QStringLiteral("-") : stamp);
    }
    return table;
}

// Unlike the text table, the CSV carries the row number, so a reader can tell the totals row from
// the months without relying on its position.
QString csvTable(const std::vector<TrafficRow>& rows) {
    QString table =
        CsvRecord({QStringLiteral("row"), QStringLiteral("month"), QStringLiteral("received"),
                   QStringLiteral("sent"), QStringLiteral("last_update")});
    for (const TrafficRow& row : rows) {
        table += CsvRecord({QString::number(row.rowNo), row.monthName, CsvCount(row.inCount),
                            CsvCount(row.outCount), lastUpdateText(row)});
    }
    return table;
}

QString jsonTable(const std::vector<TrafficRow>& rows) {
    QJsonArray months;
    QJsonObject total;
    for (const TrafficRow& row : rows) {
        const QString stamp = lastUpdateText(row);
        const QJsonObject entry{
            {QStringLiteral("row"), row.rowNo},
            {QStringLiteral("month"), row.monthName},
            {QStringLiteral("received"), row.inCount},
            {QStringLiteral("sent"), row.outCount},
            {QStringLiteral("last_update"), stamp.isEmpty() ? QJsonValue() : QJsonValue(stamp)}};
        // Row 13 is the totals row: it becomes the "total" object rather than a month; when no row
        // has that number, "total" stays an empty object.
        if (row.rowNo == 13)
            total = entry;
        else
            months.append(entry);
    }
    const QJsonObject document{{QStringLiteral("months"), months},
                               {QStringLiteral("total"), total}};
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

bool readSize(const QCommandLineParser& parser, QSize* size, QString* error) {
    if (!parser.isSet(QStringLiteral("size")))
        return true;
    // One to five digits per side keeps toInt far from overflow. "800x600" gives QSize(800, 600);
    // "0x600" matches but fails the range check below; a non-match leaves QSize(), whose -1 sides
    // fail it too.
    const auto match = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"))
                           .match(parser.value(QStringLiteral("size")));
    *size =
        match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
    if (size->width() < 1 || size->height() < 1 || size->width() > 20000 ||
        size->height() > 20000) {
        *error = QStringLiteral("--size takes WIDTHxHEIGHT, 1 to 20000 pixels each way");
        return false;
    }
    return true;
}

int writePng(CliContext& context, const QString& target, const ActivityData& data, QSize size) {
    // PNG bytes are refused on a terminal's standard output only; a redirected standard output or
    // a named file is accepted.
    if (IsStandardOutput(target) && context.outIsTerminal)
        return Fail(context, QStringLiteral("A PNG picture is not for a terminal; redirect "
                                            "standard output or name a file."));
    QString error;
    // The target is checked before the chart module is loaded and the picture drawn, so a refused
    // target costs no drawing.
    if (!CheckTarget(context, target, &error))
        return Fail(context, error);
    // resolve yields an untyped pointer that is cast to DrawPng; a null result fails with the
    // error resolve left.
    const auto draw =
        reinterpret_cast<ChartModule::DrawPng>(ChartModule::resolve(ChartModule::kDrawPng, &error));
    if (!draw)
        return Fail(context, error);
    QByteArray png;
    if (!draw(&data, size.width(), size.height(), &png, &error))
        return Fail(context, QStringLiteral("Cannot draw the chart: %1.").arg(error));
    return EmitOrFail(context, target, png);
}

// The month rows of the twelve months ending with last, from the kept history: each under its
// month's row as table Traffic has them, and their sum as the totals row; never updated.
bool historyRows(StatsDb& db, int last, std::vector<TrafficRow>* rows, QString* error) {
    // AddMonths(last, -11) opens a twelve-month window ending with last, so each calendar month
    // appears at most once; last 2024-06 covers 2023-07 through 2024-06.
    std::vector<MonthTotals> months;
    if (!HistoryTable(db).trafficMonths(AddMonths(last, -11), last, &months, error))
        return false;
    rows->clear();
    // Every row starts at zero with no timestamp, so months missing from the history print as 0;
    // the last row built is the totals row.
    for (int n = 1; n <= StatsDb::kTrafficRows; ++n)
        rows->push_back({n, TrafficRowName(n), 0, 0, QDateTime()});
    TrafficRow& total = rows->back();
    for (const MonthTotals& m : months) {
        // The month's last two digits pick its row: 202406 % 100 - 1 = 5, the sixth row.
        TrafficRow& row = (*rows)[m.month % 100 - 1];
        row.inCount = static_cast<double>(m.in);
        row.outCount = static_cast<double>(m.out);
        // The totals are the sum of the history months alone, not a stored total.
        total.inCount += row.inCount;
        total.outCount += row.outCount;
    }
    return true;
}

}  // namespace

void DefineActivity(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Prints the received and sent messages of the twelve months and the totals, or draws "
        "the chart window's picture as PNG. With --to, the twelve months ending then, from the\n"
        "history every run keeps, and their sum as the totals."));
    parser.addOption(FormatOption(kFormats));
    parser.addOption({QStringLiteral("png"),
                      QStringLiteral("Draw the chart to the PNG file OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    // The default shown in the help is computed from ChartClientPixels, the same value CmdActivity
    // starts from.
    parser.addOption({QStringLiteral("size"),
                      QStringLiteral("The picture's size in pixels (default: the window's, %1x%2).")
                          .arg(ChartClientPixels().width())
                          .arg(ChartClientPixels().height()),
                      QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("The twelve months ending with this month, from the kept "
                                     "history."),
                      QStringLiteral("YYYY-MM")});
}

int CmdActivity(CliContext& context, const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty())
        return UsageError(context, QStringLiteral("activity takes no arguments"));
    OutputFormat format = OutputFormat::Text;
    QSize size = ChartClientPixels();  // the window's, so the two pictures agree
    QString error;
    if (!ReadFormat(parser, kFormats, &format, &error) || !readSize(parser, &size, &error))
        return UsageError(context, error);
    const bool png = parser.isSet(QStringLiteral("png"));
    // The mere presence of --format is refused with --png, even --format text.
    if (png && parser.isSet(QStringLiteral("format")))
        return UsageError(context, QStringLiteral("--png and --format do not go together"));
    if (!png && parser.isSet(QStringLiteral("size")))
        return UsageError(context, QStringLiteral("--size is the picture's: it goes with --png"));
    int last = 0;
    const bool fromHistory = parser.isSet(QStringLiteral("to"));
    // last stays 0 when --to is absent; it is read only on the history path.
    if (fromHistory && !ParseMonth(parser.value(QStringLiteral("to")), &last))
        return UsageError(context, QStringLiteral("--to takes a month as YYYY-MM"));

    if (!RequireDatabase(context, &error))
        return Fail(context, error);
    std::unique_ptr<StatsDb> db = StatsDb::open(context.dbPath, &error);
    std::vector<TrafficRow> rows;
    // A failed open and a failed read end alike, with the error whichever step set.
    if (!db || !(fromHistory ? historyRows(*db, last, &rows, &error)
                             : TrafficTable(*db).read(&rows, &error)))
        return Fail(context, error);
    // Nothing below reads the database, so it is released before the chart is drawn or any output
    // written.
    db.reset();
    ActivityData data;
    // The chart data is loaded from the rows as read, before they are replaced below.
    LoadActivityFromRows(rows, data);
    // By RowNo, as the chart has them: a damaged table never shifts the months.
    const TrafficByRowNo arranged = ArrangeTrafficRows(rows);
    rows.clear();
    // Indexing arranged by row number and stamping each copy with n yields exactly kTrafficRows
    // rows, numbered 1 upward, for the tables.
    for (int n = 1; n <= StatsDb::kTrafficRows; ++n) {
        rows.push_back(arranged[n]);
        rows.back().rowNo = n;
    }

    // With --png the format is ignored; it cannot have been set, as checked above.
    if (png)
        return writePng(context, parser.value(QStringLiteral("png")), data, size);
    switch (format) {
        case OutputFormat::Csv:
            // An empty target means standard output, so tables never go to a file from this
            // command.
            return EmitTextOrFail(context, QString(), csvTable(rows));
        case OutputFormat::Json:
            return EmitTextOrFail(context, QString(), jsonTable(rows));
        case OutputFormat::Text:
            break;
    }
    return EmitTextOrFail(context, QString(), textTable(rows));
}
