/*
 * Keeps each month's Top lists in MonthTop and the totals they were ranked from in MonthTopBasis.
 * listsOf compares that basis with TrafficMonth to tell whether the lists still hold.
 * rankChangedMonths reranks every month whose basis is missing or differs, reading its counts
 * through HistoryTable::visitMonths. rankAndKeep ranks the values with RankAddresses and passes
 * them to keep, which replaces the month's rows and then copies the current totals into the basis.
 * read serves a list only when listsOf says it holds.
 */
#include "store/MonthTopTable.h"

#include "store/HistoryTable.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"

namespace {

// These are the Kind column's values and also the indexes of the two-element arrays in
// rankAndKeep.
constexpr int kReceived = 0;
constexpr int kSent = 1;
// The file version that brought the lists.
constexpr int kFirstVersion = 4;

}  // namespace

bool MonthTopTable::fail(const char* what, QString* error) const {
    sqlite3* handle = m_db.handle();
    *error = m_db.describe(QString::fromLatin1(what),
                           handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                  : QStringLiteral("the database is not open"));
    return false;
}

// The month numbers are gathered and the query reset before any ranking, so no read of
// MonthTopBasis is still stepping while rankMonth rewrites it.
bool MonthTopTable::rankChangedMonths(QString* error, const std::function<bool()>& keepGoing) {
    Statement changed = PrepareStatement(
        m_db.handle(),
        "SELECT t.Month FROM TrafficMonth t LEFT JOIN MonthTopBasis b ON b.Month = t.Month"
        " WHERE b.Month IS NULL OR b.InCount != t.InCount OR b.OutCount != t.OutCount");
    if (!changed)
        return fail("Cannot rank the months of", error);
    std::vector<int> months;
    int step;
    while ((step = sqlite3_step(changed.get())) == SQLITE_ROW)
        months.push_back(sqlite3_column_int(changed.get(), 0));
    if (step != SQLITE_DONE)
        return fail("Cannot rank the months of", error);
    changed.reset();
    for (const int month : months) {
        // keepGoing is asked before each month; returning false leaves error untouched, and the
        // months already ranked stay written in the caller's transaction.
        if ((keepGoing && !keepGoing()) || !rankMonth(month, error))
            return false;
    }
    return true;
}

// Visiting the range month..month yields each address's counts for that one month; only counts
// above 0 become candidates.
bool MonthTopTable::rankMonth(int month, QString* error) {
    const HistoryTable history(m_db);
    AddressValues in;
    AddressValues out;
    if (!history.visitMonths(
            month, month,
            [&in, &out](int64_t no, int64_t countIn, int64_t countOut) {
                if (countIn > 0)
                    in.push_back({countIn, no});
                if (countOut > 0)
                    out.push_back({countOut, no});
            },
            error))
        return false;
    return rankAndKeep(month, std::move(in), std::move(out), error);
}

bool MonthTopTable::rankAndKeep(int month, AddressValues received, AddressValues sent,
                                QString* error) {
    const HistoryTable history(m_db);
    // Both lists are ranked before anything is written, so a failing RankAddresses leaves MonthTop
    // as it was.
    std::vector<RankedAddress> lists[2];
    if (!RankAddresses(history, std::move(received), kRows, &lists[kReceived], error) ||
        !RankAddresses(history, std::move(sent), kRows, &lists[kSent], error))
        return false;
    Ranked kept[2];
    for (const int kind : {kReceived, kSent}) {
        for (const RankedAddress& row : lists[kind])
            kept[kind].push_back({row.addressNo, row.value});
    }
    return keep(month, kept[kReceived], kept[kSent], error);
}

// Maps the month to one of three states from a single comparison of its basis with its totals.
bool MonthTopTable::listsOf(int month, Lists* lists, QString* error) const {
    Statement q = PrepareStatement(
        m_db.handle(),
        "SELECT b.InCount = t.InCount AND b.OutCount = t.OutCount FROM TrafficMonth t"
        " LEFT JOIN MonthTopBasis b ON b.Month = t.Month WHERE t.Month = ?1");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    sqlite3_bind_int(q.get(), 1, month);
    // No TrafficMonth row gives SQLITE_DONE, so the month is NoMonth. Without a basis row, the
    // comparison is NULL and sqlite3_column_int reads it as 0, so the month is Behind. Example:
    // basis (10, 4) with totals (12, 4) gives 0, which is also Behind.
    const int step = sqlite3_step(q.get());
    if (step == SQLITE_DONE)
        *lists = Lists::NoMonth;
    else if (step == SQLITE_ROW)
        *lists = sqlite3_column_int(q.get(), 0) == 1 ? Lists::Hold : Lists::Behind;
    else
        return fail("Cannot read the monthly history of", error);
    return true;
}

// Deletes the month's old rows first so a shorter list leaves no stale ranks. It then inserts
// ranks from 1 per kind and finally copies the month's totals into MonthTopBasis, so the lists
// hold until those totals change. Without a TrafficMonth row the copy inserts nothing.
bool MonthTopTable::keep(int month, const Ranked& received, const Ranked& sent, QString* error) {
    Statement clear = PrepareStatement(m_db.handle(), "DELETE FROM MonthTop WHERE Month = ?1");
    Statement insert = PrepareStatement(m_db.handle(),
                                        "INSERT INTO MonthTop (Month, Kind, Rank, AddressNo, "
                                        "Messages) VALUES (?1, ?2, ?3, ?4, ?5)");
    Statement basis =
        PrepareStatement(m_db.handle(),
                         "INSERT OR REPLACE INTO MonthTopBasis (Month, InCount, OutCount)"
                         " SELECT Month, InCount, OutCount FROM TrafficMonth WHERE Month = ?1");
    if (!clear || !insert || !basis)
        return fail("Cannot rank the months of", error);
    sqlite3_bind_int(clear.get(), 1, month);
    if (sqlite3_step(clear.get()) != SQLITE_DONE)
        return fail("Cannot rank the months of", error);
    for (const int kind : {kReceived, kSent}) {
        int rank = 0;
        for (const auto& [addressNo, messages] : kind == kReceived ? received : sent) {
            sqlite3_bind_int(insert.get(), 1, month);
            sqlite3_bind_int(insert.get(), 2, kind);
            sqlite3_bind_int(insert.get(), 3, ++rank);
            sqlite3_bind_int64(insert.get(), 4, addressNo);
            sqlite3_bind_int64(insert.get(), 5, messages);
            const int step = sqlite3_step(insert.get());
            // Reset runs before the check so the statement can be reused; all five values are
            // bound again for each row.
            sqlite3_reset(insert.get());
            if (step != SQLITE_DONE)
                return fail("Cannot rank the months of", error);
        }
    }
    sqlite3_bind_int(basis.get(), 1, month);
    // fail always returns false, so this yields true only when the basis write finished.
    return sqlite3_step(basis.get()) == SQLITE_DONE || fail("Cannot rank the months of", error);
}

// Returns true with *kept false in three cases: a limit outside 0..kRows, a schema older than the
// lists (including an unreadable version, -1), or lists that do not hold. A limit of 0 yields no
// rows but *kept true.
bool MonthTopTable::read(int month, bool received, int limit, std::vector<TopRow>* rows, bool* kept,
                         QString* error) const {
    rows->clear();
    *kept = false;
    // An older file opened read-only has no lists yet; its months are ranked from their rows.
    if (limit < 0 || limit > kRows || Schema::version(m_db.handle()) < kFirstVersion)
        return true;
    Lists lists = Lists::Behind;
    if (!listsOf(month, &lists, error))
        return false;
    if (lists != Lists::Hold)
        return true;
    Statement list =
        PrepareStatement(m_db.handle(),
                         "SELECT h.ID, m.Messages FROM MonthTop m JOIN HistoryAddress h"
                         " ON h.AddressNo = m.AddressNo WHERE m.Month = ?1 AND m.Kind = ?2"
                         " ORDER BY m.Rank LIMIT ?3");
    if (!list)
        return fail("Cannot read the monthly history of", error);
    sqlite3_bind_int(list.get(), 1, month);
    sqlite3_bind_int(list.get(), 2, received ? kReceived : kSent);
    sqlite3_bind_int(list.get(), 3, limit);
    int row;
    while ((row = sqlite3_step(list.get())) == SQLITE_ROW)
        rows->push_back(
            {ColumnText(list.get(), 0), static_cast<double>(sqlite3_column_int64(list.get(), 1))});
    if (row != SQLITE_DONE)
        return fail("Cannot read the monthly history of", error);
    *kept = true;
    return true;
}
