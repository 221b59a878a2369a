#include "cli/CliOutput.h"

#include "ground/SafeWrite.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

bool writeStandardOutput(std::FILE* out, const QByteArray& bytes, QString* error) {
    errno = 0;
    const size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    if (written != static_cast<size_t>(bytes.size()) || std::fflush(out) != 0 || std::ferror(out)) {
        const int code = errno != 0 ? errno : EIO;
        std::clearerr(out);
        *error = QStringLiteral("Cannot write to standard output: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    return true;
}

bool isShownAsEscape(char16_t c) {
    return (c < 0x20 && c != u'\n') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

}  // namespace

bool IsStandardOutput(const QString& target) {
    return target.isEmpty() || target == QLatin1String("-");
}

bool CheckTarget(const CliContext& context, const QString& target, QString* error) {
    if (IsStandardOutput(target) || !IsSameFile(target, context.dbPath))
        return true;
    *error = QStringLiteral("\"%1\" is the statistics database being read; it is left as it is.")
                 .arg(QDir::toNativeSeparators(target));
    return false;
}

bool EmitOutput(const CliContext& context, const QString& target, const QByteArray& bytes,
                QString* error) {
    if (IsStandardOutput(target))
        return writeStandardOutput(context.out, bytes, error);
    const QString shown = QDir::toNativeSeparators(target);
    if (IsSameFile(target, context.dbPath)) {
        *error =
            QStringLiteral("\"%1\" is the statistics database being read; it is left as it is.")
                .arg(shown);
        return false;
    }
    QString reason;
    if (!WriteFileWhole(target, bytes, &reason)) {
        *error = QStringLiteral("Cannot write \"%1\": %2.").arg(shown, reason);
        return false;
    }
    return true;
}

QString EscapeControlCharacters(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool lineEnd = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (isShownAsEscape(c) && !lineEnd)
            shown += QLatin1String("\\x") +
                     QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += text[i];
    }
    return shown;
}

int EmitOrFail(const CliContext& context, const QString& target, const QByteArray& bytes) {
    QString error;
    return EmitOutput(context, target, bytes, &error) ? 0 : Fail(context, error);
}

int EmitTextOrFail(const CliContext& context, const QString& target, const QString& text) {
    const bool terminal = IsStandardOutput(target) && context.outIsTerminal;
    return EmitOrFail(context, target, (terminal ? EscapeControlCharacters(text) : text).toUtf8());
}
