#include "store/UsageScan.h"

#include <sqlite3.h>

bool ScanUsage(const StatsDb& db, UsageField field, const UsageVisit& f, QString* error) {
    // One of four fixed names, never outside text.
    const QByteArray name = StatsDb::fieldName(field).toLatin1();
    const QByteArray sql = "SELECT ID, " + name + " FROM Usage WHERE " + name + " > 0";
    sqlite3_stmt* q = nullptr;
    int step = SQLITE_ERROR;
    if (db.handle() &&
        sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &q, nullptr) == SQLITE_OK) {
        while ((step = sqlite3_step(q)) == SQLITE_ROW) {
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            f(std::string_view(id ? id : "", static_cast<size_t>(sqlite3_column_bytes(q, 0))),
              sqlite3_column_int64(q, 1));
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
