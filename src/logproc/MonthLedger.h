#pragma once

#include "logproc/ChunkTally.h"
#include "store/StatsDb.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The month rows and the totals row of a run under the rolling-year rule: counting goes on in
// the month the log is in; entering a month starts its row afresh; a month row last written in
// another year holds a stale year's counts. Plain arithmetic on whole numbers, so the check
// against the largest count is exact; nothing here reads a file.
class MonthLedger {
public:
    // Takes Traffic's rows 1 to 13, in order (see TrafficTable::readWhole).
    void load(std::vector<TrafficRow> rows);
    bool loaded() const { return !m_rows.empty(); }
    // Where an archived log's months (1..12) stand against the rows, which hold the latest
    // occurrence of each month: before it (the lines leave the row alone), the same occurrence
    // (the lines carry on its counts, entered or not), a later one (the row starts afresh), or
    // not known (the rolling-year rule as for any run). A month row such a run writes is stamped
    // with stamp[month] where that is set, a day of the year its counts are of, so that the
    // year test of the next run tells whether they are that run's year.
    enum class Place { Unknown, Before, Same, Later };
    struct ArchivePlan {
        std::array<Place, 13> place{};
        std::array<QDate, 13> stamp{};
    };
    // Once an archive's month has been entered its row holds that occurrence, so a return to the
    // month later in the run (a line out of order, the next log) carries it on.
    void setArchivePlan(const ArchivePlan& plan) {
        m_plan = plan;
        m_archive = true;
    }
    // Whether the lines being counted go into the current month's row.
    bool countsIntoRow() const {
        return m_plan.place[static_cast<size_t>(m_month)] != Place::Before;
    }

    // Counting goes on in month, from the counts its row holds.
    void enter(short month);
    // The same where an earlier run's counting stood: for an archive, the row holds the month's
    // occurrence, which a return to it carries on.
    void carryOn(short month) {
        enter(month);
        holdOccurrence(month);
    }
    // The first month of a run that starts afresh: like enter(), and a row last written in
    // another year than now's starts from nothing.
    void begin(short month, const QDateTime& now);
    void add(const MonthCounts& counts);
    // Replays a run of lines' months in log order. atEntry(e) is called before the counts of
    // each stretch are added (e = 0 for the stretch before the first month), so a caller can
    // read the counters as they stood there.
    void apply(MonthStretches& months, const QDateTime& now,
               const std::function<void(uint32_t entry)>& atEntry);

    // The month the log is in, whether or not its row takes the lines.
    short month() const { return m_month; }
    QString monthName() const;
    int64_t monthIn() const { return m_monthIn; }
    int64_t monthOut() const { return m_monthOut; }
    int64_t totalIn() const { return m_totalIn; }
    int64_t totalOut() const { return m_totalOut; }

    // Writes the current month and the totals into their rows, stamped with now (the month's
    // with its archive stamp where one is set). False, with the first row whose count would
    // pass the largest count in *overLimitRow, when one would.
    bool close(const QDateTime& now, QString* overLimitRow);
    // The rows the run changed, to be written.
    std::vector<TrafficRow> changedRows() const;

    // The calendar month (year * 100 + month) of a line's month, for a run on the date asOf: the
    // log names no year, so each month gets the year that puts it within the twelve months up to
    // that date. A December line read in January is last year's; no month lands in the future.
    static int calendarMonth(short month, const QDate& asOf);
    // The same for the months 1..12 of a run, and for month 0 (lines before any month) the
    // month the ledger stands in now.
    std::array<int, 13> calendarMonths(const QDate& asOf) const;

private:
    void change(short month, const QDateTime& now);
    void reset(short month, const QDateTime& now);
    void holdOccurrence(short month);
    QDateTime stampOf(short month, const QDateTime& now) const;
    void noteOverLimit(int64_t in, int64_t out, const QString& row);

    std::vector<TrafficRow> m_rows;
    std::vector<bool> m_changed;
    ArchivePlan m_plan;
    bool m_archive = false;
    short m_month = 0;
    int64_t m_monthIn = 0, m_monthOut = 0;
    int64_t m_totalIn = 0, m_totalOut = 0;
    QString m_overLimit;  // the first row whose count would pass the largest count
};
