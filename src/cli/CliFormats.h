#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

class QCommandLineParser;

enum class OutputFormat { Text, Csv, Json };

// --format NAME, offering the given names (the first is the default).
QCommandLineOption FormatOption(const QStringList& names);

// The format chosen on the command line; false with a usage message for a name not offered.
bool ReadFormat(const QCommandLineParser& parser, const QStringList& names, OutputFormat* format,
                QString* error);

// One CSV record after RFC 4180: fields joined by commas, a field holding a comma, a quote,
// CR or LF quoted with its quotes doubled, and CR LF at the end.
QString CsvRecord(const QStringList& fields);

// A count for CSV: its whole decimal digits.
QString CsvCount(double count);
