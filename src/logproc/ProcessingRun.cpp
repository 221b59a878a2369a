#include "logproc/ProcessingRun.h"

#include "ground/CountLimit.h"
#include "ground/ResourceFailure.h"
#include "logproc/LogLine.h"
#include "logproc/LogRotation.h"
#include "store/HistoryTable.h"
#include "store/LogProgressTable.h"
#include "store/TrafficTable.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <algorithm>

ProcessingRun::ProcessingRun(QString logPath, QString dbPath, Clock clock)
    : ProcessingRun(QStringList{std::move(logPath)}, std::move(dbPath), std::move(clock), false) {}

ProcessingRun::ProcessingRun(QStringList logPaths, QString dbPath, Clock clock, bool incremental)
    : m_logPaths(std::move(logPaths)),
      m_incremental(incremental),
      m_dbPath(std::move(dbPath)),
      m_clock(std::move(clock)) {}

ProcessingRun::~ProcessingRun() {
    m_split.stop();
    m_commit.stop();
}

bool ProcessingRun::fail(const QString& message) {
    m_error = message;
    m_state = State::Failed;
    m_split.stop();
    m_commit.stop();
    if (m_logs)
        m_logs->closeReader();
    m_transaction.reset();
    m_db.reset();
    return false;
}

void ProcessingRun::done() {
    m_state = State::Done;
    m_transaction.reset();
    m_db.reset();
}

bool ProcessingRun::start(QString* error) {
    bool started = false;
    try {
        started = openDatabase() && plan() && startReading();
    } catch (const std::exception& e) {
        started = fail(ResourceFailureMessage(e));
    }
    if (!started)
        *error = m_error;
    return started;
}

bool ProcessingRun::openDatabase() {
    // A database that cannot take the counts is said before a log of gigabytes is read for them.
    QString reason;
    m_db = StatsDb::open(m_dbPath, &reason, m_busyWait);
    if (!m_db || !m_db->checkWritable(&reason))
        return fail(reason);
    // The database is held before the run learns how far the logs were counted: a run started
    // beside it waits, and then plans from what this one has counted.
    m_transaction = std::make_unique<WriteTransaction>(*m_db);
    return m_transaction->begin(&reason) || fail(reason);
}

bool ProcessingRun::plan() {
    QString reason;
    std::vector<LogProgressRow> seen;
    if (!LogProgressTable(*m_db).read(&seen, &reason))
        return fail(reason);
    // One log named for an incremental run is a nightly job's: its rotations since the last
    // run are read as well.
    if (m_incremental && m_logPaths.size() == 1 && QFileInfo(m_logPaths.first()).isFile()) {
        FollowedLogs followed = FollowRotation(m_logPaths.first(), seen);
        m_logPaths = followed.paths;
        m_gap = followed.gap;
    }
    PlannedLogs planned;
    PlanRefusal refusal;
    const bool planOk = PlanLogs(m_logPaths, m_incremental, seen, &planned, &refusal);
    m_logs = std::make_unique<LogSequence>(std::move(planned), m_incremental);
    if (!planOk) {
        m_badLog = refusal.badLog;
        if (refusal.hasFirstLine)
            m_shown.setStartingDate(refusal.startingDate);
        return fail(refusal.message);
    }
    return true;
}

bool ProcessingRun::startReading() {
    m_state = State::Reading;
    QString reason;
    std::vector<TrafficRow> rows;
    if (!TrafficTable(*m_db).readWhole(&rows, &reason))
        return fail(reason);
    m_ledger.load(std::move(rows));
    m_now = m_clock();
    m_archived = m_asOf.isValid() && m_asOf != m_now.date();
    if (!m_asOf.isValid())
        m_asOf = m_now.date();
    if (m_asOf > m_now.date())
        return fail(QObject::tr("The date the log's lines get their years by, %1, lies after "
                                "today; no month can be counted in the future.")
                        .arg(m_asOf.toString(Qt::ISODate)));
    if (m_archived && !planArchive())
        return false;
    if (!m_logs->hasWork()) {
        // Nothing new in any log: the run changes nothing at all, and tells the database's
        // counts as they stand, in the month the counting of the last log stood in.
        if (m_logs->monthAtEnd() > 0)
            m_ledger.enter(static_cast<short>(m_logs->monthAtEnd()));
        return m_logs->openFirst(&reason) || fail(reason);
    }
    if (!openLog(true))
        return false;
    std::string_view firstText;
    m_logs->reader().peek(&firstText);
    const LogLine firstLine = ReadLogLine(firstText.substr(0, 10));
    // A run that goes on inside a line (the rest of one a rotation cut) has no date to show.
    if (firstLine.month != 0)
        m_shown.keepStartingDate(firstLine.dateText, firstText);
    // Counting goes on where the month rule stood; otherwise the first line's month starts the
    // run, as in a run over one log.
    const int known = m_logs->monthBeforeWork();
    if (known == 0)
        m_ledger.begin(firstLine.month, m_now);
    else
        m_ledger.carryOn(static_cast<short>(known));
    m_split.setStartMonth(m_ledger.month());
    return true;
}

bool ProcessingRun::planArchive() {
    // The history knows the latest occurrence of each month the rows were written for.
    std::vector<MonthTotals> kept;
    QString reason;
    if (!HistoryTable(*m_db).trafficMonths(0, 999912, &kept, &reason))
        return fail(reason);
    std::array<int, 13> latest{};
    for (const MonthTotals& m : kept) {
        if (m.month % 100 >= 1 && m.month % 100 <= 12)
            latest[static_cast<size_t>(m.month % 100)] = m.month;  // oldest first
    }
    using Place = MonthLedger::Place;
    MonthLedger::ArchivePlan plan;
    for (short month = 1; month <= 12; ++month) {
        const int of = MonthLedger::calendarMonth(month, m_asOf);
        const int last = latest[month];
        plan.place[month] = last == 0    ? Place::Unknown
                            : of < last  ? Place::Before
                            : of == last ? Place::Same
                                         : Place::Later;
        // A row of the occurrence a run today would count carries today's stamp, as that run's
        // would; one of an earlier occurrence the last day of its month, in its own year.
        if (of != MonthLedger::calendarMonth(month, m_now.date()))
            plan.stamp[month] = QDate(of / 100, month, 1).addMonths(1).addDays(-1);
    }
    m_ledger.setArchivePlan(plan);
    return true;
}

bool ProcessingRun::openLog(bool first) {
    QString reason;
    if (!(first ? m_logs->openFirst(&reason) : m_logs->openCurrent(&reason)))
        return fail(reason);
    const LogPlan& plan = m_logs->current();
    LogReader& reader = m_logs->reader();
    if (!m_split.begin(reader, plan.path, plan.from, HoldsUnendedLine(plan, reader), &reason))
        return fail(reason);
    if (plan.carriedLine.isEmpty())
        return true;
    QByteArray line = plan.carriedLine;
    if (plan.restToRead) {
        QByteArray rest;
        qint64 nextAt = 0;
        if (!FirstLineOf(reader, &rest, &nextAt) || nextAt != plan.from)
            return fail(QObject::tr("The mail log \"%1\" changed while the run was counting it; "
                                    "nothing was counted.")
                            .arg(QDir::toNativeSeparators(plan.path)));
        line += rest;
    }
    m_split.countLine(std::string_view(line.constData(), static_cast<size_t>(line.size())));
    return true;
}

ProcessingRun::Step ProcessingRun::work(std::chrono::milliseconds budget) {
    try {
        return workFor(budget);
    } catch (const std::exception& e) {
        fail(ResourceFailureMessage(e));
        return Step::Failed;
    }
}

ProcessingRun::Step ProcessingRun::workFor(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // One reading of the clock stamps every month row this slice writes.
    m_now = m_clock();
    if (m_state == State::Reading) {
        const Step step = read(deadline);
        if (step != Step::Done || m_state != State::Writing)
            return step;
    }
    if (m_state == State::Writing)
        return write(deadline);
    return m_state == State::Done ? Step::Done : Step::Failed;
}

ProcessingRun::Step ProcessingRun::read(std::chrono::steady_clock::time_point deadline) {
    const SplitTally::Apply apply = [this](ChunkTally& tally) {
        m_shown.apply(tally, m_ledger, m_now);
    };
    while (!m_logs->atEnd()) {
        QString reason;
        const SplitTally::Step step = m_split.work(m_logs->reader(), deadline, apply, &reason);
        if (step == SplitTally::Step::Failed) {
            fail(reason);
            return Step::Failed;
        }
        if (step == SplitTally::Step::MoreToDo)
            return Step::MoreToDo;
        // A held piece of a cut line counted with the log after this one: this log's row ends
        // behind it, so that no later run counts it again. One still waiting for its rest stays
        // after the row's end.
        const LogPlan& plan = m_logs->current();
        const qint64 end =
            m_split.lastLineEnd(m_logs->reader()) + (plan.heldTailCarried ? plan.heldTail : 0);
        QString endError;
        const bool more =
            m_logs->endLog(end, m_split.laterBytesRead(), m_ledger.month(), m_now, &endError);
        if (!endError.isEmpty()) {
            fail(endError);
            return Step::Failed;
        }
        if (!more)
            break;
        if (!openLog(false))
            return Step::Failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Step::MoreToDo;
    }
    m_bytesRead = m_logs->textBytes(0);
    // An incremental run that found nothing new leaves everything as it was, the latest-run
    // counters included, so that running it again changes nothing.
    if (m_incremental && countedNothing()) {
        done();
        return Step::Done;
    }
    return startWrite() ? Step::Done : Step::Failed;
}

bool ProcessingRun::startWrite() {
    QString overLimitRow;
    if (!m_ledger.close(m_clock(), &overLimitRow))
        return fail(CountLimit::overLimitMessage(
            QObject::tr("the %1 row of table Traffic").arg(overLimitRow)));
    m_addresses = m_split.users().size();
    m_commit.setCalendar(m_ledger.calendarMonths(m_asOf));
    QString reason;
    if (!m_commit.start(*m_db, *m_transaction, m_ledger.changedRows(), m_logs->progressRows(),
                        m_split.takeUsers(), m_split.takeLaterUsers(), &reason))
        return fail(reason);
    m_state = State::Writing;
    return true;
}

ProcessingRun::Step ProcessingRun::write(std::chrono::steady_clock::time_point deadline) {
    if (!m_commit.waitUntil(deadline))
        return Step::MoreToDo;
    if (!m_commit.succeeded()) {
        fail(m_commit.overLimitId().isEmpty()
                 ? m_commit.error()
                 : CountLimit::overLimitMessage(
                       QObject::tr("the counts of \"%1\"").arg(m_commit.overLimitId())));
        return Step::Failed;
    }
    m_addresses = m_commit.addresses();
    done();
    return Step::Done;
}

bool ProcessingRun::countedNothing() const {
    return m_logs->atEnd() && m_split.tally().linesRead == 0;
}

bool ProcessingRun::finish(QString* error) {
    Step step = m_state == State::Failed ? Step::Failed : Step::MoreToDo;
    while (step == Step::MoreToDo)
        step = work(std::chrono::seconds(1));
    if (m_logs)
        m_logs->closeReader();
    if (step == Step::Failed) {
        *error = m_error;
        return false;
    }
    return true;
}

QStringList ProcessingRun::notices() const {
    return m_logs ? m_logs->notices() : QStringList();
}

RunDisplay ProcessingRun::display() const {
    RunDisplay d;
    m_shown.fill(&d);
    if (m_logs) {
        const qint64 later = m_split.laterBytesRead();
        d.progressMaximum = m_logs->progressMaximum();
        d.progressValue =
            std::min(m_logs->progressValue(later) + 1, std::max<qint64>(d.progressMaximum, 1));
        d.bytesRead = m_logs->textBytes(later);
    }
    d.linesRead = m_split.tally().linesRead;
    d.writing = m_commit.started();
    d.writeMaximum = m_commit.total();
    d.writeValue = m_commit.done();
    return d;
}

RunSummary ProcessingRun::summary() const {
    RunSummary s;
    m_shown.fill(&s, m_ledger);
    const ChunkTally& tally = m_split.tally();
    s.linesRead = tally.linesRead;
    s.linesSkipped = tally.linesSkipped;
    s.skippedSent = tally.skippedSent;
    if (m_state == State::Done) {
        s.received = m_commit.received();
        s.sent = m_commit.sent();
        s.newAddresses = m_commit.added();
    } else {
        const AddressTable& users = m_split.users();
        users.forEach([&s, &users](AddressTable::Handle handle, std::string_view) {
            s.received += users.counts(handle).in;
            s.sent += users.counts(handle).out;
        });
    }
    s.bytes = m_bytesRead;
    s.addresses = m_commit.started() ? m_addresses : m_split.users().size();
    return s;
}
