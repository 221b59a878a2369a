#include "logproc/ProcessingRun.h"

#include "logproc/LogLine.h"
#include "shell/modShared.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kLinesBetweenClockChecks = 4096;

bool isAscii(std::string_view s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    }
    return true;
}

bool isValidUtf8(std::string_view s) {
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8();
}

}  // namespace

ProcessingRun::ProcessingRun(QString logPath, QString dbPath, Clock clock)
    : m_logPath(std::move(logPath)), m_dbPath(std::move(dbPath)), m_clock(std::move(clock)) {}

ProcessingRun::~ProcessingRun() {
    if (m_inTransaction)
        m_db->rollback();
}

void ProcessingRun::fail(const QString& message) {
    m_error = message;
    m_reader.close();
    if (m_inTransaction) {
        m_db->rollback();
        m_inTransaction = false;
    }
    m_db.reset();
}

bool ProcessingRun::start(QString* error) {
    m_db = StatsDb::open(m_dbPath, &m_error);
    if (!m_db) {
        *error = m_error;
        return false;
    }
    m_reader.setBeforeRefill([this] { keepPendingTexts(); });
    if (!m_reader.open(m_logPath, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }

    // The first line decides whether the log is one at all: it must name a month.
    std::string_view first;
    const bool hasFirst = m_reader.next(&first);
    const LogLine firstLine = hasFirst ? ReadLogLine(first) : LogLine{};
    keepText(&m_startingDate, firstLine.dateText, first);
    if (!hasFirst || firstLine.month == 0) {
        m_badLog = m_reader.error().isEmpty();
        fail(m_badLog ? badLogMessage() : m_reader.error());
        *error = m_error;
        return false;
    }

    if (!m_db->beginWrite(&m_error) || !m_db->readTraffic(&m_traffic, &m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_inTransaction = true;
    bool wellFormed = m_traffic.size() == StatsDb::kTrafficRows;
    for (size_t i = 0; wellFormed && i < m_traffic.size(); ++i)
        wellFormed = m_traffic[i].rowNo == static_cast<int>(i + 1);
    if (!wellFormed) {
        fail(QObject::tr("Table Traffic of \"%1\" must hold the rows 1 to 13.").arg(m_dbPath));
        *error = m_error;
        return false;
    }
    m_trafficChanged.assign(m_traffic.size(), false);

    TrafficRow& totals = m_traffic.back();
    m_totalIn = totals.inCount;
    m_totalOut = totals.outCount;

    m_month = firstLine.month;
    const TrafficRow& row = m_traffic[m_month - 1];
    m_monthIn = row.inCount;
    m_monthOut = row.outCount;
    // A month row last written in another year holds a stale year's counts.
    if (row.lastUpd.isValid() && row.lastUpd.date().year() != m_clock().date().year())
        resetMonthRow(m_month);

    if (!m_reader.rewind(&m_error)) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    return true;
}

void ProcessingRun::resetMonthRow(short month) {
    TrafficRow& row = m_traffic[month - 1];
    m_totalIn -= row.inCount;
    m_totalOut -= row.outCount;
    row.inCount = 0;
    row.outCount = 0;
    row.lastUpd = m_clock();
    m_trafficChanged[month - 1] = true;
    m_monthIn = 0;
    m_monthOut = 0;
}

void ProcessingRun::changeMonth(short month) {
    TrafficRow& row = m_traffic[m_month - 1];
    row.inCount = m_monthIn;
    row.outCount = m_monthOut;
    row.lastUpd = m_clock();
    m_trafficChanged[m_month - 1] = true;
    m_month = month;
    resetMonthRow(month);
}

AddressTable::Entry& ProcessingRun::countsFor(std::string_view address, std::string_view line) {
    // Keys are UTF-8. A line that is not valid UTF-8 is Latin-1, so its bytes are converted.
    std::string_view key = address;
    if (!isAscii(address) && !isValidUtf8(line)) {
        const QByteArray utf8 =
            QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())).toUtf8();
        m_scratch.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
        key = m_scratch;
    }
    return m_users[key];
}

void ProcessingRun::keepText(ShownText* shown, std::string_view text, std::string_view line) {
    shown->bytes.assign(text.data(), text.size());
    shown->latin1 = !isAscii(text) && !isValidUtf8(line);
}

void ProcessingRun::keepPendingTexts() {
    for (auto [pending, shown] :
         {std::pair{&m_pendingIn, &m_currentIn}, std::pair{&m_pendingOut, &m_currentOut}}) {
        if (pending->pending)
            keepText(shown, pending->text, pending->line);
        pending->pending = false;
    }
}

QString ProcessingRun::decode(const ShownText& text) {
    const auto size = static_cast<qsizetype>(text.bytes.size());
    return text.latin1 ? QString::fromLatin1(text.bytes.data(), size)
                       : QString::fromUtf8(text.bytes.data(), size);
}

void ProcessingRun::handleLine(std::string_view line) {
    ++m_linesRead;
    const LogLine parsed = ReadLogLine(line);
    // A line without a month keeps the current one: there is no month row to switch to.
    if (parsed.month != 0 && parsed.month != m_month)
        changeMonth(parsed.month);

    switch (parsed.kind) {
        case LineKind::Received:
            m_monthIn += 1;
            m_totalIn += 1;
            m_hasIn = true;
            m_pendingIn = {parsed.currentText, line, true};
            countsFor(parsed.address, line).in += 1;
            break;
        case LineKind::Sent:
            m_monthOut += 1;
            m_totalOut += 1;
            m_hasOut = true;
            m_pendingOut = {parsed.currentText, line, true};
            countsFor(parsed.address, line).out += 1;
            break;
        case LineKind::Skipped:
            ++m_linesSkipped;
            break;
        case LineKind::NotCounted:
            break;
    }
}

ProcessingRun::Step ProcessingRun::work(std::chrono::milliseconds budget) {
    if (!m_db)
        return Step::Failed;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // The ending date is only shown between slices, so it is taken only then. At the end of
    // the log the reader has read nothing more, so the last line's bytes are still in place.
    std::string_view line, last;
    for (;;) {
        for (int i = 0; i < kLinesBetweenClockChecks; ++i) {
            if (!m_reader.next(&line)) {
                if (!m_reader.error().isEmpty()) {
                    fail(m_reader.error());
                    return Step::Failed;
                }
                if (last.data())
                    keepText(&m_endingDate, ReadLogLine(last).dateText, last);
                keepPendingTexts();
                return Step::Done;
            }
            handleLine(line);
            last = line;
        }
        keepText(&m_endingDate, ReadLogLine(last).dateText, last);
        if (std::chrono::steady_clock::now() >= deadline) {
            keepPendingTexts();
            return Step::MoreToDo;
        }
    }
}

bool ProcessingRun::finish(QString* error) {
    if (!m_db) {
        *error = m_error;
        return false;
    }
    m_reader.close();

    TrafficRow& month = m_traffic[m_month - 1];
    month.inCount = m_monthIn;
    month.outCount = m_monthOut;
    month.lastUpd = m_clock();
    m_trafficChanged[m_month - 1] = true;
    TrafficRow& totals = m_traffic.back();
    totals.inCount = m_totalIn;
    totals.outCount = m_totalOut;
    totals.lastUpd = m_clock();
    m_trafficChanged.back() = true;

    std::vector<UsageIncrement> increments;
    increments.reserve(m_users.size());
    for (const AddressTable::Entry& entry : m_users.entries()) {
        increments.push_back(
            {QString::fromUtf8(entry.address.data(), static_cast<qsizetype>(entry.address.size())),
             entry.in, entry.out});
    }

    bool ok = m_db->clearLatestCounters(&m_error);
    for (size_t i = 0; ok && i < m_traffic.size(); ++i) {
        if (m_trafficChanged[i])
            ok = m_db->writeTrafficRow(m_traffic[i], &m_error);
    }
    ok = ok && m_db->addUsage(increments, &m_error) && m_db->commit(&m_error);
    if (!ok) {
        fail(m_error);
        *error = m_error;
        return false;
    }
    m_inTransaction = false;
    m_db.reset();
    return true;
}

RunDisplay ProcessingRun::display() const {
    RunDisplay d;
    d.startingDate = decode(m_startingDate);
    d.endingDate = decode(m_endingDate);
    d.hasIn = m_hasIn;
    if (m_hasIn) {
        d.inThisMonth = modShared::CountText(m_monthIn);
        d.inTotal = modShared::CountText(m_totalIn);
        d.currentIn = decode(m_currentIn);
    }
    d.hasOut = m_hasOut;
    if (m_hasOut) {
        d.outThisMonth = modShared::CountText(m_monthOut);
        d.outTotal = modShared::CountText(m_totalOut);
        d.currentOut = decode(m_currentOut);
    }
    d.progressMaximum = m_reader.size();
    d.progressValue = std::min(m_reader.position() + 1, std::max<qint64>(m_reader.size(), 1));
    return d;
}

RunSummary ProcessingRun::summary() const {
    RunSummary s;
    s.startingDate = decode(m_startingDate);
    s.endingDate = decode(m_endingDate);
    s.inThisMonth = m_monthIn;
    s.inTotal = m_totalIn;
    s.outThisMonth = m_monthOut;
    s.outTotal = m_totalOut;
    s.linesRead = m_linesRead;
    s.linesSkipped = m_linesSkipped;
    s.bytes = m_reader.size();
    s.addresses = m_users.size();
    return s;
}
