#include "logproc/ProcessingRun.h"

#include "ground/modShared.h"
#include "logproc/LogLine.h"

#include <algorithm>

ProcessingRun::ProcessingRun(QString logPath, QString dbPath, Clock clock)
    : m_logPath(std::move(logPath)), m_dbPath(std::move(dbPath)), m_clock(std::move(clock)) {}

ProcessingRun::~ProcessingRun() {
    m_later.stop();
    m_write.stop();
    if (m_inTransaction)
        m_db->rollback();
}

void ProcessingRun::fail(const QString& message) {
    m_error = message;
    m_later.stop();
    m_write.stop();
    m_reader.close();
    if (m_inTransaction) {
        m_db->rollback();
        m_inTransaction = false;
    }
    m_db.reset();
}

namespace {

// A stored count as a whole number; one far past the largest count stays far past it.
qint64 asCount(double stored) {
    constexpr double kFar = 4611686018427387904.0;  // 2^62
    return static_cast<qint64>(std::clamp(stored, -kFar, kFar));
}

}  // namespace

void ProcessingRun::noteOverLimit(qint64 in, qint64 out, const QString& row) {
    // Compared as whole numbers: as a double, 2^53 + 1 would read as 2^53.
    constexpr auto kMax = static_cast<qint64>(modShared::kMaxCount);
    if (m_overLimit.isEmpty() && (in > kMax || out > kMax))
        m_overLimit = row;
}

bool ProcessingRun::start(QString* error) {
    // A database that cannot take the counts is said before a log of gigabytes is read for them.
    m_db = StatsDb::open(m_dbPath, &m_error, m_busyWait);
    if (!m_db || !m_db->checkWritable(&m_error)) {
        m_db.reset();
        *error = m_error;
        return false;
    }
    if (!m_reader.open(m_logPath, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }

    // The first line decides whether the log is one at all: it must name a month. It is only
    // looked at here; the counting reads it again.
    std::string_view first;
    const bool hasFirst = m_reader.peek(&first);
    const LogLine firstLine = hasFirst ? ReadLogLine(first.substr(0, 10)) : LogLine{};
    m_startingDate.keep(firstLine.dateText, first);
    m_firstLineRead = true;
    if (!hasFirst || firstLine.month == 0) {
        m_badLog = m_reader.error().isEmpty();
        fail(m_badLog ? badLogMessage() : m_reader.error());
        *error = m_error;
        return false;
    }

    if (!m_db->beginWrite(&m_error) || !m_db->readTraffic(&m_traffic, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_inTransaction = true;
    bool wellFormed = m_traffic.size() == StatsDb::kTrafficRows;
    for (size_t i = 0; wellFormed && i < m_traffic.size(); ++i)
        wellFormed = m_traffic[i].rowNo == static_cast<int>(i + 1);
    if (!wellFormed) {
        fail(QObject::tr("Table Traffic of \"%1\" must hold the rows 1 to 13.")
                 .arg(StatsDb::shownPath(m_dbPath)));
        *error = m_error;
        return false;
    }
    m_trafficChanged.assign(m_traffic.size(), false);

    TrafficRow& totals = m_traffic.back();
    m_totalIn = asCount(totals.inCount);
    m_totalOut = asCount(totals.outCount);

    m_now = m_clock();
    m_month = firstLine.month;
    const TrafficRow& row = m_traffic[m_month - 1];
    m_monthIn = asCount(row.inCount);
    m_monthOut = asCount(row.outCount);
    // A month row last written in another year holds a stale year's counts.
    if (row.lastUpd.isValid() && row.lastUpd.date().year() != m_now.date().year())
        resetMonthRow(m_month);

    // A large plain file is read in two halves at once; anything else from start to end.
    if (m_reader.inPlace() && m_reader.size() > m_splitSize) {
        const qint64 split = m_reader.nextLineStart(m_reader.size() / 2);
        if (!m_reader.setRange(0, split, &m_error)) {
            fail(m_error);
            *error = m_error;
            return false;
        }
        // Without a second reader the first one simply reads the whole log.
        if (split < m_reader.size() && !m_later.start(m_logPath, split)) {
            QString ignored;
            m_reader.setRange(0, m_reader.size(), &ignored);
        }
    }
    return true;
}

void ProcessingRun::applyTally(ChunkTally& tally) {
    MonthStretches& months = tally.months;
    // The counters of a kind show the month count and running total at its last message: a
    // later change of month must not change them.
    bool markedIn = false, markedOut = false;
    auto keepShown = [&](uint32_t entry) {
        if (tally.markIn.set && tally.markIn.entry == entry) {
            m_shownIn = {m_monthIn + tally.markIn.count, m_totalIn + tally.markIn.count};
            markedIn = true;
        }
        if (tally.markOut.set && tally.markOut.entry == entry) {
            m_shownOut = {m_monthOut + tally.markOut.count, m_totalOut + tally.markOut.count};
            markedOut = true;
        }
    };
    keepShown(0);
    addToMonth(months.latest[0]);
    for (const short month : months.order()) {
        // The first month entered continues the run's month when it is the same; every later
        // entry is a change of month, even back into the run's month.
        if (months.entered[month] != 1 || month != m_month)
            changeMonth(month);
        keepShown(months.entered[month]);
        addToMonth(months.latest[month]);
    }
    // A stretch that a later return to its month replaced: the values at the end stand in.
    if (tally.markIn.set && !markedIn)
        m_shownIn = {m_monthIn, m_totalIn};
    if (tally.markOut.set && !markedOut)
        m_shownOut = {m_monthOut, m_totalOut};
    tally.markIn = {};
    tally.markOut = {};
    months = {};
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

void ProcessingRun::addToMonth(const MonthCounts& counts) {
    m_monthIn += counts.in;
    m_totalIn += counts.in;
    m_monthOut += counts.out;
    m_totalOut += counts.out;
}

void ProcessingRun::mergeSecondHalf() {
    // In log order, as if one reader had read on; addresses met first in the first half keep
    // their spelling from there (see UsageWrite).
    ChunkTally& later = m_later.tally();
    applyTally(later);
    // The addresses are merged as they are written, in the index's order.
    m_laterUsers = std::move(later.users);
    m_first.linesRead += later.linesRead;
    m_first.linesSkipped += later.linesSkipped;
    m_first.skippedSent += later.skippedSent;
    later = ChunkTally{};
}

void ProcessingRun::resetMonthRow(short month) {
    TrafficRow& row = m_traffic[month - 1];
    m_totalIn -= asCount(row.inCount);
    m_totalOut -= asCount(row.outCount);
    row.inCount = 0;
    row.outCount = 0;
    row.lastUpd = m_now;
    m_trafficChanged[month - 1] = true;
    m_monthIn = 0;
    m_monthOut = 0;
}

void ProcessingRun::changeMonth(short month) {
    TrafficRow& row = m_traffic[m_month - 1];
    noteOverLimit(m_monthIn, m_monthOut, row.monthName);
    row.inCount = static_cast<double>(m_monthIn);
    row.outCount = static_cast<double>(m_monthOut);
    row.lastUpd = m_now;
    m_trafficChanged[m_month - 1] = true;
    m_month = month;
    resetMonthRow(month);
}

ProcessingRun::Step ProcessingRun::work(std::chrono::milliseconds budget) {
    if (m_stored)
        return Step::Done;
    if (!m_db)
        return Step::Failed;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // One reading of the clock stamps every month row this slice writes.
    m_now = m_clock();
    if (!m_firstHalfDone) {
        const bool atEnd = TallyLines(
            m_reader, m_first, [deadline] { return std::chrono::steady_clock::now() < deadline; });
        applyTally(m_first);
        if (!m_first.error.isEmpty()) {
            fail(m_first.error);
            return Step::Failed;
        }
        if (!atEnd)
            return Step::MoreToDo;
        m_firstHalfDone = true;
    }

    if (m_later.running()) {
        if (!m_later.waitUntil(deadline))
            return Step::MoreToDo;
        if (!m_later.tally().error.isEmpty()) {
            fail(m_later.tally().error);
            return Step::Failed;
        }
        mergeSecondHalf();
    }

    if (!m_write.started() && !startWrite())
        return Step::Failed;
    if (!m_write.waitUntil(deadline))
        return Step::MoreToDo;
    if (!m_write.succeeded()) {
        fail(
            m_write.overLimitId().isEmpty()
                ? m_write.error()
                : overLimitMessage(QObject::tr("the counts of \"%1\"").arg(m_write.overLimitId())));
        return Step::Failed;
    }
    m_addresses = m_write.addresses();
    m_newAddresses = m_write.added();
    m_inTransaction = false;
    m_stored = true;
    m_db.reset();
    return Step::Done;
}

bool ProcessingRun::startWrite() {
    // The log stays open until finish(), so that the display keeps showing where it ended.
    m_bytesRead = m_reader.position() + m_later.bytesRead();

    TrafficRow& month = m_traffic[m_month - 1];
    noteOverLimit(m_monthIn, m_monthOut, month.monthName);
    noteOverLimit(m_totalIn, m_totalOut, m_traffic.back().monthName);
    if (!m_overLimit.isEmpty()) {
        fail(overLimitMessage(QObject::tr("the %1 row of table Traffic").arg(m_overLimit)));
        return false;
    }
    month.inCount = static_cast<double>(m_monthIn);
    month.outCount = static_cast<double>(m_monthOut);
    month.lastUpd = m_clock();
    m_trafficChanged[m_month - 1] = true;
    TrafficRow& totals = m_traffic.back();
    totals.inCount = static_cast<double>(m_totalIn);
    totals.outCount = static_cast<double>(m_totalOut);
    totals.lastUpd = m_clock();
    m_trafficChanged.back() = true;

    bool ok = true;
    for (size_t i = 0; ok && i < m_traffic.size(); ++i) {
        if (m_trafficChanged[i])
            ok = m_db->writeTrafficRow(m_traffic[i], &m_error);
    }
    if (!ok) {
        fail(m_error);
        return false;
    }
    m_addresses = m_first.users.size();
    m_write.start(*m_db, std::move(m_first.users), std::move(m_laterUsers));
    return true;
}

bool ProcessingRun::finish(QString* error) {
    Step step = Step::MoreToDo;
    while (step == Step::MoreToDo)
        step = work(std::chrono::seconds(1));
    m_reader.close();
    if (step == Step::Failed) {
        *error = m_error;
        return false;
    }
    return true;
}

QString ProcessingRun::overLimitMessage(const QString& what) {
    return QObject::tr(
               "This log would take %1 past %2, the largest count Corvana can hold. "
               "Nothing was changed.")
        .arg(what, QString::number(modShared::kMaxCount, 'f', 0));
}

qint64 ProcessingRun::position() const {
    // With a second reader at work, the bytes both have read; of a compressed log, the
    // compressed bytes taken.
    return m_reader.fileTaken() + m_later.bytesRead();
}

RunDisplay ProcessingRun::display() const {
    RunDisplay d;
    d.hasStartingDate = m_firstLineRead;
    d.startingDate = m_startingDate.decode();
    d.endingDate = m_endingDate.decode();
    d.hasIn = m_hasIn;
    if (m_hasIn) {
        d.inThisMonth = modShared::CountText(m_shownIn.month);
        d.inTotal = modShared::CountText(m_shownIn.total);
        d.currentIn = m_currentIn.decode();
    }
    d.hasOut = m_hasOut;
    if (m_hasOut) {
        d.outThisMonth = modShared::CountText(m_shownOut.month);
        d.outTotal = modShared::CountText(m_shownOut.total);
        d.currentOut = m_currentOut.decode();
    }
    d.progressMaximum = m_reader.fileSize();
    d.progressValue = std::min(position() + 1, std::max<qint64>(d.progressMaximum, 1));
    d.bytesRead = m_reader.position() + m_later.bytesRead();
    d.linesRead = m_first.linesRead;
    d.writeMaximum = m_write.total();
    d.writeValue = m_write.done();
    return d;
}

RunSummary ProcessingRun::summary() const {
    RunSummary s;
    s.startingDate = m_startingDate.decode();
    s.endingDate = m_endingDate.decode();
    // As the window shows them: at the last message of each kind, or as they end without one.
    const Shown in = m_hasIn ? m_shownIn : Shown{m_monthIn, m_totalIn};
    const Shown out = m_hasOut ? m_shownOut : Shown{m_monthOut, m_totalOut};
    s.inThisMonth = static_cast<double>(in.month);
    s.inTotal = static_cast<double>(in.total);
    s.outThisMonth = static_cast<double>(out.month);
    s.outTotal = static_cast<double>(out.total);
    s.linesRead = m_first.linesRead;
    s.linesSkipped = m_first.linesSkipped;
    s.skippedSent = m_first.skippedSent;
    s.monthName = m_month > 0 ? m_traffic[m_month - 1].monthName : QString();
    if (m_stored) {
        s.received = m_write.received();
        s.sent = m_write.sent();
    } else {
        m_first.users.forEach([&s, this](AddressTable::Handle handle, std::string_view) {
            s.received += m_first.users.counts(handle).in;
            s.sent += m_first.users.counts(handle).out;
        });
    }
    s.newAddresses = m_newAddresses;
    s.bytes = m_bytesRead;
    s.addresses = m_write.started() ? m_addresses : m_first.users.size();
    return s;
}
