#include "store/UsageScan.h"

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
    return a.value != b.value ? a.value > b.value : a.key < b.key;
}

// One list being made: with a limit, the best rows so far in a heap whose front is the last
// of them.
class TopList {
public:
    explicit TopList(int limit) : m_limit(limit) {}

    // Whether a row of this value may still make the list.
    bool wants(double value) const {
        return m_limit < 0 || m_kept.size() < size_t(m_limit) || value >= m_kept.front().value;
    }

    void offer(double value, std::string_view id) {
        const bool full = m_limit > 0 && m_kept.size() == size_t(m_limit);
        Candidate c{value, FoldedIdKey(id), std::string(id)};
        if (full) {
            if (!before(c, m_kept.front()))
                return;
            std::pop_heap(m_kept.begin(), m_kept.end(), before);
            m_kept.back() = std::move(c);
        } else {
            m_kept.push_back(std::move(c));
        }
        if (m_limit > 0)
            std::push_heap(m_kept.begin(), m_kept.end(), before);
    }

    std::vector<TopRow> take() {
        std::sort(m_kept.begin(), m_kept.end(), before);
        std::vector<TopRow> list;
        list.reserve(m_kept.size());
        for (const Candidate& c : m_kept)
            list.push_back(
                {QString::fromUtf8(c.id.data(), static_cast<qsizetype>(c.id.size())), c.value});
        m_kept.clear();
        return list;
    }

private:
    int m_limit;
    std::vector<Candidate> m_kept;
};

}  // namespace

bool ScanUsage(const StatsDb& db, const std::vector<UsageField>& fields, int topLimit,
               std::vector<std::vector<TopRow>>* tops, const UsageVisit& visit, QString* error) {
    // The names are the four fixed field names, never outside text.
    QByteArray sql = "SELECT ID";
    for (const UsageField field : fields)
        sql += ", " + StatsDb::fieldName(field).toLatin1();
    sql += " FROM Usage";
    Statement q = PrepareStatement(db.handle(), sql.constData());
    std::vector<TopList> made(fields.size(), TopList(topLimit));
    std::vector<int64_t> values(fields.size());
    int step = SQLITE_ERROR;
    while (q && (step = sqlite3_step(q.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = q.get();
        const auto id = [row] {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)),
                                    size_t(sqlite3_column_bytes(row, 0)));
        };
        for (size_t i = 0; i < made.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const int type = sqlite3_column_type(row, column);
            const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
            values[i] = number ? sqlite3_column_int64(row, column) : 0;
            if (topLimit != 0 && number) {
                const double value = sqlite3_column_double(row, column);
                if (value > 0 && made[i].wants(value))
                    made[i].offer(value, id());
            }
        }
        if (visit)
            visit(id(), values.data());
    }
    if (step != SQLITE_DONE) {
        *error = db.describe(QStringLiteral("Cannot read table Usage of"),
                             db.handle() ? QString::fromUtf8(sqlite3_errmsg(db.handle()))
                                         : QStringLiteral("the database is not open"));
        return false;
    }
    if (tops) {
        tops->clear();
        for (TopList& list : made)
            tops->push_back(list.take());
    }
    return true;
}
