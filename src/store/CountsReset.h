#pragma once

#include <QDateTime>
#include <QString>

class StatsDb;

// Wipes every count in one transaction: the user rows go, the Traffic rows keep their places
// with zero counts stamped with now, and how far each log was counted is forgotten with them,
// so that a later incremental run counts the logs again from their start; the monthly history
// goes too.
bool ResetAllCounts(StatsDb& db, const QDateTime& now, QString* error);
