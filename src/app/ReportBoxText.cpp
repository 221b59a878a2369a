#include "app/ReportBoxText.h"

#include "ground/CharacterCount.h"
#include "ground/modShared.h"

#include <algorithm>

namespace {

constexpr qsizetype kHead = 200;
constexpr qsizetype kTail = 40;

}  // namespace

QString ReportBoxText::shortened(const QString& line) const {
    qsizetype head = kHead;
    qsizetype tail = kTail;
    // Never cut a character of two UTF-16 units in half.
    if (line.at(head - 1).isHighSurrogate())
        --head;
    if (line.at(line.size() - tail).isLowSurrogate())
        --tail;
    const qsizetype hidden = CharacterCount(QStringView(line).mid(head, line.size() - head - tail));
    return line.left(head) + tr(" \u2026[%L1 characters not shown]\u2026 ").arg(hidden) +
           line.right(tail);
}

void ReportBoxText::chooseStandIns(const QStringList& lines) {
    // Each character the box would take for a line end (the last two are the marks it uses for
    // frames), with its control picture or a private-use character in its place.
    static const std::pair<QChar, char16_t> kPreferred[] = {{QLatin1Char('\r'), 0x240D},
                                                            {QLatin1Char('\r'), 0xE00D},
                                                            {QLatin1Char('\n'), 0x240A},
                                                            {QLatin1Char('\n'), 0xE00A},
                                                            {QChar::ParagraphSeparator, 0x2424},
                                                            {QChar::ParagraphSeparator, 0xE029},
                                                            {QChar(0xFDD0), 0xE0D0},
                                                            {QChar(0xFDD1), 0xE0D1}};
    const QString text = lines.join(QString());
    m_standIns.clear();
    const auto taken = [this](QChar original) {
        return std::any_of(m_standIns.begin(), m_standIns.end(),
                           [original](const StandIn& s) { return s.original == original; });
    };
    // A stand-in the report holds itself is never given back as something else.
    for (const auto& [original, shown] : kPreferred) {
        if (!taken(original) && text.contains(original) && !text.contains(QChar(shown)))
            m_standIns.push_back({original, QString(QChar(shown))});
    }
    // A log can hold those too: then a character of the last two planes, which are private use,
    // and which a Top-100 report of addresses of at most 1024 bytes cannot hold all of.
    char32_t spare = 0xF0000;
    for (const auto& [original, preferred] : kPreferred) {
        if (taken(original) || !text.contains(original))
            continue;
        for (; spare <= 0x10FFFD; ++spare) {
            const QString shown = QString::fromUcs4(&spare, 1);
            if (!text.contains(shown)) {
                m_standIns.push_back({original, shown});
                ++spare;
                break;
            }
        }
    }
}

QString ReportBoxText::show(const QString& report) {
    m_report = report;
    m_long.clear();
    QStringList lines = report.split(modShared::CrLf);
    chooseStandIns(lines);
    for (QString& line : lines) {
        const QString original = line;
        for (const StandIn& standIn : m_standIns)
            line.replace(standIn.original, standIn.shown);
        if (line.size() <= kLineCap || CharacterCount(line) <= kLineCap)
            continue;
        QString shown = shortened(line);
        m_long.emplace_back(shown, original);
        line = std::move(shown);
    }
    m_boxText = lines.join(QLatin1Char('\n'));
    return m_boxText;
}

QString ReportBoxText::report(const QString& boxText) const {
    if (boxText == m_boxText)
        return m_report;
    QStringList lines = boxText.split(QLatin1Char('\n'));
    std::vector<bool> used(m_long.size(), false);
    for (QString& line : lines) {
        bool whole = false;
        for (size_t i = 0; i < m_long.size() && !whole; ++i) {
            if (!used[i] && m_long[i].first == line) {
                used[i] = true;
                line = m_long[i].second;
                whole = true;
            }
        }
        for (size_t i = 0; i < m_standIns.size() && !whole; ++i)
            line.replace(m_standIns[i].shown, m_standIns[i].original);
    }
    return lines.join(modShared::CrLf);
}
