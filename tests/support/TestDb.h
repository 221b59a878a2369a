#pragma once

#include "store/StatsDb.h"

#include <QString>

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
QByteArray fileBytes(const QString& path);

}  // namespace TestDb
