/*
 * Keeps the current month's and the totals' counts as whole numbers while a run moves through
 * months. They are written into the rows only when the month changes or at close, and each touched
 * row is marked. The archive plan's place for a month decides two things: whether lines count into
 * its row, and whether entering it clears the row. load comes first, as every other step reads the
 * rows.
 */
#include "logproc/MonthLedger.h"

#include "ground/CountLimit.h"

#include <algorithm>

// The last row is taken as the totals, so rows must not be empty; m_month 0 means no month has
// been entered yet.
void MonthLedger::load(std::vector<TrafficRow> rows) {
    m_rows = std::move(rows);
    m_changed.assign(m_rows.size(), false);
    m_totalIn = CountLimit::asWhole(m_rows.back().inCount);
    m_totalOut = CountLimit::asWhole(m_rows.back().outCount);
    m_month = 0;
    m_overLimit.clear();
}

QString MonthLedger::monthName() const {
    return m_month > 0 ? m_rows[m_month - 1].monthName : QString();
}

// Month m is row m-1; a month whose lines leave its row alone counts from 0 in the month counters.
void MonthLedger::enter(short month) {
    m_month = month;
    const bool inRow = countsIntoRow();
    m_monthIn = inRow ? CountLimit::asWhole(m_rows[month - 1].inCount) : 0;
    m_monthOut = inRow ? CountLimit::asWhole(m_rows[month - 1].outCount) : 0;
}

void MonthLedger::begin(short month, const QDateTime& now) {
    enter(month);
    const TrafficRow& row = m_rows[month - 1];
    switch (m_plan.place[static_cast<size_t>(month)]) {
        case Place::Unknown:
            // A row stamped in a year other than now's is cleared; a row never stamped is kept.
            if (row.lastUpd.isValid() && row.lastUpd.date().year() != now.date().year())
                reset(month, now);
            break;
        case Place::Later:
            reset(month, now);
            break;
        case Place::Before:
        case Place::Same:
            break;
    }
    holdOccurrence(month);
}

void MonthLedger::holdOccurrence(short month) {
    // Turns an archive's entered month into Same, unless it is Before, so a later change() back
    // into it does not clear it.
    Place& place = m_plan.place[static_cast<size_t>(month)];
    if (m_archive && place != Place::Before)
        place = Place::Same;
}

void MonthLedger::add(const MonthCounts& counts) {
    if (!countsIntoRow())
        return;
    m_monthIn += counts.in;
    m_totalIn += counts.in;
    m_monthOut += counts.out;
    m_totalOut += counts.out;
}

void MonthLedger::apply(MonthStretches& months, const QDateTime& now,
                        const std::function<void(uint32_t entry)>& atEntry) {
    atEntry(0);
    // The stretch before the first month entered goes into the month the ledger already stands in.
    add(months.latest[0]);
    for (const short month : months.order()) {
        // The first month entered continues the run's month when it is the same; every later
        // entry is a change of month, even back into the run's month.
        if (months.entered[month] != 1 || month != m_month)
            change(month, now);
        // An archive's row holds its month's occurrence from the first entry on, so the stretches
        // before a return to the month are carried on, not replaced.
        if (m_archive)
            add(months.earlier[month]);
        atEntry(months.entered[month]);
        add(months.latest[month]);
    }
    months = {};
}

void MonthLedger::reset(short month, const QDateTime& now) {
    TrafficRow& row = m_rows[month - 1];
    // The row's old counts come out of the totals so that they do not stay counted there after the
    // row is cleared.
    m_totalIn -= CountLimit::asWhole(row.inCount);
    m_totalOut -= CountLimit::asWhole(row.outCount);
    row.inCount = 0;
    row.outCount = 0;
    row.lastUpd = stampOf(month, now);
    m_changed[month - 1] = true;
    m_monthIn = 0;
    m_monthOut = 0;
}

void MonthLedger::change(short month, const QDateTime& now) {
    // The month being left is checked against the limit and written back before the new month's
    // counters are loaded.
    if (countsIntoRow()) {
        TrafficRow& row = m_rows[m_month - 1];
        noteOverLimit(m_monthIn, m_monthOut, row.monthName);
        row.inCount = static_cast<double>(m_monthIn);
        row.outCount = static_cast<double>(m_monthOut);
        row.lastUpd = stampOf(m_month, now);
        m_changed[m_month - 1] = true;
    }
    enter(month);
    // enter loaded the row's counts; reset clears them unless the plan says the row already holds
    // this occurrence.
    if (countsIntoRow() && m_plan.place[static_cast<size_t>(month)] != Place::Same)
        reset(month, now);
    holdOccurrence(month);
}

QDateTime MonthLedger::stampOf(short month, const QDateTime& now) const {
    const QDate& day = m_plan.stamp[static_cast<size_t>(month)];
    return day.isValid() ? QDateTime(day, now.time()) : now;
}

void MonthLedger::noteOverLimit(int64_t in, int64_t out, const QString& row) {
    if (m_overLimit.isEmpty() && (CountLimit::isOver(in) || CountLimit::isOver(out)))
        m_overLimit = row;
}

bool MonthLedger::close(const QDateTime& now, QString* overLimitRow) {
    TrafficRow& totals = m_rows.back();
    if (countsIntoRow())
        noteOverLimit(m_monthIn, m_monthOut, m_rows[m_month - 1].monthName);
    noteOverLimit(m_totalIn, m_totalOut, totals.monthName);
    // Both checks run before close writes anything, so a false return leaves the current month's
    // row and the totals row unwritten by it.
    if (!m_overLimit.isEmpty()) {
        *overLimitRow = m_overLimit;
        return false;
    }
    if (countsIntoRow()) {
        TrafficRow& month = m_rows[m_month - 1];
        month.inCount = static_cast<double>(m_monthIn);
        month.outCount = static_cast<double>(m_monthOut);
        month.lastUpd = stampOf(m_month, now);
        m_changed[m_month - 1] = true;
    } else if (std::find(m_changed.begin(), m_changed.end(), true) == m_changed.end()) {
        return true;  // every line was of an earlier occurrence: the rows stay as they were
    }
    totals.inCount = static_cast<double>(m_totalIn);
    totals.outCount = static_cast<double>(m_totalOut);
    totals.lastUpd = now;
    m_changed.back() = true;
    return true;
}

std::vector<TrafficRow> MonthLedger::changedRows() const {
    std::vector<TrafficRow> rows;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_changed[i])
            rows.push_back(m_rows[i]);
    }
    return rows;
}

int MonthLedger::calendarMonth(short month, const QDate& asOf) {
    // As of a day in March of year Y, month 3 gives Y*100+3, and month 12, being past March, gives
    // (Y-1)*100+12.
    const int year = month <= asOf.month() ? asOf.year() : asOf.year() - 1;
    return year * 100 + month;
}

std::array<int, 13> MonthLedger::calendarMonths(const QDate& asOf) const {
    std::array<int, 13> months{};
    for (short m = 1; m <= 12; ++m)
        months[m] = calendarMonth(m, asOf);
    // Before any month is entered, month 0 takes asOf's own month.
    months[0] = months[m_month > 0 ? m_month : asOf.month()];
    return months;
}
