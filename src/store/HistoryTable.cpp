/*
 * Reads the kept monthly history through SQLite and can wipe it: address rows in HistoryAddress,
 * per-address month counts in UsageMonth and per-month totals in TrafficMonth. Every reader first
 * checks kept(), so a file whose schema predates the history gives empty results and success
 * instead of an error. Each method prepares its own statement, binds folded keys as blobs, and
 * turns any SQLite failure into a message through fail(). monthsOfAddress and monthsOfDomain turn
 * keys into address numbers. addMonthsOf then sums those addresses' rows for each month listed in
 * TrafficMonth, either by direct lookups or by scanning each month through visitMonths.
 */
#include "store/HistoryTable.h"

#include "store/Schema.h"
#include "store/SqliteStatement.h"
#include "store/StatsDb.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// The file version that brought the history's tables.
constexpr int kFirstVersion = 3;

// Binds the key as a blob, and an empty key as a zero-length blob rather than NULL, so an =
// comparison on IdKey can still match it. SQLITE_TRANSIENT makes SQLite copy the bytes, so a
// temporary such as '@' + domainKey may die right after the call.
void bindKey(sqlite3_stmt* stmt, int index, const std::string& key) {
    sqlite3_bind_blob64(stmt, index, key.empty() ? "" : key.data(), key.size(), SQLITE_TRANSIENT);
}

// Runs a query of (Month, in, out) rows.
bool readMonths(sqlite3_stmt* stmt, std::vector<MonthTotals>* months) {
    // Clears first, so the result holds only this query's rows. Only SQLITE_DONE at the end counts
    // as success.
    months->clear();
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        months->push_back({sqlite3_column_int(stmt, 0), sqlite3_column_int64(stmt, 1),
                           sqlite3_column_int64(stmt, 2)});
    }
    return step == SQLITE_DONE;
}

}  // namespace

// Always returns false, so callers can end with return ok || fail(...). The reason is SQLite's
// last message on the connection, or a fixed text when no handle is open.
bool HistoryTable::fail(const char* what, QString* error) const {
    sqlite3* handle = m_db.handle();
    *error = m_db.describe(QString::fromLatin1(what),
                           handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                  : QStringLiteral("the database is not open"));
    return false;
}

bool HistoryTable::kept() const {
    // A version that cannot be read (the file busy) is no sign of an older file: the query
    // that follows says what stands in the way.
    const int version = Schema::version(m_db.handle());
    // With kFirstVersion 3, version 3 or later counts as kept, and so does an unreadable
    // (negative) version. Version 2 does not, and every reader then returns success with empty
    // results.
    return version < 0 || version >= kFirstVersion;
}

// Returns true without calling f when the history tables are absent. Rows come in whatever order
// SQLite returns them, and f runs while the statement is still stepping.
bool HistoryTable::visitMonths(int from, int to, const RowVisit& f, QString* error) const {
    if (!kept())
        return true;
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT AddressNo, InCount, OutCount FROM UsageMonth"
                                   " WHERE Month BETWEEN ?1 AND ?2");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    sqlite3_bind_int(q.get(), 1, from);
    sqlite3_bind_int(q.get(), 2, to);
    int step;
    while ((step = sqlite3_step(q.get())) == SQLITE_ROW) {
        f(sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1),
          sqlite3_column_int64(q.get(), 2));
    }
    return step == SQLITE_DONE || fail("Cannot read the monthly history of", error);
}

bool HistoryTable::visitAddresses(const AddressVisit& f, QString* error) const {
    if (!kept())
        return true;
    Statement q = PrepareStatement(m_db.handle(), "SELECT AddressNo, ID FROM HistoryAddress");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    int step;
    while ((step = sqlite3_step(q.get())) == SQLITE_ROW) {
        // A NULL ID comes back as a null pointer and is read as an empty view. The view points
        // into SQLite's buffer and is valid only during the call to f.
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
        f(sqlite3_column_int64(q.get(), 0),
          std::string_view(id ? id : "", static_cast<size_t>(sqlite3_column_bytes(q.get(), 1))));
    }
    return step == SQLITE_DONE || fail("Cannot read the monthly history of", error);
}

// Looks up each number with the same statement and returns the found ones sorted by folded key.
// Numbers without a row are dropped, so ordered and ids can be shorter than addressNos but always
// have the same length as each other.
bool HistoryTable::idsInOrder(const std::vector<int64_t>& addressNos, std::vector<int64_t>* ordered,
                              std::vector<QString>* ids, QString* error) const {
    ordered->clear();
    ids->clear();
    if (!kept())
        return true;
    const ReadTogether together(m_db.handle());
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT IdKey, ID FROM HistoryAddress WHERE AddressNo = ?1");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    struct Found {
        std::string key;
        int64_t addressNo;
        QString id;
    };
    std::vector<Found> found;
    found.reserve(addressNos.size());
    for (const int64_t no : addressNos) {
        sqlite3_bind_int64(q.get(), 1, no);
        const int step = sqlite3_step(q.get());
        if (step == SQLITE_ROW) {
            // The key is copied out before the reset, because the blob pointer is only valid until
            // the statement is stepped or reset.
            const auto* key = static_cast<const char*>(sqlite3_column_blob(q.get(), 0));
            found.push_back({std::string(key ? key : "", sqlite3_column_bytes(q.get(), 0)), no,
                             ColumnText(q.get(), 1)});
        }
        // The statement must be reset before the next number can be bound. The step result was
        // saved first, so the error check below still sees it.
        sqlite3_reset(q.get());
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return fail("Cannot read the monthly history of", error);
    }
    // std::string compares its bytes as unsigned char, the same order SQLite's BINARY comparison
    // gives the IdKey blobs, so the order matches the index.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.key < b.key; });
    for (Found& f : found) {
        ordered->push_back(f.addressNo);
        ids->push_back(std::move(f.id));
    }
    return true;
}

// When the number has no row, id and key keep whatever they held and the call still returns true.
bool HistoryTable::idOf(int64_t addressNo, QString* id, std::string* key, QString* error) const {
    if (!kept())
        return true;
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT IdKey, ID FROM HistoryAddress WHERE AddressNo = ?1");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    sqlite3_bind_int64(q.get(), 1, addressNo);
    const int step = sqlite3_step(q.get());
    if (step == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(q.get(), 0));
        key->assign(bytes ? bytes : "", sqlite3_column_bytes(q.get(), 0));
        *id = ColumnText(q.get(), 1);
    }
    return step == SQLITE_ROW || step == SQLITE_DONE ||
           fail("Cannot read the monthly history of", error);
}

// IdKey is the conflict target of the writer's upsert, so it is unique and matches at most one
// row; one step is enough, and no row gives an empty list.
bool HistoryTable::monthsOfAddress(const std::string& idKey, std::vector<MonthTotals>* months,
                                   QString* error) const {
    months->clear();
    if (!kept())
        return true;
    Statement q =
        PrepareStatement(m_db.handle(), "SELECT AddressNo FROM HistoryAddress WHERE IdKey = ?1");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    bindKey(q.get(), 1, idKey);
    const int step = sqlite3_step(q.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return fail("Cannot read the monthly history of", error);
    std::vector<int64_t> numbers;
    if (step == SQLITE_ROW)
        numbers.push_back(sqlite3_column_int64(q.get(), 0));
    return addMonthsOf(numbers, months, error);
}

bool HistoryTable::monthsOfDomain(const std::string& domainKey, std::vector<MonthTotals>* months,
                                  QString* error) const {
    months->clear();
    // A domain has no "@", so an address ending in "@" and the domain has it behind its last
    // "@", its local part empty or not; an address without "@" is its own domain.
    if (domainKey.find('@') != std::string::npos || !kept())
        return true;
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT AddressNo FROM HistoryAddress"
                                   " WHERE IdKey = ?1 OR (length(IdKey) >= length(?2)"
                                   " AND substr(IdKey, -length(?2)) = ?2)");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    bindKey(q.get(), 1, domainKey);
    bindKey(q.get(), 2, '@' + domainKey);
    std::vector<int64_t> numbers;
    int step;
    while ((step = sqlite3_step(q.get())) == SQLITE_ROW)
        numbers.push_back(sqlite3_column_int64(q.get(), 0));
    return (step == SQLITE_DONE || fail("Cannot read the monthly history of", error)) &&
           addMonthsOf(numbers, months, error);
}

// A month is added to the result only when at least one of the addresses has a row in it. The
// months come from TrafficMonth in ascending order, so the result is oldest first.
bool HistoryTable::addMonthsOf(std::vector<int64_t> numbers, std::vector<MonthTotals>* months,
                               QString* error) const {
    const ReadTogether together(m_db.handle());
    months->clear();
    if (numbers.empty())
        return true;
    // Sorted so the scan below can test membership with binary_search.
    std::sort(numbers.begin(), numbers.end());
    std::vector<MonthTotals> kept;
    Statement last = PrepareStatement(m_db.handle(), "SELECT max(AddressNo) FROM HistoryAddress");
    // The range 0..999912 takes in every year*100+month up to December of year 9999, so every kept
    // month is listed.
    if (!last || sqlite3_step(last.get()) != SQLITE_ROW || !trafficMonths(0, 999912, &kept, error))
        return fail("Cannot read the monthly history of", error);
    // The month rows are keyed by month first. A few addresses are looked up in each month; the
    // addresses of a large domain cost less by reading each month's rows once.
    const bool lookUp = numbers.size() * 10 < uint64_t(sqlite3_column_int64(last.get(), 0));
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT InCount, OutCount FROM UsageMonth"
                                   " WHERE Month = ?1 AND AddressNo = ?2");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    for (const MonthTotals& month : kept) {
        MonthTotals sum{month.month, 0, 0};
        bool any = false;
        const auto add = [&sum, &any](int64_t in, int64_t out) {
            sum.in += in;
            sum.out += out;
            any = true;
        };
        if (lookUp) {
            sqlite3_bind_int(q.get(), 1, month.month);
            for (const int64_t no : numbers) {
                sqlite3_bind_int64(q.get(), 2, no);
                const int step = sqlite3_step(q.get());
                if (step == SQLITE_ROW)
                    add(sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1));
                sqlite3_reset(q.get());
                if (step != SQLITE_ROW && step != SQLITE_DONE)
                    return fail("Cannot read the monthly history of", error);
            }
        } else if (!visitMonths(
                       month.month, month.month,
                       [&numbers, &add](int64_t no, int64_t in, int64_t out) {
                           if (std::binary_search(numbers.begin(), numbers.end(), no))
                               add(in, out);
                       },
                       error)) {
            return false;
        }
        if (any)
            months->push_back(sum);
    }
    return true;
}

// ORDER BY Month gives oldest first, and addMonthsOf keeps that order in its own result.
bool HistoryTable::trafficMonths(int from, int to, std::vector<MonthTotals>* months,
                                 QString* error) const {
    months->clear();
    if (!kept())
        return true;
    Statement q = PrepareStatement(m_db.handle(),
                                   "SELECT Month, InCount, OutCount FROM TrafficMonth"
                                   " WHERE Month BETWEEN ?1 AND ?2 ORDER BY Month");
    if (!q)
        return fail("Cannot read the monthly history of", error);
    sqlite3_bind_int(q.get(), 1, from);
    sqlite3_bind_int(q.get(), 2, to);
    return readMonths(q.get(), months) || fail("Cannot read the monthly history of", error);
}

// min and max over an empty TrafficMonth still return one row of NULLs. sqlite3_column_int reads
// those as 0, so an empty history gives 0 and 0 with success.
bool HistoryTable::monthSpan(int* first, int* last, QString* error) const {
    *first = *last = 0;
    if (!kept())
        return true;
    Statement q =
        PrepareStatement(m_db.handle(), "SELECT min(Month), max(Month) FROM TrafficMonth");
    if (!q || sqlite3_step(q.get()) != SQLITE_ROW)
        return fail("Cannot read the monthly history of", error);
    *first = sqlite3_column_int(q.get(), 0);
    *last = sqlite3_column_int(q.get(), 1);
    return true;
}

// Runs all five DELETEs in one sqlite3_exec, which stops at the first that fails. Its allocated
// message is freed, and the reason is taken from sqlite3_errmsg instead. With no open handle the
// call fails at once.
bool HistoryTable::removeAll(QString* error) {
    char* message = nullptr;
    if (m_db.handle() && sqlite3_exec(m_db.handle(),
                                      "DELETE FROM UsageMonth; DELETE FROM TrafficMonth;"
                                      " DELETE FROM HistoryAddress; DELETE FROM MonthTop;"
                                      " DELETE FROM MonthTopBasis",
                                      nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    sqlite3_free(message);
    return fail("Cannot write the monthly history of", error);
}
