/*
 * Gives each Traffic row its standard name and places the rows that were read into a fixed array
 * by RowNo. Every slot starts out with its number and name, so any slot the table lacks keeps zero
 * counts.
 */
#include "store/TrafficRows.h"

QString TrafficRowName(int rowNo) {
    static const char* const kNames[] = {"January",  "February", "March",  "April",     "May",
                                         "June",     "July",     "August", "September", "October",
                                         "November", "December", "Total"};
    if (rowNo < 1 || rowNo > StatsDb::kTrafficRows)
        return {};
    return QString::fromLatin1(kNames[rowNo - 1]);
}

TrafficByRowNo ArrangeTrafficRows(const std::vector<TrafficRow>& rows) {
    TrafficByRowNo arranged;
    // Marks each slot already filled; index 0 stays unused, like the array it guards.
    std::array<bool, StatsDb::kTrafficRows + 1> found{};
    for (int n = 1; n <= StatsDb::kTrafficRows; ++n) {
        arranged[n].rowNo = n;
        arranged[n].monthName = TrafficRowName(n);
    }
    for (const TrafficRow& row : rows) {
        // Out-of-range numbers, including the 0 given to a RowNo that is not a whole number, are
        // skipped, and so is every later duplicate.
        if (row.rowNo < 1 || row.rowNo > StatsDb::kTrafficRows || found[row.rowNo])
            continue;
        found[row.rowNo] = true;
        arranged[row.rowNo] = row;
    }
    return arranged;
}
