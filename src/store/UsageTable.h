#pragma once

#include "store/StatsDb.h"

#include <vector>

// Table Usage: one row per mail address, matched without regard to letter case. The many rows of
// a processing run go through UsageWriter, which talks to SQLite directly.
class UsageTable {
public:
    explicit UsageTable(StatsDb& db) : m_db(db) {}

    // Adds each increment to the row with that ID, adding the row when there is none.
    // *added (when given) learns how many of the addresses were new to the table.
    bool add(const std::vector<UsageIncrement>& increments, QString* error,
             qint64* added = nullptr);
    bool readAll(std::vector<UsageRow>* rows, QString* error) const;
    // The rows whose field is above zero, highest first, ties by ID; at most limit rows.
    bool top(UsageField field, int limit, std::vector<TopRow>* rows, QString* error) const;
    bool clearLatestCounters(QString* error);
    bool removeAll(QString* error);

private:
    StatsDb& m_db;
};
