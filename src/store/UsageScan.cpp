/*
 * Reads table Usage in one pass with the raw SQLite API through the database's handle. The
 * statement selects ID and then the asked fields in order, so field i is column i+1. Each row may
 * be offered to one bounded list per field, ranked by before(), and is then passed to visit if one
 * is given. At the end the lists are moved into tops, one per field in the order of fields.
 */
#include "store/UsageScan.h"

#include "store/BestOf.h"
#include "store/IdKey.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <string>

namespace {

struct Candidate {
    double value = 0;
    std::string key;  // the ID folded, which orders the ties
    std::string id;
};

// a before b in a list.
bool before(const Candidate& a, const Candidate& b) {
    // Higher value first; on equal values the folded key decides, in ascending byte order.
    return a.value != b.value ? a.value > b.value : a.key < b.key;
}

using TopList = BestOf<Candidate, bool (*)(const Candidate&, const Candidate&)>;

// Whether a row of this value can still make the list: only then is its ID read and folded.
bool wants(const TopList& list, double value) {
    // A row whose value is below that of list.last() is skipped once the list is full; >= lets an
    // equal value still compete on its key.
    return !list.full() || value >= list.last().value;
}

}  // namespace

bool ScanUsage(const StatsDb& db, const std::vector<UsageField>& fields, int topLimit,
               std::vector<std::vector<TopRow>>* tops, const UsageVisit& visit, QString* error) {
    // The names are the four fixed field names, never outside text.
    QByteArray sql = "SELECT ID";
    for (const UsageField field : fields)
        sql += ", " + StatsDb::fieldName(field).toLatin1();
    sql += " FROM Usage";
    Statement q = PrepareStatement(db.handle(), sql.constData());
    // One list per field, each holding at most topLimit candidates ordered by before.
    std::vector<TopList> made(fields.size(), TopList(topLimit, before));
    std::vector<int64_t> values(fields.size());
    // Starts as an error, so a statement that failed to prepare (q false) skips the loop and is
    // reported below.
    int step = SQLITE_ERROR;
    while (q && (step = sqlite3_step(q.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = q.get();
        // The ID is read only when a list wants it or visit runs, not for every field.
        const auto id = [row] {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)),
                                    size_t(sqlite3_column_bytes(row, 0)));
        };
        for (size_t i = 0; i < made.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const int type = sqlite3_column_type(row, column);
            const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
            // NULL or text reads as 0; a real goes through sqlite3_column_int64, which truncates
            // it, so 12.9 becomes 12.
            values[i] = number ? sqlite3_column_int64(row, column) : 0;
            if (topLimit != 0 && number) {
                // Ranking uses the full double value, not the truncated one passed to visit.
                const double value = sqlite3_column_double(row, column);
                if (value > 0 && wants(made[i], value)) {
                    const std::string_view text = id();
                    made[i].offer({value, FoldedIdKey(text), std::string(text)});
                }
            }
        }
        if (visit)
            visit(id(), values.data());
    }
    // Any result other than SQLITE_DONE, a failed prepare included, is reported; tops is then left
    // as it was.
    if (step != SQLITE_DONE) {
        *error = db.describe(QStringLiteral("Cannot read table Usage of"),
                             db.handle() ? QString::fromUtf8(sqlite3_errmsg(db.handle()))
                                         : QStringLiteral("the database is not open"));
        return false;
    }
    // tops is optional; when given, it is replaced by one list per field.
    if (tops) {
        tops->clear();
        for (TopList& list : made) {
            tops->emplace_back();
            for (const Candidate& c : list.take())
                tops->back().push_back(
                    {QString::fromUtf8(c.id.data(), static_cast<qsizetype>(c.id.size())), c.value});
        }
    }
    return true;
}
