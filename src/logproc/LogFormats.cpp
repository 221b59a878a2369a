#include "logproc/LogFormats.h"

#include <cstring>

namespace {

const LogFormatSpec* findFormat(LogFormat format) {
    for (const LogFormatSpec& spec : kCompressedLogFormats) {
        if (spec.format == format)
            return &spec;
    }
    return nullptr;
}

}  // namespace

LogFormat DetectLogFormat(const char* head, size_t size) {
    for (const LogFormatSpec& spec : kCompressedLogFormats) {
        if (size >= spec.magic.size() &&
            std::memcmp(head, spec.magic.data(), spec.magic.size()) == 0)
            return spec.format;
    }
    return LogFormat::Plain;
}

QString LogFormatName(LogFormat format) {
    const LogFormatSpec* spec = findFormat(format);
    return spec ? QString::fromLatin1(spec->name.data(), static_cast<qsizetype>(spec->name.size()))
                : QStringLiteral("plain text");
}

std::unique_ptr<LogStream> MakeFormatDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                             const QString& name) {
    const LogFormatSpec* spec = findFormat(format);
    return spec ? spec->makeDecoder(std::move(input), name) : std::move(input);
}

QStringList CompressedLogPatterns() {
    QStringList patterns;
    for (const LogFormatSpec& spec : kCompressedLogFormats)
        patterns << QStringLiteral("*") +
                        QString::fromLatin1(spec.suffix.data(),
                                            static_cast<qsizetype>(spec.suffix.size()));
    return patterns;
}
