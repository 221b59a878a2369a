#pragma once

#include "store/StatsDb.h"

#include <vector>

// Table Traffic: twelve month rows and the totals row, by RowNo.
class TrafficTable {
public:
    explicit TrafficTable(StatsDb& db) : m_db(db) {}

    // Every row as stored, by RowNo; a damaged table is read as it is (see ArrangeTrafficRows).
    bool read(std::vector<TrafficRow>* rows, QString* error) const;
    // The rows 1 to 13 in order, or a message saying that the table does not hold them: what a
    // command that writes the month rows needs.
    bool readWhole(std::vector<TrafficRow>* rows, QString* error) const;
    bool write(const TrafficRow& row, QString* error);
    // Zero counts in every row, stamped with now.
    bool clear(const QDateTime& now, QString* error);

private:
    StatsDb& m_db;
};
