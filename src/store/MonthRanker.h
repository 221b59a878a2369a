#pragma once

#include "store/BestOf.h"
#include "store/MonthTopTable.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class StatsDb;

// Ranks the months a run writes from what the run has at hand, so that few months need their
// rows read back:
// - a month the history had no totals of holds only the run's counts: its lists are made as
//   the counts go by, ties by place (the addresses are queued in the index's order, so a lower
//   place is a lower folded key, as every list orders its ties);
// - a month whose kept lists held before the run is ranked again from those lists and the rows
//   the run changed: counts only grow, so an address in neither stays out of the lists;
// - any other month, or one of whose rows the run changed very many, is left to
//   MonthTopTable::rankChangedMonths.
class MonthRanker {
public:
    explicit MonthRanker(const StatsDb& db) : m_db(db) {}

    // One row the run adds to, before the months' totals are written.
    bool see(int month, int64_t place, int64_t number, int64_t in, int64_t out, QString* error);
    // Keeps the lists of the months it could rank, once their rows and totals are written;
    // numbers gives each place its address number.
    bool keep(const std::vector<int64_t>& numbers, QString* error);

private:
    enum class Way { Fresh, FromKept, Later };
    // One value of an address in a month, ranked as it streams by, ties by place.
    struct Entry {
        int64_t value;
        int64_t place;
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.value != b.value ? a.value > b.value : a.place < b.place;
    }
    using StreamedTop = BestOf<Entry, bool (*)(const Entry&, const Entry&)>;
    struct Month {
        Way way = Way::Later;
        StreamedTop received{MonthTopTable::kRows, before};  // Fresh
        StreamedTop sent{MonthTopTable::kRows, before};
        int64_t lastPlace = -1;        // Fresh: the place last offered
        std::vector<int64_t> touched;  // FromKept: the address numbers the run adds to
    };
    bool wayOf(int month, Way* way, QString* error) const;
    static MonthTopTable::Ranked take(StreamedTop& top, const std::vector<int64_t>& numbers);
    bool rankFromKept(int month, const std::vector<int64_t>& touched, QString* error) const;
    bool fail(QString* error) const;

    const StatsDb& m_db;
    std::map<int, Month> m_months;
};
