/*
 * Loads the ranked lists the reports show, by address or by domain, and the month totals behind
 * them. LoadList picks the source: plain all-time lists come from the usage table, all-time domain
 * lists from LoadUsageLists, and month ranges from the history, with a single month first asked of
 * the kept month tops. Domain lists are summed per folded domain key in DomainSums and ranked by
 * rankInto, largest first with ties in key order. Months are ints of the form year*100+month,
 * which ParseMonth, MonthText and AddMonths read, write and step.
 */
#include "reports/MonthList.h"

#include "ground/TextHash.h"
#include "ground/UiPort.h"
#include "store/HistoryRanking.h"
#include "store/IdKey.h"
#include "store/MonthTopTable.h"
#include "store/StatsDb.h"
#include "store/UsageScan.h"
#include "store/UsageTable.h"

#include <QRegularExpression>

#include <algorithm>
#include <unordered_map>

namespace {

// Total-in and last-in count received messages; every other field counts as sent.
bool isIn(const ReportKind& kind) {
    return kind.field == UsageField::TotalIn || kind.field == UsageField::LastIn;
}

// A row on its way into a list: its value and the key that orders ties.
struct Ranked {
    // The sum ranked on, largest first.
    int64_t value = 0;
    // The folded key that puts rows of equal value in ascending order, so equal sums always come
    // out the same way.
    std::string key;
    // The name copied into the TopRow.
    QString shown;
};

// partial_sort places only the first n entries and leaves the rest unordered, and those n replace
// *rows. A negative limit keeps them all. For example, values 5, 9 and 9 with keys b, c and a
// under limit 2 give a(9), then c(9).
void rankInto(std::vector<Ranked>& ranked, int limit, std::vector<TopRow>* rows) {
    const auto before = [](const Ranked& a, const Ranked& b) {
        return a.value != b.value ? a.value > b.value : a.key < b.key;
    };
    // The size_t conversion runs only when limit is 0 or more.
    const size_t n = limit < 0 ? ranked.size() : std::min(ranked.size(), size_t(limit));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(n), ranked.end(),
                      before);
    rows->clear();
    for (size_t i = 0; i < n; ++i)
        rows->push_back({ranked[i].shown, static_cast<double>(ranked[i].value)});
}

// Adds up values by domain, in one or more lists at once. A domain is named by its folded key
// (ASCII letters in lower case), not by a spelling met: the addresses of the all-time lists and
// of the history are met in different orders, and every list must name a domain alike.
class DomainSums {
public:
    // lists is how many values each add call brings; every domain keeps that many sums side by
    // side in m_sums.
    explicit DomainSums(size_t lists = 1) : m_lists(lists) {}

    // values[i] belongs to list i; a value of 0 or below is not counted.
    void add(std::string_view id, const int64_t* values) {
        const std::string_view domain = DomainOf(id);
        FoldIdKey(domain, &m_key);
        // A new domain takes the next index, is named by its folded key, and gets m_lists zero
        // sums appended. With 4 lists, the domain at index 2 owns m_sums[8] to m_sums[11].
        auto [it, isNew] = m_at.try_emplace(m_key, m_names.size());
        if (isNew) {
            m_names.push_back({m_key, QString::fromUtf8(m_key.data(), qsizetype(m_key.size()))});
            m_sums.resize(m_sums.size() + m_lists, 0);
        }
        int64_t* sums = m_sums.data() + it->second * m_lists;
        for (size_t i = 0; i < m_lists; ++i) {
            if (values[i] > 0)
                sums[i] += values[i];
        }
    }
    void add(std::string_view id, int64_t value) { add(id, &value); }

    // List i's domains with a sum above 0, unordered.
    std::vector<Ranked> take(size_t list) const {
        std::vector<Ranked> sums;
        for (size_t d = 0; d < m_names.size(); ++d) {
            // Domain d's sum for list i sits at d*m_lists+i in the flat array.
            const int64_t value = m_sums[d * m_lists + list];
            if (value > 0)
                sums.push_back({value, m_names[d].first, m_names[d].second});
        }
        return sums;
    }

private:
    size_t m_lists;
    // Holds the folded key; it is reused by every add call.
    std::string m_key;
    // Maps a folded key to the domain's index in m_names and m_sums.
    std::unordered_map<std::string, size_t, SeededStringHash> m_at;
    std::vector<std::pair<std::string, QString>> m_names;  // folded key, as shown
    std::vector<int64_t> m_sums;                           // m_lists per domain
};

// Each address's sum over the months, in numbers.
bool sumMonths(const HistoryTable& history, const ListRequest& request,
               std::unordered_map<int64_t, int64_t>* sums, QString* error) {
    const bool in = isIn(*request.kind);
    return history.visitMonths(
        request.months.from, request.months.to,
        [sums, in](int64_t no, int64_t countIn, int64_t countOut) {
            // Picks the direction the request counts. A zero count adds no entry, so sums holds
            // only addresses that moved messages in the range.
            const int64_t value = in ? countIn : countOut;
            if (value != 0)
                (*sums)[no] += value;
        },
        error);
}

// Sums the months per address number, then walks every address to learn its id and adds each
// positive sum to that address's domain.
bool loadMonthsByDomain(StatsDb& db, const ListRequest& request, std::vector<TopRow>* rows,
                        QString* error) {
    HistoryTable history(db);
    std::unordered_map<int64_t, int64_t> sums;
    if (!sumMonths(history, request, &sums, error))
        return false;
    DomainSums domains;
    if (!history.visitAddresses(
            [&sums, &domains](int64_t no, std::string_view id) {
                const auto it = sums.find(no);
                if (it != sums.end() && it->second > 0)
                    domains.add(id, it->second);
            },
            error))
        return false;
    // One list only, so all sums are in list 0.
    std::vector<Ranked> ranked = domains.take(0);
    rankInto(ranked, request.limit, rows);
    return true;
}

bool loadMonthsByAddress(StatsDb& db, const ListRequest& request, std::vector<TopRow>* rows,
                         QString* error) {
    const bool in = isIn(*request.kind);
    // A single month is read from the kept month tops first. If the month was not kept, kept stays
    // false and the list is built from the history instead. A read error ends the load.
    if (request.months.from == request.months.to) {
        bool kept = false;
        if (!MonthTopTable(db).read(request.months.from, in, request.limit, rows, &kept, error))
            return false;
        if (kept)
            return true;
    }
    HistoryTable history(db);
    AddressValues values;
    if (request.months.from == request.months.to) {
        // One month holds each address once: no sums to make.
        if (!history.visitMonths(
                request.months.from, request.months.to,
                [&values, in](int64_t no, int64_t countIn, int64_t countOut) {
                    const int64_t value = in ? countIn : countOut;
                    if (value > 0)
                        values.push_back({value, no});
                },
                error))
            return false;
    } else {
        std::unordered_map<int64_t, int64_t> sums;
        if (!sumMonths(history, request, &sums, error))
            return false;
        values.reserve(sums.size());
        for (const auto& [no, value] : sums) {
            if (value > 0)
                values.push_back({value, no});
        }
    }
    // RankAddresses orders the values and supplies the ids, up to request.limit.
    std::vector<RankedAddress> ranked;
    if (!RankAddresses(history, std::move(values), request.limit, &ranked, error))
        return false;
    rows->clear();
    for (const RankedAddress& r : ranked)
        rows->push_back({r.id, static_cast<double>(r.value)});
    return true;
}

// Fills the months between the first and the last with zeros.
void fillGaps(std::vector<MonthTotals>* months) {
    if (months->empty())
        return;
    std::vector<MonthTotals> whole;
    size_t at = 0;
    // Expects ascending months without duplicates, because at only moves forward. Months 202511
    // and 202602 give 202511, 202512, 202601 and 202602, with the middle two at zero.
    for (int m = months->front().month; m <= months->back().month; m = AddMonths(m, 1)) {
        if (at < months->size() && (*months)[at].month == m)
            whole.push_back((*months)[at++]);
        else
            whole.push_back({m, 0, 0});
    }
    *months = std::move(whole);
}

}  // namespace

bool ParseMonth(const QString& text, int* month) {
    // Takes only yyyy-mm with a year from 1000 and a month from 01 to 12. On no match, *month is
    // left as it was.
    static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{3})-(0[1-9]|1[0-2])$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    *month = match.captured(1).toInt() * 100 + match.captured(2).toInt();
    return true;
}

QString MonthText(int month) {
    // The reverse of ParseMonth: 202603 gives "2026-03", with the year padded to four digits.
    return QStringLiteral("%1-%2")
        .arg(month / 100, 4, 10, QLatin1Char('0'))
        .arg(month % 100, 2, 10, QLatin1Char('0'));
}

int AddMonths(int month, int n) {
    // Counts months from year 0, then splits the count back: 202611 plus 3 is 2026*12+10+3 =
    // 24325, which gives 2027*100+1+1 = 202702.
    const int index = (month / 100) * 12 + (month % 100 - 1) + n;
    return (index / 12) * 100 + index % 12 + 1;
}

std::string_view DomainOf(std::string_view id) {
    // Returns the part after the last '@', or the whole id when it has none.
    const size_t at = id.rfind('@');
    return at == std::string_view::npos ? id : id.substr(at + 1);
}

QString RefusalOf(const ListRequest& request) {
    // Returns why a month request can't be served, or an empty string when it can. A request
    // without months always passes.
    if (!request.months.isSet())
        return QString();
    if (request.kind->field == UsageField::LastIn || request.kind->field == UsageField::LastOut)
        return QStringLiteral("the latest-run lists have no months; use total-in or total-out");
    if (request.months.from > request.months.to)
        return QStringLiteral("the range ends before it begins");
    return QString();
}

// A month request replaces the kind's heading, and a domain request adds a suffix. For example,
// total-out for 202601 to 202603 gives "TOP 100 Message Writers -- 2026-01 to 2026-03".
QString ListHeading(const ListRequest& request) {
    QString heading = request.kind->heading;
    if (request.months.isSet()) {
        const QString who =
            isIn(*request.kind) ? QStringLiteral("Receivers") : QStringLiteral("Writers");
        const QString when =
            request.months.from == request.months.to
                ? MonthText(request.months.from)
                : QStringLiteral("%1 to %2")
                      .arg(MonthText(request.months.from), MonthText(request.months.to));
        heading = QStringLiteral("TOP 100 Message %1 -- %2").arg(who, when);
    }
    if (request.byDomain)
        heading += QStringLiteral(" -- by Domain");
    return heading;
}

QString ListSaveName(const ListRequest& request) {
    // Plain lists keep the kind's own save name. Others are built, for example In-2026-03.txt for
    // one month or Out-2026-01-2026-03-Domains.txt for a range by domain.
    if (!request.months.isSet() && !request.byDomain)
        return request.kind->saveName;
    QString name = isIn(*request.kind) ? QStringLiteral("In") : QStringLiteral("Out");
    if (request.months.isSet()) {
        name += QLatin1Char('-') + MonthText(request.months.from);
        if (request.months.to != request.months.from)
            name += QLatin1Char('-') + MonthText(request.months.to);
    } else {
        // All-time domain lists drop the last four characters of the kind's save name before
        // -Domains and .txt are added.
        name = request.kind->saveName.chopped(4);
    }
    if (request.byDomain)
        name += QStringLiteral("-Domains");
    return name + QStringLiteral(".txt");
}

bool LoadList(const QString& dbPath, const ListRequest& request, std::vector<TopRow>* rows,
              QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    return db && LoadList(*db, request, rows, error);
}

bool LoadList(StatsDb& db, const ListRequest& request, std::vector<TopRow>* rows, QString* error) {
    // All-time domain lists ask LoadUsageLists for this one kind with no address tops, and keep
    // its single domain list.
    if (!request.months.isSet() && !request.byDomain)
        return UsageTable(db).top(request.kind->field, request.limit, rows, error);
    if (!request.months.isSet()) {
        std::vector<std::vector<TopRow>> lists;
        if (!LoadUsageLists(db, {request.kind}, request.limit, nullptr, &lists, error))
            return false;
        *rows = std::move(lists.front());
        return true;
    }
    return request.byDomain ? loadMonthsByDomain(db, request, rows, error)
                            : loadMonthsByAddress(db, request, rows, error);
}

// Scans the usage table once for all kinds, feeding every address's values into one DomainSums
// with one column per kind, then ranks each column into byDomain. Address tops are filled only
// when tops is given; otherwise the scan gets a limit of 0.
bool LoadUsageLists(StatsDb& db, const std::vector<const ReportKind*>& kinds, int limit,
                    std::vector<std::vector<TopRow>>* tops,
                    std::vector<std::vector<TopRow>>* byDomain, QString* error) {
    std::vector<UsageField> fields;
    for (const ReportKind* kind : kinds)
        fields.push_back(kind->field);
    DomainSums domains(fields.size());
    if (!ScanUsage(
            db, fields, tops ? limit : 0, tops,
            [&domains](std::string_view id, const int64_t* values) { domains.add(id, values); },
            error))
        return false;
    // byDomain gets one list per kind, in the order of kinds.
    byDomain->assign(kinds.size(), {});
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::vector<Ranked> ranked = domains.take(i);
        rankInto(ranked, limit, &(*byDomain)[i]);
    }
    return true;
}

bool LoadAddressMonths(const QString& dbPath, const QString& address,
                       std::vector<MonthTotals>* months, QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    const QByteArray id = address.toUtf8();
    // Looks the address up by its folded key, so ASCII letter case does not matter.
    if (!db || !HistoryTable(*db).monthsOfAddress(
                   FoldedIdKey(std::string_view(id.constData(), size_t(id.size()))), months, error))
        return false;
    // Gaps between the first and last month with data become zero months, so the result has one
    // entry per month from first to last.
    fillGaps(months);
    return true;
}

bool LoadDomainMonths(const QString& dbPath, const QString& domain,
                      std::vector<MonthTotals>* months, QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    const QByteArray bytes = domain.toUtf8();
    if (!db ||
        !HistoryTable(*db).monthsOfDomain(
            FoldedIdKey(std::string_view(bytes.constData(), size_t(bytes.size()))), months, error))
        return false;
    fillGaps(months);
    return true;
}

// Reports the first and last month in the history through first and last.
bool LoadMonthSpan(const QString& dbPath, int* first, int* last, QString* error) {
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, error);
    return db && HistoryTable(*db).monthSpan(first, last, error);
}

void ShowListReport(UiPort& port, const QString& dbPath, const ListRequest& request,
                    ReportBoxState& box) {
    std::vector<TopRow> rows;
    QString error;
    // A load failure shows the error, and an empty list shows the no-data message. Both leave box
    // unchanged; only a non-empty list fills its text, save name and buttons.
    if (!LoadList(dbPath, request, &rows, &error)) {
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    if (rows.empty()) {
        port.message(kNoDataMessage, MsgStyle::Exclamation, QStringLiteral("Error"));
        return;
    }
    box.text = BuildReportText(ListHeading(request), rows);
    box.buttonsEnabled = true;
    box.saveFileName = ListSaveName(request);
}
