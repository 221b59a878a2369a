#include "app/ReportBoxText.h"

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
    const qsizetype hidden = line.size() - head - tail;
    return line.left(head) + tr(" \u2026[%L1 characters not shown]\u2026 ").arg(hidden) +
           line.right(tail);
}

void ReportBoxText::chooseStandIns(const QStringList& lines) {
    // Each character with its control picture, and a private-use character for a report that
    // holds the picture itself.
    static const StandIn kStandIns[] = {
        {QLatin1Char('\r'), QChar(0x240D)},         {QLatin1Char('\r'), QChar(0xE00D)},
        {QLatin1Char('\n'), QChar(0x240A)},         {QLatin1Char('\n'), QChar(0xE00A)},
        {QChar::ParagraphSeparator, QChar(0x2424)}, {QChar::ParagraphSeparator, QChar(0xE029)}};
    auto holds = [&lines](QChar c) {
        return std::any_of(lines.begin(), lines.end(),
                           [c](const QString& line) { return line.contains(c); });
    };
    m_standIns.clear();
    for (const StandIn& standIn : kStandIns) {
        const bool taken = std::any_of(m_standIns.begin(), m_standIns.end(), [&](const StandIn& s) {
            return s.original == standIn.original;
        });
        // A picture the report holds itself is never given back as something else.
        if (!taken && holds(standIn.original) && !holds(standIn.shown))
            m_standIns.push_back(standIn);
    }
}

QString ReportBoxText::show(const QString& report) {
    m_report = report;
    m_long.clear();
    QStringList lines = report.split(modShared::CrLf);
    chooseStandIns(lines);
    for (QString& line : lines) {
        for (const StandIn& standIn : m_standIns)
            line.replace(standIn.original, standIn.shown);
        if (line.size() <= kLineCap)
            continue;
        QString shown = shortened(line);
        m_long.emplace_back(shown, line);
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
