#include "cli/ProgressBar.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include <sys/ioctl.h>

int TerminalColumns(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

namespace {

// Back to the line's start, then the line cut to the width and blanks over whatever a longer line
// before left behind.
QString fitted(const QString& line, int columns) {
    const int width = std::max(columns - 1, 1);
    return QLatin1Char('\r') + line.left(width).leftJustified(width, QLatin1Char(' '));
}

}  // namespace

namespace {

// "[####....] tail", the bar as wide as the rest of the line allows, at most 50. The tail is the
// percentage, then the label, which always stays (it tells the write from the reading, whose
// bar it follows), then the optional rest, which goes first when the terminal is narrow. The
// label shortens to its first word before the bar goes; with no room for a bar the line is the
// label and the percentage.
QString barLine(double fraction, const QString& percent, const QStringList& labels,
                const QString& rest, int columns) {
    const int width = std::max(columns - 1, 1);
    const int kMinBar = 10;
    const QString label = labels.isEmpty() ? QString() : labels.constFirst();
    QString tail = percent + label + rest;
    for (qsizetype i = 0; width - 2 - tail.size() < kMinBar && i < labels.size(); ++i)
        tail = percent + labels[i];
    if (labels.isEmpty() && width - 2 - tail.size() < kMinBar)
        tail = percent;
    const int barWidth = std::min<int>(width - 2 - static_cast<int>(tail.size()), 50);
    if (barWidth < 1) {
        const QString shortest = labels.isEmpty() ? QString() : labels.constLast().trimmed();
        return fitted((shortest + percent).simplified(), columns);
    }
    const int filled = static_cast<int>(barWidth * fraction);
    return fitted(QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                      QString(barWidth - filled, QLatin1Char('.')) + QLatin1Char(']') + tail,
                  columns);
}

// Cut, not rounded, so that 100.0% means the end.
QString percentText(double fraction) {
    return QStringLiteral(" %1%").arg(std::floor(1000.0 * fraction) / 10.0, 5, 'f', 1);
}

}  // namespace

QString ProgressLine(double fraction, qint64 totalBytes, qint64 elapsedMs, int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double seconds = std::max(elapsedMs / 1000.0, 0.001);
    const double rate = fraction * static_cast<double>(totalBytes) / seconds;
    const double left = rate > 0 ? (1.0 - fraction) * static_cast<double>(totalBytes) / rate : 0;
    const QString rest =
        QStringLiteral("  %1 MB/s  %2 s left").arg(rate / 1e6, 0, 'f', 1).arg(left, 0, 'f', 0);
    return barLine(fraction, percentText(fraction), {}, rest, columns);
}

QString WriteProgressLine(qint64 done, qint64 total, int columns) {
    const double fraction =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                  : 0.0;
    return barLine(fraction, percentText(fraction),
                   {QStringLiteral("  writing the database"), QStringLiteral("  writing")},
                   QString(), columns);
}

QString StreamProgressLine(qint64 bytesRead, qint64 linesRead, qint64 elapsedMs, int columns) {
    const double seconds = std::max(elapsedMs / 1000.0, 0.001);
    return fitted(QStringLiteral("%1 MB, %2 lines read  %3 MB/s")
                      .arg(bytesRead / 1e6, 0, 'f', 1)
                      .arg(linesRead)
                      .arg(bytesRead / 1e6 / seconds, 0, 'f', 1),
                  columns);
}
