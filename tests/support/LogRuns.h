#pragma once

#include "logproc/ProcessingRun.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// Running logs through a whole processing run, and the counts a run leaves, for the tests of
// every way of counting.
namespace LogRuns {

struct Options {
    bool incremental = false;
    qint64 splitSize = ProcessingRun::kDefaultSplitSize;
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
    RunDisplay* display = nullptr;  // the last display shown, when given
    RunSummary* summary = nullptr;
    QStringList* notices = nullptr;
};

// Runs the logs into db in window-sized slices; the error, empty when the run succeeded.
QString process(const QStringList& logs, const QString& db, const Options& options = {});

// Traffic's counts, every address's all-time totals and the kept history: what any way of
// counting a log must leave alike. withLatest adds the latest-run counters.
QStringList totals(const QString& db, bool withLatest = false);

// The lines from one to before another, one after the other: a part of a log.
QByteArray join(const QList<QByteArray>& lines, qsizetype from, qsizetype to);

// What the tool writes for input (gzip -c, xz -c, ...); fails the test run when it cannot run.
QByteArray compress(const QStringList& command, const QByteArray& input);

}  // namespace LogRuns
