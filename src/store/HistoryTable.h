#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class StatsDb;

// One calendar month of an address, a domain or the whole traffic.
struct MonthTotals {
    int month = 0;  // year * 100 + month
    int64_t in = 0;
    int64_t out = 0;
};

// Reading and wiping the kept history (HistoryAddress, UsageMonth, TrafficMonth). The reads go
// straight through SQLite: a month of a large provider holds a million rows.
class HistoryTable {
public:
    explicit HistoryTable(const StatsDb& db) : m_db(db) {}

    // f(addressNo, in, out) for every address row of the months from..to (both included), one
    // call per row, a month at a time.
    using RowVisit = std::function<void(int64_t addressNo, int64_t in, int64_t out)>;
    bool visitMonths(int from, int to, const RowVisit& f, QString* error) const;
    // f(addressNo, id) for every address the history knows, in the order they were first met.
    using AddressVisit = std::function<void(int64_t addressNo, std::string_view id)>;
    bool visitAddresses(const AddressVisit& f, QString* error) const;
    // The given addresses and their IDs in the index's order (ASCII letter case folded).
    bool idsInOrder(const std::vector<int64_t>& addressNos, std::vector<int64_t>* ordered,
                    std::vector<QString>* ids, QString* error) const;
    // The ID and the folded key of one address.
    bool idOf(int64_t addressNo, QString* id, std::string* key, QString* error) const;
    // The months of one address (matched by its folded key), oldest first.
    bool monthsOfAddress(const std::string& idKey, std::vector<MonthTotals>* months,
                         QString* error) const;
    // The months of all the addresses of one domain (folded), added up, oldest first.
    bool monthsOfDomain(const std::string& domainKey, std::vector<MonthTotals>* months,
                        QString* error) const;
    // The months' totals from..to, oldest first; months without counts are left out.
    bool trafficMonths(int from, int to, std::vector<MonthTotals>* months, QString* error) const;
    // The first and last month kept; both 0 when none is.
    bool monthSpan(int* first, int* last, QString* error) const;

    // Forgets every month (Restart).
    bool removeAll(QString* error);

private:
    // Whether the file has the history's tables yet: an older file opened read-only or while
    // another program writes is read as it stands, and its history is still empty.
    bool kept() const;
    // The months in which any of the addresses has counts, added up, oldest first.
    bool addMonthsOf(std::vector<int64_t> numbers, std::vector<MonthTotals>* months,
                     QString* error) const;
    bool fail(const char* what, QString* error) const;

    const StatsDb& m_db;
};
