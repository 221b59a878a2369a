#pragma once

#include <QString>

// The width of the terminal on fd, or 80 when it does not say.
int TerminalColumns(int fd);

// One progress line that rewrites itself ("\r[####...]  42.0%  310.5 MB/s  3 s left"), never
// wider than columns - 1, so the terminal never wraps it; the speed and the time left go first
// when the terminal is narrow. fraction 1 shows a full bar.
QString ProgressLine(double fraction, qint64 totalBytes, qint64 elapsedMs, int columns);

// The write at the end of a run, after the reading: "\r[####....]  42.0%  writing the database",
// done of total units of work; 0% while the total is not known yet. At every width it says
// "writing", so a bar that starts again after the reading's is never taken for it going back.
QString WriteProgressLine(qint64 done, qint64 total, int columns);

// The same for a log of unknown size (a pipe): "\r12.3 MB, 45678 lines read  310.5 MB/s".
QString StreamProgressLine(qint64 bytesRead, qint64 linesRead, qint64 elapsedMs, int columns);
