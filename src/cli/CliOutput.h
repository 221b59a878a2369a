#pragma once

#include "cli/CliCommands.h"

#include <QByteArray>
#include <QString>

// Where a command's output goes: "" and "-" mean standard output; any other name is a file,
// replaced whole (or written in place when it is a device or FIFO), never the database the
// command reads. Every write is checked; false with *error set when any byte did not arrive.
bool EmitOutput(const CliContext& context, const QString& target, const QByteArray& bytes,
                QString* error);

bool IsStandardOutput(const QString& target);

// False, with the reason, for a target that EmitOutput would refuse before writing a byte.
bool CheckTarget(const CliContext& context, const QString& target, QString* error);

// Control characters shown as \xHH (a CR before an LF, and the LF, stay as they are) and
// direction marks such as U+202E as \uXXXX, so that text from a log cannot move a terminal's
// cursor, ring its bell, retitle it or turn the text around.
QString EscapeControlCharacters(const QString& text);

// What a terminal is given of text: EscapeControlCharacters, or for a JSON document the same
// marks written as JSON's own \uXXXX, so that the document stays valid JSON.
QString EscapeForTerminal(const QString& text);

// EmitOutput, turned into the command's exit status: 0, or 1 with the error on standard error.
int EmitOrFail(const CliContext& context, const QString& target, const QByteArray& bytes);

// Text as UTF-8 to EmitOrFail. Only a terminal gets it through EscapeForTerminal; files and
// pipes get the bytes as they are.
int EmitTextOrFail(const CliContext& context, const QString& target, const QString& text);
