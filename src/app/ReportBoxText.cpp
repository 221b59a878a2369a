#include "app/ReportBoxText.h"

#include "ground/modShared.h"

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

QString ReportBoxText::show(const QString& report) {
    m_report = report;
    m_long.clear();
    QStringList lines = report.split(modShared::CrLf);
    for (QString& line : lines) {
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
    if (!m_long.empty()) {
        std::vector<bool> used(m_long.size(), false);
        for (QString& line : lines) {
            for (size_t i = 0; i < m_long.size(); ++i) {
                if (!used[i] && m_long[i].first == line) {
                    used[i] = true;
                    line = m_long[i].second;
                    break;
                }
            }
        }
    }
    return lines.join(modShared::CrLf);
}
