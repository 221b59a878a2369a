/*
 * Builds the About credit text as eight lines: two headings, five lines indented by fifteen blanks
 * and one empty line, joined by modShared::CrLf.
 */
#include "app/AboutText.h"

#include "ground/modShared.h"

#include <QStringList>

QString AboutText() {
    const QString indent(15, QLatin1Char(' '));
    return QStringList{
        QStringLiteral("Corvana is made and supported by:"),
        indent + QStringLiteral("Corvana Software"),
        indent + QStringLiteral("12 Harbour Road"),
        indent + QStringLiteral("Port Example 4410"),
        indent + QStringLiteral("Tel. +1 555 0140"),
        QString(),
        QStringLiteral("Designed by:"),
        indent + QStringLiteral("The Corvana team"),
    }
        .join(modShared::CrLf);
}
