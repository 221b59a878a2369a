/*
 * Empties every counting table inside one WriteTransaction. Each step runs only when the one
 * before it succeeded, and commit comes last, so any failure returns false before commit.
 */
#include "store/CountsReset.h"

#include "store/HistoryTable.h"
#include "store/LogProgressTable.h"
#include "store/StatsDb.h"
#include "store/TrafficTable.h"
#include "store/UsageTable.h"
#include "store/WriteTransaction.h"

bool ResetAllCounts(StatsDb& db, const QDateTime& now, QString* error) {
    WriteTransaction transaction(db);
    return transaction.begin(error) && UsageTable(db).removeAll(error) &&
           TrafficTable(db).clear(now, error) && LogProgressTable(db).removeAll(error) &&
           HistoryTable(db).removeAll(error) && transaction.commit(error);
}
