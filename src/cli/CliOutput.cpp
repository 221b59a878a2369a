/*
 * Carries a command's output to standard output or to a file. Writes are refused when the target
 * is the statistics database. When the output is a terminal, characters the terminal would act on
 * are escaped. EmitTextOrFail chooses the escaping: JSON documents keep their syntax and other
 * text gets \x escapes. It then passes the bytes to EmitOrFail, which turns a failure from
 * EmitOutput into exit status 1. EmitOutput either writes the bytes whole to standard output or
 * writes the file whole.
 */
#include "cli/CliOutput.h"

#include "ground/DirectionMarks.h"
#include "ground/SafeWrite.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

bool writeStandardOutput(std::FILE* out, const QByteArray& bytes, QString* error) {
    // errno is cleared first, so a value left by an earlier call is not reported; when nothing
    // sets it, EIO stands in.
    errno = 0;
    const size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    // A short write, a failed flush and the stream's error flag each count as failure.
    if (written != static_cast<size_t>(bytes.size()) || std::fflush(out) != 0 || std::ferror(out)) {
        const int code = errno != 0 ? errno : EIO;
        // Resetting the stream's error flag keeps this failure from being seen again by a later
        // write.
        std::clearerr(out);
        // main() leaves a read-only /dev/null where the program found standard output closed.
        const QString reason = code == EBADF ? QStringLiteral("it is closed")
                                             : QString::fromLocal8Bit(std::strerror(code));
        *error = QStringLiteral("Cannot write to standard output: %1.").arg(reason);
        return false;
    }
    return true;
}

bool isShownAsEscape(char16_t c) {
    // These are the C0 controls except line feed, DEL and the C1 controls; carriage return is
    // included, and callers decide about it.
    return (c < 0x20 && c != u'\n') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

QString unicodeEscape(char16_t c) {
    return QLatin1String("\\u") +
           QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// The same JSON document with every control and direction mark inside its strings written as
// \uXXXX: the toolkit writes C0 controls so already, but not DEL, C1 controls or bidi marks.
// Outside the strings a document holds only ASCII punctuation, blanks and line ends.
QString escapeJsonForTerminal(const QString& json) {
    QString shown;
    shown.reserve(json.size());
    for (const QChar ch : json) {
        const char16_t c = ch.unicode();
        // A raw carriage return is left alone because the toolkit already escapes one inside
        // strings, so only a line end can remain.
        if ((isShownAsEscape(c) && c != u'\r') || IsDirectionMark(c))
            shown += unicodeEscape(c);
        else
            shown += ch;
    }
    return shown;
}

}  // namespace

bool IsStandardOutput(const QString& target) {
    return target.isEmpty() || target == QLatin1String("-");
}

bool CheckTarget(const CliContext& context, const QString& target, QString* error) {
    // Comparing with the database path stops a -o that names the database from overwriting it.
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
    // The check is repeated here, so callers that skip CheckTarget still cannot write over the
    // database.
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
        // Carriage return followed by line feed is kept, so CSV record ends survive; a lone one is
        // escaped, and "a\rb" prints as a\x0Db.
        const bool lineEnd = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (isShownAsEscape(c) && !lineEnd)
            shown += QLatin1String("\\x") +
                     QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (IsDirectionMark(c))
            shown += unicodeEscape(c);
        else
            shown += text[i];
    }
    return shown;
}

int EmitOrFail(const CliContext& context, const QString& target, const QByteArray& bytes) {
    QString error;
    return EmitOutput(context, target, bytes, &error) ? 0 : Fail(context, error);
}

QString EscapeForTerminal(const QString& text) {
    // Of everything the commands print, only JSON documents begin with a brace.
    if (text.startsWith(QLatin1Char('{')))
        return escapeJsonForTerminal(text);
    return EscapeControlCharacters(text);
}

int EmitTextOrFail(const CliContext& context, const QString& target, const QString& text) {
    // Files and pipes get the text unescaped; only standard output on a terminal is escaped.
    const bool terminal = IsStandardOutput(target) && context.outIsTerminal;
    return EmitOrFail(context, target, (terminal ? EscapeForTerminal(text) : text).toUtf8());
}
