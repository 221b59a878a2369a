#include "store/UsageScan.h"

#include "store/StatsDb.h"

#include <sqlite3.h>

bool ScanUsage(const StatsDb& db, const UsageVisit& f, QString* error) {
    sqlite3_stmt* q = nullptr;
    int step = SQLITE_ERROR;
    if (db.handle() &&
        sqlite3_prepare_v2(db.handle(), "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage",
                           -1, &q, nullptr) == SQLITE_OK) {
        while ((step = sqlite3_step(q)) == SQLITE_ROW) {
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            // A count the grid stored as a real is taken as its whole part.
            const UsageCounts counts{sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2),
                                     sqlite3_column_int64(q, 3), sqlite3_column_int64(q, 4)};
            f(std::string_view(id ? id : "", static_cast<size_t>(sqlite3_column_bytes(q, 0))),
              counts);
        }
    }
    sqlite3_finalize(q);
    if (step == SQLITE_DONE)
        return true;
    *error = db.describe(QStringLiteral("Cannot read table Usage of"),
                         db.handle() ? QString::fromUtf8(sqlite3_errmsg(db.handle()))
                                     : QStringLiteral("the database is not open"));
    return false;
}
