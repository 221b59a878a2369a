/*
 * Implements the report command. DefineReport declares KIND and the options on the parser.
 * CmdReport reads KIND first, then the format, the row limit and the month or domain selection,
 * and any failure there ends the run with a usage error. Only once the request is complete does it
 * check the database and load the ranked rows through LoadList. The rows then leave as CSV or
 * JSON, both built here with a rank counted from 1, or as the text from BuildReportText, which
 * goes to a file with CR LF line ends or to standard output with plain newlines.
 */
#include "cli/CliCommands.h"
#include "cli/CliFormats.h"
#include "cli/CliOutput.h"

#include "ground/modShared.h"
#include "reports/MonthList.h"
#include "reports/ReportOutput.h"
#include "reports/TopReport.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>

namespace {

// The values ReadFormat accepts for --format; CmdReport starts from text before reading the
// option.
const QStringList kFormats = {QStringLiteral("text"), QStringLiteral("csv"),
                              QStringLiteral("json")};
// Used both as the positional argument's help and in the usage errors for a missing or unknown
// KIND.
const QString kKinds = QStringLiteral("latest-in|latest-out|total-in|total-out");

// The CSV column and JSON key that hold each row's id: domain when --by domain was given, address
// otherwise.
QString rowName(const ListRequest& request) {
    return request.byDomain ? QStringLiteral("domain") : QStringLiteral("address");
}

// A header record, then one record per row. The rank counts from 1 in the order LoadList returned
// the rows, so rows with equal counts still get different ranks.
QString csvReport(const ListRequest& request, const std::vector<TopRow>& rows) {
    QString text =
        CsvRecord({QStringLiteral("rank"), rowName(request), QStringLiteral("messages")});
    int rank = 0;
    for (const TopRow& row : rows)
        text += CsvRecord({QString::number(++rank), row.id, CsvCount(row.value)});
    return text;
}

// The list's heading for what was asked: "TOP 2 ..." for --top 2, "ALL ..." for --all. Only
// the JSON says so; the text stays as the window's Save writes it.
QString listedHeading(const QString& heading, int limit) {
    // The prefix the heading carries for the default row count; a heading without that prefix is
    // never rewritten.
    static const QString top = QStringLiteral("TOP %1").arg(kReportRows);
    if (limit == kReportRows || !heading.startsWith(top))
        return heading;
    // With the default of 100 that readLimit's comment states, --top 5 turns "TOP 100 X" into "TOP
    // 5 X" and --all (limit -1) gives "ALL X"; mid keeps everything after the prefix, including
    // its leading space.
    const QString listed = limit < 0 ? QStringLiteral("ALL") : QStringLiteral("TOP %1").arg(limit);
    return listed + heading.mid(top.size());
}

QString jsonReport(const ListRequest& request, const std::vector<TopRow>& rows) {
    QJsonArray list;
    int rank = 0;
    for (const TopRow& row : rows) {
        list.append(QJsonObject{{QStringLiteral("rank"), ++rank},
                                {rowName(request), row.id},
                                {QStringLiteral("messages"), row.value}});
    }
    // from and to appear only when a month span is set, and by only for domains, so an address
    // listing has no "by" key.
    QJsonObject document{
        {QStringLiteral("report"), QLatin1String(request.kind->cliName)},
        {QStringLiteral("heading"), listedHeading(ListHeading(request), request.limit)},
        {QStringLiteral("rows"), list}};
    if (request.months.isSet()) {
        document.insert(QStringLiteral("from"), MonthText(request.months.from));
        document.insert(QStringLiteral("to"), MonthText(request.months.to));
    }
    if (request.byDomain)
        document.insert(QStringLiteral("by"), QStringLiteral("domain"));
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// How many rows: 100 by default, --top N, or --all (a negative limit).
bool readLimit(const QCommandLineParser& parser, int* limit, QString* error) {
    const bool all = parser.isSet(QStringLiteral("all"));
    const bool top = parser.isSet(QStringLiteral("top"));
    // The two options contradict each other, so neither is allowed to win.
    if (all && top) {
        *error = QStringLiteral("--top and --all do not go together");
        return false;
    }
    *limit = all ? -1 : kReportRows;
    if (top) {
        bool ok = false;
        // Read as a 64-bit number so that a very large --top is accepted and clamped, not refused:
        // --top 5000000000 asks for INT_MAX rows.
        const qlonglong n = parser.value(QStringLiteral("top")).toLongLong(&ok);
        // Zero, negatives and non-numbers are refused; a negative limit stands for --all, so --top
        // -1 must not get through.
        if (!ok || n < 1) {
            *error = QStringLiteral("--top takes a whole number of 1 or more");
            return false;
        }
        *limit = static_cast<int>(std::min<qlonglong>(n, INT_MAX));
    }
    return true;
}

// An absent option succeeds and leaves *month untouched; a present one must parse with ParseMonth,
// or the error names the option.
bool readMonthOption(const QCommandLineParser& parser, const QString& name, int* month,
                     QString* error) {
    if (!parser.isSet(name))
        return true;
    if (ParseMonth(parser.value(name), month))
        return true;
    *error = QStringLiteral("--%1 takes a month as YYYY-MM").arg(name);
    return false;
}

// --month M, or --from A --to B (both ends included), and --by address|domain.
bool readSelection(const QCommandLineParser& parser, ListRequest* request, QString* error) {
    const bool month = parser.isSet(QStringLiteral("month"));
    const bool from = parser.isSet(QStringLiteral("from"));
    const bool to = parser.isSet(QStringLiteral("to"));
    // --month excludes a range, and a range needs both ends: --from 2023-01 alone is refused.
    if (month && (from || to)) {
        *error = QStringLiteral("--month does not go with --from and --to");
        return false;
    }
    if (from != to) {
        *error = QStringLiteral("--from and --to go together");
        return false;
    }
    MonthSpan& span = request->months;
    // --month and --from both write span.from, which works only because the checks above let at
    // most one of them be set.
    if (!readMonthOption(parser, QStringLiteral("month"), &span.from, error) ||
        !readMonthOption(parser, QStringLiteral("from"), &span.from, error) ||
        !readMonthOption(parser, QStringLiteral("to"), &span.to, error))
        return false;
    // A single month becomes a span of one: --month 2024-03 gives from = to = 2024-03.
    if (month)
        span.to = span.from;
    if (parser.isSet(QStringLiteral("by"))) {
        const QString by = parser.value(QStringLiteral("by"));
        if (by != QLatin1String("address") && by != QLatin1String("domain")) {
            *error = QStringLiteral("--by takes address or domain");
            return false;
        }
        // Set only when --by is given, so the request's own default stands otherwise.
        request->byDomain = by == QLatin1String("domain");
    }
    *error = RefusalOf(*request);
    return error->isEmpty();
}

}  // namespace

void DefineReport(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Lists the addresses with the most messages, most first (ties by address).\n"
        "KIND is latest-in or latest-out (received or sent in the latest run) or total-in or\n"
        "total-out (all time). The text is exactly what the window's Save writes; on a\n"
        "terminal, control characters in addresses are shown as \\xHH.\n"
        "total-in and total-out also list one month (--month) or a range of months (--from,\n"
        "--to), from the history every run keeps; --by domain adds up the addresses of each\n"
        "domain (what follows the last @)."));
    parser.addPositionalArgument(QStringLiteral("KIND"), kKinds);
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Write to the file OUT (- for standard output); a text "
                                     "report is then written with CR LF, as Save does."),
                      QStringLiteral("OUT")});
    // Built from kFormats, so the help text and the values ReadFormat accepts agree.
    parser.addOption(FormatOption(kFormats));
    parser.addOption({QStringLiteral("top"),
                      QStringLiteral("List the first N addresses (default: 100)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("List every address.")});
    parser.addOption({QStringLiteral("month"),
                      QStringLiteral("The top receivers or senders of one month."),
                      QStringLiteral("YYYY-MM")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("The first month of a range (with --to)."),
                      QStringLiteral("YYYY-MM")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("The last month of a range (with --from)."),
                      QStringLiteral("YYYY-MM")});
    parser.addOption({QStringLiteral("by"),
                      QStringLiteral("List addresses (the default) or domains."),
                      QStringLiteral("address|domain")});
}

// Every argument is checked before RequireDatabase, so a usage mistake is reported as one without
// touching the database.
int CmdReport(CliContext& context, const QCommandLineParser& parser) {
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1)
        return UsageError(context, QStringLiteral("report takes one KIND: %1").arg(kKinds));
    const ReportKind* kind = FindReportByCliName(args.first());
    if (!kind)
        return UsageError(
            context, QStringLiteral("unknown report \"%1\"; KIND is %2").arg(args.first(), kKinds));
    OutputFormat format = OutputFormat::Text;
    ListRequest request;
    request.kind = kind;
    QString error;
    // The chain stops at the first reader that fails, so error holds only that reader's message.
    if (!ReadFormat(parser, kFormats, &format, &error) ||
        !readLimit(parser, &request.limit, &error) || !readSelection(parser, &request, &error))
        return UsageError(context, error);
    const QString target = parser.value(QStringLiteral("output"));

    if (!RequireDatabase(context, &error))
        return Fail(context, error);
    std::vector<TopRow> rows;
    if (!LoadList(context.dbPath, request, &rows, &error))
        return Fail(context, error);

    // CSV and JSON are written even with no rows (a header-only CSV, an empty rows array); only
    // the text form refuses with kNoDataMessage.
    if (format == OutputFormat::Csv)
        return EmitTextOrFail(context, target, csvReport(request, rows));
    if (format == OutputFormat::Json)
        return EmitTextOrFail(context, target, jsonReport(request, rows));

    if (rows.empty())
        return Fail(context, kNoDataMessage);
    const QString text = BuildReportText(ListHeading(request), rows, rows.size());
    // A named file gets ReportFileBytes of the text, which the --output help says uses CR LF.
    if (!IsStandardOutput(target))
        return EmitOrFail(context, target, ReportFileBytes(text));
    QString shown = text;
    // For standard output, CR LF pairs become single newlines, and one newline is added at the
    // end.
    shown.replace(modShared::CrLf, QStringLiteral("\n"));
    return EmitTextOrFail(context, target, shown + QLatin1Char('\n'));
}
