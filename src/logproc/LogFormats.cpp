/*
 * Looks up kCompressedLogFormats to find a log's format by its first bytes, to name a format or
 * make its decoder, and to build the Open dialog's patterns. Any format not in the list is treated
 * as plain text.
 */
#include "logproc/LogFormats.h"

#include <cstring>

namespace {

const LogFormatEntry* findFormat(LogFormat format) {
    for (const LogFormatEntry& entry : kCompressedLogFormats) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

}  // namespace

LogFormat DetectLogFormat(const char* head, size_t size) {
    for (const LogFormatEntry& entry : kCompressedLogFormats) {
        // A head shorter than a format's magic never matches that format, so a very short file
        // falls through to Plain.
        if (size >= entry.magic.size() &&
            std::memcmp(head, entry.magic.data(), entry.magic.size()) == 0)
            return entry.format;
    }
    return LogFormat::Plain;
}

QString LogFormatName(LogFormat format) {
    const LogFormatEntry* entry = findFormat(format);
    return entry
               ? QString::fromLatin1(entry->name.data(), static_cast<qsizetype>(entry->name.size()))
               : QStringLiteral("plain text");
}

std::unique_ptr<LogStream> MakeFormatDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                             const QString& name) {
    const LogFormatEntry* entry = findFormat(format);
    // A plain log's input is returned as it is, with no decoder around it.
    return entry ? entry->makeDecoder(std::move(input), name) : std::move(input);
}

QStringList CompressedLogPatterns() {
    QStringList patterns;
    for (const LogFormatEntry& entry : kCompressedLogFormats)
        patterns << QStringLiteral("*") +
                        QString::fromLatin1(entry.suffix.data(),
                                            static_cast<qsizetype>(entry.suffix.size()));
    return patterns;
}
