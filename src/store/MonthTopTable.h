#pragma once

#include "store/HistoryRanking.h"
#include "store/StatsDb.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Each kept month's Top-100 receivers and senders, ranked by the run that last changed the
// month: a page that shows every month would otherwise rank a million rows per month. A month's
// lists hold only while its totals are the ones they were ranked from; a month whose totals
// moved on is ranked again by the next run, and read from its rows until then.
class MonthTopTable {
public:
    static constexpr int kRows = 100;

    explicit MonthTopTable(const StatsDb& db) : m_db(db) {}

    // Ranks every month whose lists are missing or behind its totals, inside the caller's
    // write transaction; false, and no error, when keepGoing says stop between two months.
    bool rankChangedMonths(QString* error, const std::function<bool()>& keepGoing = {});
    // The first limit rows (at most kRows) of the month's list of receivers or senders, and
    // *kept true; *kept false when the month has no lists that hold.
    bool read(int month, bool received, int limit, std::vector<TopRow>* rows, bool* kept,
              QString* error) const;

    // How a month's lists stand: no totals for the month, lists ranked from its totals as they
    // are, or lists missing or behind its totals.
    enum class Lists { NoMonth, Hold, Behind };
    bool listsOf(int month, Lists* lists, QString* error) const;

    // Ranks the month's values (each address once, values above 0) and keeps the lists.
    bool rankAndKeep(int month, AddressValues received, AddressValues sent, QString* error);
    // One list: (AddressNo, messages) in rank order, at most kRows.
    using Ranked = std::vector<std::pair<int64_t, int64_t>>;
    // Keeps the month's lists as ranked from its current totals, in place of any before.
    bool keep(int month, const Ranked& received, const Ranked& sent, QString* error);

private:
    bool rankMonth(int month, QString* error);
    bool fail(const char* what, QString* error) const;

    const StatsDb& m_db;
};
