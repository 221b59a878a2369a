#pragma once

#include "store/StatsDb.h"

#include <QString>
#include <QStringList>

#include <memory>

// Small helpers for tests that work on a real statistics database in a temporary folder.
namespace TestDb {

// Makes a prepared database at path; fails the test on error.
void create(const QString& path);
std::unique_ptr<StatsDb> open(const QString& path);
void setTraffic(const QString& path, int rowNo, double in, double out, const QString& lastUpd);
void addUser(const QString& path, const QString& id, double totalIn, double totalOut, double lastIn,
             double lastOut);
// Adds the counts through the store's own write, in one transaction; fails the test on error.
void addUsage(const QString& path, const std::vector<UsageIncrement>& increments);
std::vector<TrafficRow> traffic(const QString& path);
std::vector<UsageRow> usage(const QString& path);
// The kept history: "month ID in out" per address month (month as 202603), then "month M in
// out" per month's totals; only those of month unless it is 0.
QStringList history(const QString& path, int month = 0);
QByteArray fileBytes(const QString& path);

}  // namespace TestDb
