/*
 * Supplies the --format option and CSV encoding for the commands. FormatOption builds the option
 * with the first offered name as its default. ReadFormat checks the given value against the same
 * list and maps it to an OutputFormat. CsvRecord joins fields and quotes each one that needs it.
 */
#include "cli/CliFormats.h"

#include <QCommandLineParser>

namespace {

QString csvField(const QString& text) {
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                        text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!quoted)
        return text;
    QString field = text;
    field.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

}  // namespace

QCommandLineOption FormatOption(const QStringList& names) {
    return {QStringLiteral("format"),
            QStringLiteral("Output as %1 (default: %2).")
                .arg(names.join(QLatin1Char('|')), names.first()),
            QStringLiteral("FORMAT"), names.first()};
}

bool ReadFormat(const QCommandLineParser& parser, const QStringList& names, OutputFormat* format,
                QString* error) {
    // When --format is absent this is the option's default, the first offered name.
    const QString name = parser.value(QStringLiteral("format"));
    if (!names.contains(name)) {
        *error =
            QStringLiteral("--format takes %1, not \"%2\"").arg(names.join(QLatin1Char('|')), name);
        return false;
    }
    // Any offered name other than csv or json is taken as text.
    if (name == QLatin1String("csv"))
        *format = OutputFormat::Csv;
    else if (name == QLatin1String("json"))
        *format = OutputFormat::Json;
    else
        *format = OutputFormat::Text;
    return true;
}

QString CsvRecord(const QStringList& fields) {
    QString record;
    for (const QString& field : fields) {
        // The address test puts the comma before every field except the first, even when earlier
        // fields were empty: {"", "a"} gives ",a".
        if (!record.isEmpty() || &field != &fields.first())
            record += QLatin1Char(',');
        record += csvField(field);
    }
    return record + QLatin1String("\r\n");
}

QString CsvCount(double count) {
    // Fixed notation with no decimals keeps large counts whole: 1234567 gives "1234567", not
    // "1.23457e+06".
    return QString::number(count, 'f', 0);
}
