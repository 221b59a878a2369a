/*
 * Ranks the months a run writes without reading their rows back where it can. On the first row of
 * each month, see() asks MonthTopTable::listsOf how the month's lists stand and picks a way. A
 * Fresh month streams its received and sent counts into two bounded top lists keyed by place. A
 * FromKept month collects the address numbers the run adds to. Either way falls back to Later on a
 * repeated place or too many changed rows. After the rows and totals are written, keep() stores
 * each Fresh month's lists and reranks each FromKept month; Later months are not written here.
 */
#include "store/MonthRanker.h"

#include "store/SqliteStatement.h"
#include "store/StatsDb.h"

#include <unordered_map>

namespace {

// Past this many rows of a month changed, reading the month's rows once is cheaper than
// looking each of them up.
constexpr size_t kMostTouched = 50000;

}  // namespace

// Turns each streamed entry into (address number, value) by indexing numbers with its place, so
// every place offered must be below numbers.size(); the order is the one top.take() returns.
MonthTopTable::Ranked MonthRanker::take(StreamedTop& top, const std::vector<int64_t>& numbers) {
    MonthTopTable::Ranked ranked;
    for (const Entry& e : top.take())
        ranked.push_back({numbers[static_cast<size_t>(e.place)], e.value});
    return ranked;
}

// Takes SQLite's last message as the reason, or a fixed one when there is no handle, and always
// returns false so callers can write return fail(error).
bool MonthRanker::fail(QString* error) const {
    *error = m_db.describe(QStringLiteral("Cannot rank the months of"),
                           m_db.handle() ? QString::fromUtf8(sqlite3_errmsg(m_db.handle()))
                                         : QStringLiteral("the database is not open"));
    return false;
}

// NoMonth means the month had no totals before the run, so the run's counts are the whole month
// (Fresh); Hold means the kept lists match the totals (FromKept); Behind leaves the month for
// later.
bool MonthRanker::wayOf(int month, Way* way, QString* error) const {
    MonthTopTable::Lists lists = MonthTopTable::Lists::Behind;
    if (!MonthTopTable(m_db).listsOf(month, &lists, error))
        return false;
    *way = lists == MonthTopTable::Lists::NoMonth ? Way::Fresh
           : lists == MonthTopTable::Lists::Hold  ? Way::FromKept
                                                  : Way::Later;
    return true;
}

bool MonthRanker::see(int month, int64_t place, int64_t number, int64_t in, int64_t out,
                      QString* error) {
    // try_emplace creates the month with way Later only on its first row, and only then is wayOf
    // asked, so the lookup runs once per month.
    auto [it, isNew] = m_months.try_emplace(month);
    Month& m = it->second;
    if (isNew && !wayOf(month, &m.way, error))
        return false;
    if (m.way == Way::Fresh) {
        // Places come in order, each once a month; a place met again would be ranked as two
        // addresses, so such a month is left to be ranked from its rows.
        if (!isNew && place <= m.lastPlace) {
            m.way = Way::Later;
            m.received.take();
            m.sent.take();
            return true;
        }
        m.lastPlace = place;
        // Only counts above 0 are offered, so an address with no received messages never enters
        // the received list.
        if (in > 0)
            m.received.offer({in, place});
        if (out > 0)
            m.sent.offer({out, place});
    } else if (m.way == Way::FromKept) {
        // Numbers are not de-duplicated, so an address met twice counts twice toward kMostTouched.
        m.touched.push_back(number);
        if (m.touched.size() > kMostTouched) {
            m.way = Way::Later;
            // Assigning an empty vector releases the collected numbers, which a Later month no
            // longer needs.
            m.touched = {};
        }
    }
    return true;
}

// Months still Later are skipped, and MonthTopTable::rankChangedMonths later finds them by their
// basis.
bool MonthRanker::keep(const std::vector<int64_t>& numbers, QString* error) {
    MonthTopTable lists(m_db);
    for (auto& [month, m] : m_months) {
        if (m.way == Way::Fresh &&
            !lists.keep(month, take(m.received, numbers), take(m.sent, numbers), error))
            return false;
        if (m.way == Way::FromKept && !rankFromKept(month, m.touched, error))
            return false;
    }
    return true;
}

// Builds each candidate's counts from the month's MonthTop rows, lets the touched addresses'
// UsageMonth rows overwrite them, and hands every positive count to rankAndKeep, which rewrites
// the lists and the basis.
bool MonthRanker::rankFromKept(int month, const std::vector<int64_t>& touched,
                               QString* error) const {
    // Each candidate's counts now: the kept lists' own, then the changed rows' as written.
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> now;
    Statement kept = PrepareStatement(
        m_db.handle(), "SELECT Kind, AddressNo, Messages FROM MonthTop WHERE Month = ?1");
    Statement row = PrepareStatement(
        m_db.handle(),
        "SELECT InCount, OutCount FROM UsageMonth WHERE Month = ?1 AND AddressNo = ?2");
    if (!kept || !row)
        return fail(error);
    sqlite3_bind_int(kept.get(), 1, month);
    int step;
    while ((step = sqlite3_step(kept.get())) == SQLITE_ROW) {
        // Kind 0 fills the received count and any other Kind fills the sent count. An address
        // found in only one list keeps 0 for the other kind, so it does not enter that list.
        auto& counts = now[sqlite3_column_int64(kept.get(), 1)];
        (sqlite3_column_int(kept.get(), 0) == 0 ? counts.first : counts.second) =
            sqlite3_column_int64(kept.get(), 2);
    }
    if (step != SQLITE_DONE)
        return fail(error);
    sqlite3_bind_int(row.get(), 1, month);
    for (const int64_t no : touched) {
        sqlite3_bind_int64(row.get(), 2, no);
        step = sqlite3_step(row.get());
        // SQLITE_DONE means the address has no row this month; it keeps any counts the kept lists
        // gave it.
        if (step == SQLITE_ROW)
            now[no] = {sqlite3_column_int64(row.get(), 0), sqlite3_column_int64(row.get(), 1)};
        // Reset comes before the error check so the statement can be stepped again; the month
        // bound once stays bound across resets.
        sqlite3_reset(row.get());
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return fail(error);
    }
    AddressValues received, sent;
    for (const auto& [no, counts] : now) {
        if (counts.first > 0)
            received.push_back({counts.first, no});
        if (counts.second > 0)
            sent.push_back({counts.second, no});
    }
    return MonthTopTable(m_db).rankAndKeep(month, std::move(received), std::move(sent), error);
}
