#pragma once

#include <QString>

// Text from the log as the page shows it: escaped for HTML, with control characters written as
// \xHH (as a terminal gets them) and direction marks as \uXXXX, so an address can neither add
// markup nor hide what it holds nor read as another.
void AppendHtmlEscaped(QString& page, QStringView text);
QString HtmlEscaped(QStringView text);

// An address as a page cell: escaped, and one of megabytes cut to its start and its end with the
// number of characters left out stated between them, as the report box does.
void AppendPageAddress(QString& page, QStringView address);

// Addresses longer than this are shortened on the page.
inline constexpr qsizetype kPageAddressCap = 1000;
