/*
 * The history command prints one address's, or one whole domain's, received and sent counts month
 * by month from the history, as text, CSV or JSON. CmdHistory checks the argument count and the
 * format, requires the database, and then hands the address or domain to LoadAddressMonths or
 * LoadDomainMonths, taking it from the log-text parser when the context holds one. The chosen
 * formatter turns the loaded months into text for EmitTextOrFail. An empty result still gives a
 * CSV header or an empty JSON list, but the text format fails with kNoDataMessage.
 */
#include "cli/CliCommands.h"
#include "cli/CliFormats.h"
#include "cli/CliOutput.h"

#include "reports/MonthList.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList kFormats = {QStringLiteral("text"), QStringLiteral("csv"),
                              QStringLiteral("json")};

QString textMonths(const std::vector<MonthTotals>& months) {
    QString table = QStringLiteral("%1 %2 %3\n")
                        .arg(QStringLiteral("Month"), -10)
                        .arg(QStringLiteral("Received"), 12)
                        .arg(QStringLiteral("Sent"), 12);
    for (const MonthTotals& m : months) {
        // Month text left-aligned in ten characters, both counts right-aligned in twelve, matching
        // the header above.
        table +=
            QStringLiteral("%1 %2 %3\n").arg(MonthText(m.month), -10).arg(m.in, 12).arg(m.out, 12);
    }
    return table;
}

QString csvMonths(const std::vector<MonthTotals>& months) {
    QString table =
        CsvRecord({QStringLiteral("month"), QStringLiteral("received"), QStringLiteral("sent")});
    for (const MonthTotals& m : months)
        table += CsvRecord({MonthText(m.month), QString::number(m.in), QString::number(m.out)});
    return table;
}

QString jsonMonths(const std::vector<MonthTotals>& months) {
    QJsonArray list;
    for (const MonthTotals& m : months) {
        list.append(QJsonObject{{QStringLiteral("month"), MonthText(m.month)},
                                {QStringLiteral("received"), static_cast<double>(m.in)},
                                {QStringLiteral("sent"), static_cast<double>(m.out)}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("months"), list}})
                                 .toJson(QJsonDocument::Indented));
}

}  // namespace

void DefineHistory(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Prints the received and sent messages of one address (matched without regard to\n"
        "letter case), or with --domain of every address of one domain added up, month by\n"
        "month, oldest first, from the history every processing run keeps. Edits in the edit\n"
        "window do not change the history."));
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("The address (not with --domain)."),
                                 QStringLiteral("[ADDRESS]"));
    parser.addOption(FormatOption(kFormats));
    parser.addOption({QStringLiteral("domain"),
                      QStringLiteral("The domain: what follows the last @ of its addresses; an "
                                     "address without @ is its own domain."),
                      QStringLiteral("DOMAIN")});
}

int CmdHistory(CliContext& context, const QCommandLineParser& parser) {
    const QStringList args = parser.positionalArguments();
    const bool byDomain = parser.isSet(QStringLiteral("domain"));
    // With --domain no positional argument is allowed; without it exactly one is: "history a@x
    // b@x" and "history --domain x a@x" are both usage errors.
    if (byDomain ? !args.isEmpty() : args.size() != 1)
        return UsageError(context, QStringLiteral("history takes one ADDRESS, or --domain DOMAIN"));
    OutputFormat format = OutputFormat::Text;
    QString error;
    if (!ReadFormat(parser, kFormats, &format, &error))
        return UsageError(context, error);
    if (!RequireDatabase(context, &error))
        return Fail(context, error);

    // The address or domain as the log's lines read: bytes copied from the log find it.
    const QCommandLineParser& text = context.asLogText ? *context.asLogText : parser;
    std::vector<MonthTotals> months;
    const bool loaded = byDomain
                            ? LoadDomainMonths(context.dbPath, text.value(QStringLiteral("domain")),
                                               &months, &error)
                            : LoadAddressMonths(context.dbPath, text.positionalArguments().first(),
                                                &months, &error);
    if (!loaded)
        return Fail(context, error);
    switch (format) {
        case OutputFormat::Csv:
            return EmitTextOrFail(context, QString(), csvMonths(months));
        case OutputFormat::Json:
            return EmitTextOrFail(context, QString(), jsonMonths(months));
        case OutputFormat::Text:
            break;
    }
    // Only the text format treats no months as a failure; CSV and JSON have already returned 0
    // with a header or an empty list.
    if (months.empty())
        return Fail(context, kNoDataMessage);
    return EmitTextOrFail(context, QString(), textMonths(months));
}
