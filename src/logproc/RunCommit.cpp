/*
 * Ends a run inside its open transaction. start() first writes the month rows and each log's
 * progress on the caller's thread. It then launches a thread of its own, which clears the
 * latest-run counters and merges the two address tables into Usage and, optionally, the history.
 * That thread ranks the changed months and commits. The caller polls waitUntil() and reads the
 * atomic progress counters meanwhile. stop() raises a flag that the thread checks between batches.
 * setCalendar() must come before start(), and the tables are held until the write ends.
 */
#include "logproc/RunCommit.h"

#include "ground/CountLimit.h"
#include "ground/ResourceFailure.h"
#include "store/HistoryWriter.h"
#include "store/LogProgressTable.h"
#include "store/MonthTopTable.h"
#include "store/TrafficTable.h"
#include "store/UsageWriter.h"
#include "store/WriteTransaction.h"

#include <array>
#include <utility>

bool RunCommit::start(StatsDb& db, WriteTransaction& transaction,
                      const std::vector<TrafficRow>& months, std::vector<LogProgressRow>& progress,
                      AddressTable first, AddressTable later, QString* error) {
    TrafficTable traffic(db);
    for (const TrafficRow& row : months) {
        if (!traffic.write(row, error))
            return false;
    }
    LogProgressTable logs(db);
    for (LogProgressRow& row : progress) {
        if (!logs.write(&row, error))
            return false;
    }
    m_first = std::move(first);
    m_later = std::move(later);
    m_stop = false;
    m_finished = false;
    m_error.clear();
    m_overLimitId.clear();
    // The thread holds db and transaction by reference: both must outlive it, until waitUntil()
    // returns true or stop() has returned.
    m_thread = std::async(std::launch::async, [this, &db, &transaction] {
        try {
            return run(db, transaction);
        } catch (const std::exception& e) {
            m_error = ResourceFailureMessage(e);
            return false;
        }
    });
    return true;
}

void RunCommit::stop() {
    if (!m_thread.valid())
        return;
    m_stop = true;
    // After the thread has ended, waitUntil() with the present time collects its result and
    // releases the tables.
    m_thread.wait();
    waitUntil(std::chrono::steady_clock::now());
}

bool RunCommit::waitUntil(std::chrono::steady_clock::time_point deadline) {
    if (m_finished)
        return true;
    if (!m_thread.valid() || m_thread.wait_until(deadline) != std::future_status::ready)
        return false;
    // A future's result can be taken once; m_finished guards later calls. False without a message
    // means the stop flag ended the work.
    if (!m_thread.get() && m_error.isEmpty())
        m_error = QStringLiteral("The run was stopped before its counts were written.");
    m_finished = true;
    m_first = AddressTable();
    m_later = AddressTable();
    return true;
}

bool RunCommit::run(StatsDb& db, WriteTransaction& transaction) {
    if (!writeUsage(db))
        return false;
    // Ranked once the months are written, so that the lists and their rows agree at every
    // commit.
    if (m_keepHistory &&
        !MonthTopTable(db).rankChangedMonths(&m_error, [this] { return !m_stop.load(); }))
        return false;
    // A step may leave a message and still return true; nothing is committed then.
    return m_error.isEmpty() && transaction.commit(&m_error);
}

bool RunCommit::writeUsage(StatsDb& db) {
    UsageWriter writer(db);
    const int64_t addresses = static_cast<int64_t>(m_first.size() + m_later.size());
    // Reports the rows cleared so far and returns false once stop() is asked. For example, 2000
    // rows and 500 addresses give a total of 2500.
    const auto keepGoing = [this, addresses](int64_t done, int64_t rows) {
        m_rowsTotal = rows;
        m_total.store(rows + addresses, std::memory_order_relaxed);
        m_progress.store(done, std::memory_order_relaxed);
        return !m_stop.load(std::memory_order_relaxed);
    };
    writer.setLimit(CountLimit::kMax);
    HistoryWriter history(db);
    return writer.clearLatestCounters(&m_error, keepGoing) &&
           writeMerged(writer, m_keepHistory ? &history : nullptr);
}

bool RunCommit::writeMerged(UsageWriter& writer, HistoryWriter* history) {
    // Both halves sort at once; the index order keeps the write walking the file forward.
    auto laterSorted = std::async(std::launch::async, [this] { return m_later.sortedKeys(); });
    const std::vector<AddressTable::SortKey> a = m_first.sortedKeys();
    const std::vector<AddressTable::SortKey> b = laterSorted.get();
    // Total is now the rows plus the keys actually sorted from both halves.
    m_total.store(m_rowsTotal + static_cast<int64_t>(a.size() + b.size()));

    // The history's rows go to the writer as the addresses are queued for their numbers; the
    // same walk over an address's months adds up its counts. An address both halves of a log
    // met has counts in both: each of its months goes to the writer once, added up, for the
    // month's list ranks addresses, not halves.
    std::array<AddressTable::Counts, 13> ofMonth{};
    const auto gatherMonths = [&ofMonth](const AddressTable& table, AddressTable::Handle handle,
                                         AddressTable::Counts* sum) {
        // Adds each month of the address into ofMonth and into the address's sum in one pass.
        table.forEachMonth(handle, [&](short month, const AddressTable::Counts& c) {
            ofMonth[static_cast<size_t>(month)].in += c.in;
            ofMonth[static_cast<size_t>(month)].out += c.out;
            sum->in += c.in;
            sum->out += c.out;
        });
    };
    const auto addMonths = [this, history, &ofMonth](int64_t place) {
        for (size_t month = 0; month < ofMonth.size(); ++month) {
            // std::exchange empties each slot, so the next address starts from zero. m_calendar
            // turns the table's month index into year * 100 + month.
            const AddressTable::Counts c = std::exchange(ofMonth[month], {});
            if ((c.in != 0 || c.out != 0) &&
                !history->addMonth(m_calendar[month], place, c.in, c.out, &m_error))
                return false;
        }
        return true;
    };

    size_t i = 0, j = 0, written = 0;
    // A two-way merge over both sorted lists. For a = [x, y] and b = [y, z], x is taken from a,
    // then y once from both with its counts added, then z from b: three rows are written.
    while (i < a.size() || j < b.size()) {
        // The index's order is random in memory: the records a few rows ahead are fetched
        // while these are written.
        constexpr size_t kAhead = 8;
        if (i + kAhead < a.size())
            m_first.prefetch(a[i + kAhead].handle);
        if (j + kAhead < b.size())
            m_later.prefetch(b[j + kAhead].handle);
        // Once one list runs out, the other's keys are taken in turn.
        const int order = i == a.size()   ? 1
                          : j == b.size() ? -1
                                          : AddressTable::compare(a[i], m_first, b[j], m_later);
        // On a tie the first half's table is used, so its spelling of the address is written.
        const AddressTable& table = order <= 0 ? m_first : m_later;
        const AddressTable::Handle handle = order <= 0 ? a[i].handle : b[j].handle;
        AddressTable::Counts sum;
        if (history) {
            // Numbered later, many at a time: until then a month row holds the address's place.
            int64_t place = 0;
            gatherMonths(table, handle, &sum);
            // The later half's months of the same address go into the same slots, so each month is
            // written once with both halves' counts.
            if (order == 0)
                gatherMonths(m_later, b[j].handle, &sum);
            if (!history->queueAddress(table.address(handle), &place, &m_error) ||
                !addMonths(place))
                return false;
        } else {
            sum = table.counts(handle);
            if (order == 0) {
                const AddressTable::Counts later = m_later.counts(b[j].handle);
                sum.in += later.in;
                sum.out += later.out;
            }
        }
        if (!writer.add(table.address(handle), sum.in, sum.out, &m_error))
            return noteOverLimit(writer);
        ++written;
        m_received += sum.in;
        m_sent += sum.out;
        i += order <= 0;
        j += order >= 0;
        // Every 1024 addresses, the progress is published and the stop flag is checked.
        if ((written & 1023) == 0) {
            m_progress.store(m_rowsTotal + static_cast<int64_t>(i + j), std::memory_order_relaxed);
            if (m_stop.load(std::memory_order_relaxed))
                return false;
        }
    }
    if (!writer.finish(&m_error))
        return noteOverLimit(writer);
    m_progress.store(m_rowsTotal + static_cast<int64_t>(i + j));
    m_addresses = written;
    m_added = writer.added();
    // A stop that arrives after the last address has been written still prevents the commit.
    if (m_stop.load())
        return false;
    return !history || history->finishMonths(&m_error);
}

bool RunCommit::noteOverLimit(const UsageWriter& writer) {
    // The fixed text only marks the failure; the shown message is built from m_overLimitId.
    if (!writer.overLimitId().empty()) {
        m_overLimitId = QString::fromStdString(writer.overLimitId());
        m_error = QStringLiteral("over the limit");
    }
    return false;
}
