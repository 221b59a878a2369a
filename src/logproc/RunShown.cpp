/*
 * Keeps what the window and the summary show: the starting and ending dates, the month and total
 * counters as they stood at the last marked message of each kind, and the current addresses.
 * apply() feeds each chunk's tally into the ledger and catches the counters at the marked entry.
 * The fill() methods then turn the kept values into display text or summary numbers.
 */
#include "logproc/RunShown.h"

#include "ground/modShared.h"
#include "logproc/MonthLedger.h"

void RunShown::keepStartingDate(std::string_view dateText, std::string_view line) {
    m_startingDate.keep(dateText, line);
    m_hasStartingDate = true;
}

void RunShown::setStartingDate(const ShownText& date) {
    m_startingDate = date;
    m_hasStartingDate = true;
}

void RunShown::apply(ChunkTally& tally, MonthLedger& ledger, const QDateTime& now) {
    bool markedIn = false, markedOut = false;
    // The callback runs at each entry the ledger applies. At the marked entry, the shown counters
    // are the ledger's counts plus the marked count: a month count of 40 plus 3 shows 43.
    ledger.apply(tally.months, now, [&](uint32_t entry) {
        // Lines of an earlier occurrence than the row's are not in the counters.
        if (!ledger.countsIntoRow())
            return;
        if (tally.markIn.set && tally.markIn.entry == entry) {
            m_in = {ledger.monthIn() + tally.markIn.count, ledger.totalIn() + tally.markIn.count};
            markedIn = true;
        }
        if (tally.markOut.set && tally.markOut.entry == entry) {
            m_out = {ledger.monthOut() + tally.markOut.count,
                     ledger.totalOut() + tally.markOut.count};
            markedOut = true;
        }
    });
    // A stretch that a later return to its month replaced: the values at the end stand in.
    if (tally.markIn.set && !markedIn)
        m_in = {ledger.monthIn(), ledger.totalIn()};
    if (tally.markOut.set && !markedOut)
        m_out = {ledger.monthOut(), ledger.totalOut()};
    // The marks are cleared so that the next chunk does not apply them again.
    tally.markIn = {};
    tally.markOut = {};
    if (tally.hasIn) {
        m_currentIn = tally.currentIn;
        m_hasIn = true;
    }
    if (tally.hasOut) {
        m_currentOut = tally.currentOut;
        m_hasOut = true;
    }
    if (tally.hasLines)
        m_endingDate = tally.endingDate;
}

void RunShown::fill(RunDisplay* d) const {
    d->hasStartingDate = m_hasStartingDate;
    d->startingDate = m_startingDate.decode();
    d->endingDate = m_endingDate.decode();
    d->hasIn = m_hasIn;
    if (m_hasIn) {
        d->inThisMonth = modShared::CountText(static_cast<double>(m_in.month));
        d->inTotal = modShared::CountText(static_cast<double>(m_in.total));
        d->currentIn = m_currentIn.decode();
    }
    d->hasOut = m_hasOut;
    if (m_hasOut) {
        d->outThisMonth = modShared::CountText(static_cast<double>(m_out.month));
        d->outTotal = modShared::CountText(static_cast<double>(m_out.total));
        d->currentOut = m_currentOut.decode();
    }
}

void RunShown::fill(RunSummary* s, const MonthLedger& ledger) const {
    s->startingDate = m_startingDate.decode();
    s->endingDate = m_endingDate.decode();
    // At the last message of each kind, or as they end without one.
    const Counters in = m_hasIn ? m_in : Counters{ledger.monthIn(), ledger.totalIn()};
    const Counters out = m_hasOut ? m_out : Counters{ledger.monthOut(), ledger.totalOut()};
    s->inThisMonth = static_cast<double>(in.month);
    s->inTotal = static_cast<double>(in.total);
    s->outThisMonth = static_cast<double>(out.month);
    s->outTotal = static_cast<double>(out.total);
    s->monthName = ledger.monthName();
}
