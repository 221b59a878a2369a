#pragma once

#include "logproc/LogStream.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

// The decoder of one compressed format, reading the compressed bytes from input; name is the
// log's, for messages.
using MakeLogDecoder = std::unique_ptr<LogStream> (*)(std::unique_ptr<LogStream> input,
                                                      const QString& name);
std::unique_ptr<LogStream> MakeGzipDecoder(std::unique_ptr<LogStream> input, const QString& name);
std::unique_ptr<LogStream> MakeBzip2Decoder(std::unique_ptr<LogStream> input, const QString& name);
std::unique_ptr<LogStream> MakeXzDecoder(std::unique_ptr<LogStream> input, const QString& name);
std::unique_ptr<LogStream> MakeZstdDecoder(std::unique_ptr<LogStream> input, const QString& name);

// Everything the program knows of one compressed format of logs. A log is known by its first
// bytes, whatever its name; the file-name ending is what logrotate and the format's own tool
// give such a file, for the Open dialog's patterns.
struct LogFormatEntry {
    LogFormat format;
    std::string_view name;    // as messages and the docs name it
    std::string_view magic;   // the bytes every file of the format begins with
    std::string_view suffix;  // ".gz"
    MakeLogDecoder makeDecoder;
};

// The one list of the compressed formats Corvana reads: a format is added here and nowhere else.
inline constexpr std::array<LogFormatEntry, 4> kCompressedLogFormats = {{
    {LogFormat::Gzip, "gzip", std::string_view("\x1f\x8b", 2), ".gz", &MakeGzipDecoder},
    {LogFormat::Bzip2, "bzip2", "BZh", ".bz2", &MakeBzip2Decoder},
    {LogFormat::Xz, "xz", std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6), ".xz", &MakeXzDecoder},
    {LogFormat::Zstd, "zstd", std::string_view("\x28\xb5\x2f\xfd", 4), ".zst", &MakeZstdDecoder},
}};

// How many of a log's first bytes tell its format.
inline constexpr size_t kLogFormatMagicBytes =
    std::max_element(kCompressedLogFormats.begin(), kCompressedLogFormats.end(),
                     [](const LogFormatEntry& a, const LogFormatEntry& b) {
                         return a.magic.size() < b.magic.size();
                     })
        ->magic.size();

// The decoder of the format, or input itself for a plain log. Concatenated streams (as
// `cat a.gz b.gz` makes) are read one after the other, as the formats' own tools do.
std::unique_ptr<LogStream> MakeFormatDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                             const QString& name);

// The file-name patterns of the compressed formats' files: "*.gz", "*.bz2", ...
QStringList CompressedLogPatterns();
