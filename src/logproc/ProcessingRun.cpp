#include "logproc/ProcessingRun.h"

#include "ground/modShared.h"
#include "logproc/LogLine.h"

#include <QDir>

#include <algorithm>

ProcessingRun::ProcessingRun(QString logPath, QString dbPath, Clock clock)
    : ProcessingRun(QStringList{std::move(logPath)}, std::move(dbPath), std::move(clock), false) {}

ProcessingRun::ProcessingRun(QStringList logPaths, QString dbPath, Clock clock, bool incremental)
    : m_logPaths(std::move(logPaths)),
      m_incremental(incremental),
      m_dbPath(std::move(dbPath)),
      m_clock(std::move(clock)) {}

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
    m_reader->close();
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
    // The database is held before the run learns how far the logs were counted: a run started
    // beside it waits, and then plans from what this one has counted.
    if (!m_db->beginWrite(&m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_inTransaction = true;
    if (!planLogs(error))
        return false;
    const auto first =
        std::find_if(m_plans.begin(), m_plans.end(), [](const LogPlan& plan) { return plan.read; });
    if (first == m_plans.end()) {
        // Nothing new in any log: the run changes nothing at all, and tells the database's
        // counts as they stand.
        m_current = m_plans.size();
        return readCountsAsTheyStand(error);
    }

    if (!m_db->readTraffic(&m_traffic, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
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
    for (auto skipped = m_plans.begin(); skipped != first; ++skipped)
        m_doneFileBytes += skipped->fileSize;

    if (!openLog(static_cast<size_t>(first - m_plans.begin()), error))
        return false;
    std::string_view firstText;
    m_reader->peek(&firstText);
    const LogLine firstLine = ReadLogLine(firstText.substr(0, 10));
    m_startingDate.keep(firstLine.dateText, firstText);
    m_firstLineRead = true;

    // Counting goes on where the month rule stood: behind the counted part of this log, or at
    // the end of a log before it that is already counted. Otherwise the first line's month
    // starts the run, as in a run over one log.
    int known = first->from > 0 ? first->knownMonth : 0;
    for (auto before = m_plans.begin(); known == 0 && before != first; ++before)
        known = before->knownMonth;
    if (known == 0) {
        setStartingMonth(firstLine);
    } else {
        enterMonth(static_cast<short>(known));
    }
    return true;
}

bool ProcessingRun::readCountsAsTheyStand(QString* error) {
    if (!m_db->readTraffic(&m_traffic, &m_error) || m_traffic.size() != StatsDb::kTrafficRows) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_totalIn = asCount(m_traffic.back().inCount);
    m_totalOut = asCount(m_traffic.back().outCount);
    // The month the counting of the last of the logs stood in.
    for (const LogPlan& plan : m_plans) {
        if (plan.knownMonth > 0)
            enterMonth(static_cast<short>(plan.knownMonth));
    }
    return true;
}

bool ProcessingRun::planLogs(QString* error) {
    if (!ReadLogProgress(m_db->database(), &m_rowsSeen, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    for (const QString& path : m_logPaths) {
        LogPlan plan;
        plan.path = path;
        m_planReaders.push_back(std::make_unique<LogReader>());
        LogReader& reader = *m_planReaders.back();
        if (!reader.open(path, &m_error)) {
            fail(m_error);
            *error = m_error;
            return false;
        }
        plan.fileSize = reader.fileSize();
        // The first line decides whether the log is one at all: it must name a month.
        std::string_view first;
        bool firstEnded = false;
        const bool hasFirst = reader.peek(&first, &firstEnded);
        // A log just made by a rotation: nothing to count yet, or a first line still being
        // written, which waits for its end like any last line.
        const bool waits = !hasFirst || (!firstEnded && holdsUnendedLine(reader));
        if (waits && m_incremental && reader.error().isEmpty()) {
            plan.read = false;
            m_plans.push_back(plan);
            continue;
        }
        if (!hasFirst || ReadLogLine(first.substr(0, 10)).month == 0) {
            m_badLog = reader.error().isEmpty();
            m_startingDate.keep(ReadLogLine(first.substr(0, 10)).dateText, first);
            m_firstLineRead = true;
            // With several logs the message names the refused one.
            QString message = m_badLog ? badLogMessage() : reader.error();
            if (m_badLog && m_logPaths.size() > 1)
                message += QStringLiteral(": \"%1\"").arg(QDir::toNativeSeparators(path));
            fail(message);
            *error = m_error;
            return false;
        }
        plan.head = reader.head(LogReader::kCheckBytes);
        // Every run keeps the log's row up to date; only an incremental one reads on from it.
        const LogProgressRow* row = FindLogProgress(m_rowsSeen, plan.head);
        if (row)
            plan.logNo = row->logNo;
        if (m_incremental) {
            if (row) {
                QString notice;
                PlanIncremental(reader, *row, &plan, &notice);
                if (notice.isEmpty()) {
                    plan.knownMonth = row->month;
                } else if (reader.readOnce()) {
                    // Its start has gone by in the check.
                    fail(QObject::tr("The mail log \"%1\" has changed since it was counted up to "
                                     "byte %2, and a pipe cannot be read again from its start; "
                                     "nothing was counted.")
                             .arg(QDir::toNativeSeparators(path))
                             .arg(row->offset));
                    *error = m_error;
                    return false;
                } else {
                    m_notices << notice;
                }
            }
            if (!reader.error().isEmpty()) {
                fail(reader.error());
                *error = m_error;
                return false;
            }
        }
        m_plans.push_back(plan);
    }
    return true;
}

void ProcessingRun::enterMonth(short month) {
    m_month = month;
    m_monthIn = asCount(m_traffic[month - 1].inCount);
    m_monthOut = asCount(m_traffic[month - 1].outCount);
}

void ProcessingRun::setStartingMonth(const LogLine& firstLine) {
    enterMonth(firstLine.month);
    const TrafficRow& row = m_traffic[m_month - 1];
    // A month row last written in another year holds a stale year's counts.
    if (row.lastUpd.isValid() && row.lastUpd.date().year() != m_now.date().year())
        resetMonthRow(m_month);
}

bool ProcessingRun::openLog(size_t index, QString* error) {
    m_current = index;
    LogPlan& plan = m_plans[index];
    m_first.longLine = {};
    m_firstHalfDone = false;
    m_laterUsed = false;
    m_reader = std::move(m_planReaders[index]);
    // The same log may come twice in a run, under two names or as a copy made by a rotation:
    // its second reading goes on where the first ended, as a later run would.
    const LogProgressRow* same = m_incremental ? FindLogProgress(m_progress, plan.head) : nullptr;
    if (same && same->offset > plan.from && moveReader(plan, same->offset) &&
        Sha256Hex(m_reader->bytesBefore(same->offset)) == same->tailHash) {
        plan.from = same->offset;
        plan.readOnFrom = static_cast<int>(same - m_progress.data());
    }
    m_error.clear();  // a log that is not the same after all is read from where it was to be
    // The reader that looked at the log stands where counting starts, unless the log is counted
    // anew after it had skipped ahead; a file can then be opened again.
    if (!moveReader(plan, plan.from)) {
        if (m_error.isEmpty())
            m_error = m_reader->error().isEmpty()
                          ? QObject::tr(
                                "The mail log \"%1\" cannot be read again from byte %2; "
                                "nothing was counted.")
                                .arg(QDir::toNativeSeparators(plan.path))
                                .arg(plan.from)
                          : m_reader->error();
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_reader->setHoldUnterminated(holdsUnendedLine(*m_reader));

    // A large plain file is read in two halves at once; anything else from start to end.
    const qint64 size = m_reader->size();
    if (m_reader->inPlace() && size - plan.from > m_splitSize) {
        const qint64 split = m_reader->nextLineStart(plan.from + (size - plan.from) / 2);
        if (!m_reader->setRange(plan.from, split, &m_error)) {
            fail(m_error);
            *error = m_error;
            return false;
        }
        m_laterUsed = split < size && m_later.start(plan.path, split, m_incremental);
        // Without a second reader the first one simply reads the whole log.
        if (!m_laterUsed) {
            QString ignoredError;
            m_reader->setRange(plan.from, size, &ignoredError);
        }
    }
    return true;
}

bool ProcessingRun::moveReader(const LogPlan& plan, qint64 offset) {
    LogReader& reader = *m_reader;
    if (reader.position() == offset)
        return true;
    if (reader.inPlace())
        return offset <= reader.size() && reader.setRange(offset, reader.size(), &m_error);
    if (reader.position() > offset && (reader.readOnce() || !reader.open(plan.path, &m_error)))
        return false;
    QByteArray before;
    return reader.skipTo(offset, &before);
}

bool ProcessingRun::endLog() {
    const LogPlan& plan = m_plans[m_current];
    LogProgressRow row;
    row.logNo = plan.logNo;
    row.offset = m_laterUsed ? m_later.lastLineEnd() : m_reader->lastLineEnd();
    row.headLength = std::min<qint64>(row.offset, plan.head.size());
    row.headHash = Sha256Hex(plan.head.left(row.headLength));
    row.tailHash = Sha256Hex(m_reader->bytesBefore(row.offset));
    row.month = m_month;
    row.name = plan.path;
    row.lastRun = m_now;
    if (plan.readOnFrom >= 0) {
        row.logNo = m_progress[plan.readOnFrom].logNo;
        m_progress[plan.readOnFrom] = row;
    } else if (row.offset > 0) {
        m_progress.push_back(row);
    }
    m_doneFileBytes += plan.fileSize;
    m_doneTextBytes += m_reader->position() + m_later.bytesRead();
    m_reader->close();
    for (size_t next = m_current + 1; next < m_plans.size(); ++next) {
        if (m_plans[next].read) {
            m_current = next;
            return true;
        }
        m_doneFileBytes += m_plans[next].fileSize;
    }
    m_current = m_plans.size();
    return false;
}

bool ProcessingRun::countedNothing() const {
    return m_current >= m_plans.size() && m_first.linesRead == 0;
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

void ProcessingRun::foldLaterUsers() {
    m_laterUsers.forEach([this](AddressTable::Handle handle, std::string_view address) {
        const AddressTable::Counts theirs = m_laterUsers.counts(handle);
        m_first.users.add(address, theirs.in, theirs.out);
    });
    m_laterUsers = AddressTable();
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
    while (m_current < m_plans.size()) {
        if (!m_db)
            return Step::Failed;
        if (!m_firstHalfDone) {
            const bool atEnd = TallyLines(*m_reader, m_first, [deadline] {
                return std::chrono::steady_clock::now() < deadline;
            });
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
        if (!endLog())
            break;
        // The later half of this log comes before everything the next one holds, spellings
        // included, so its addresses join the first table before the next log is read.
        foldLaterUsers();
        QString error;
        if (!openLog(m_current, &error))
            return Step::Failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Step::MoreToDo;
    }

    // An incremental run that found nothing new leaves everything as it was, the latest-run
    // counters included, so that running it again changes nothing.
    if (!m_write.started() && (!m_inTransaction || (m_incremental && countedNothing()))) {
        if (m_inTransaction)
            m_db->rollback();
        m_inTransaction = false;
        m_stored = true;
        m_db.reset();
        return Step::Done;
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
    m_bytesRead = m_doneTextBytes;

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
    for (LogProgressRow& row : m_progress)
        ok = ok && WriteLogProgress(m_db->database(), &row, &m_error);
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
    m_reader->close();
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
    return m_reader->fileTaken() + m_later.bytesRead();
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
    // Over all the logs of the run; unknown when one of them is a pipe.
    qint64 total = 0;
    for (const LogPlan& plan : m_plans)
        total = plan.fileSize > 0 && total >= 0 ? total + plan.fileSize : -1;
    d.progressMaximum = std::max<qint64>(total, 0);
    const qint64 done = m_current < m_plans.size() ? m_doneFileBytes + position() : total;
    d.progressValue = std::min(done + 1, std::max<qint64>(d.progressMaximum, 1));
    d.bytesRead = m_doneTextBytes;
    if (m_current < m_plans.size())
        d.bytesRead += m_reader->position() + m_later.bytesRead();
    d.linesRead = m_first.linesRead;
    d.writing = m_write.started();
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
