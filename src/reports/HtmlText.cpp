/*
 * Turns log text into page text: the five markup characters become entities, control characters
 * and direction marks become visible escapes, and lone surrogates or noncharacters become the
 * replacement character. AppendPageAddress uses the same escaping and cuts an over-long address to
 * a head and a tail, with the hidden count between them.
 */
#include "reports/HtmlText.h"

#include "ground/CharacterCount.h"
#include "ground/DirectionMarks.h"

#include <QCoreApplication>

namespace {

// UTF-16 units kept at each end of a cut address: 200 at the start and 40 at the end.
constexpr qsizetype kHead = 200;
constexpr qsizetype kTail = 40;

// Covers the C0 controls, DEL and the C1 controls.
bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

// Zero-padded upper-case hex: 0x7 at two digits becomes \x07.
void appendHex(QString& page, char16_t c, int digits) {
    page += QLatin1String(digits == 2 ? "\\x" : "\\u");
    page += QString::number(c, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

}  // namespace

void AppendHtmlEscaped(QString& page, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        switch (c) {
            case u'<':
                page += QLatin1String("&lt;");
                continue;
            case u'>':
                page += QLatin1String("&gt;");
                continue;
            case u'&':
                page += QLatin1String("&amp;");
                continue;
            case u'"':
                page += QLatin1String("&quot;");
                continue;
            case u'\'':
                page += QLatin1String("&#39;");
                continue;
            default:
                break;
        }
        if (isControl(c)) {
            appendHex(page, c, 2);
        } else if (IsDirectionMark(c)) {
            appendHex(page, c, 4);
        } else if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            page += ch;
            page += text[++i];
        } else if (ch.isSurrogate() || (c >= 0xfdd0 && c <= 0xfdef) || c >= 0xfffe) {
            // Half a character, or one that no text may hold: the page stays valid UTF-8.
            page += QChar(QChar::ReplacementCharacter);
        } else {
            page += ch;
        }
    }
}

QString HtmlEscaped(QStringView text) {
    QString page;
    page.reserve(text.size() + 16);
    AppendHtmlEscaped(page, text);
    return page;
}

void AppendPageAddress(QString& page, QStringView address) {
    // Tries the cheap unit count first, since n units never hold more than n characters.
    // CharacterCount only runs on longer addresses.
    if (address.size() <= kPageAddressCap || CharacterCount(address) <= kPageAddressCap) {
        AppendHtmlEscaped(page, address);
        return;
    }
    qsizetype head = kHead;
    qsizetype tail = kTail;
    // Never cut a character of two UTF-16 units in half.
    if (address.at(head - 1).isHighSurrogate())
        --head;
    if (address.at(address.size() - tail).isLowSurrogate())
        --tail;
    // The stated count is in characters, not UTF-16 units, and covers exactly what lies between
    // head and tail.
    const qsizetype hidden = CharacterCount(address.mid(head, address.size() - head - tail));
    AppendHtmlEscaped(page, address.left(head));
    page += QLatin1String("<span class=\"cut\">");
    AppendHtmlEscaped(
        page, QCoreApplication::translate("HtmlPage", " \u2026[%L1 characters not shown]\u2026 ")
                  .arg(hidden));
    page += QLatin1String("</span>");
    AppendHtmlEscaped(page, address.right(tail));
}
