#include "logproc/LogSequence.h"

#include <QDir>
#include <QObject>

#include <algorithm>

LogSequence::LogSequence(PlannedLogs planned, bool incremental)
    : m_plans(std::move(planned.plans)),
      m_planReaders(std::move(planned.readers)),
      m_incremental(incremental),
      m_notices(std::move(planned.notices)) {}

bool LogSequence::hasWork() const {
    return std::any_of(m_plans.begin(), m_plans.end(),
                       [](const LogPlan& plan) { return plan.read; });
}

int LogSequence::monthBeforeWork() const {
    // Behind the counted part of the first log to read, or at the end of the nearest log before
    // it that is already counted: an older one ended in an older month, and entering that would
    // start the month counting goes on in afresh.
    const auto first =
        std::find_if(m_plans.begin(), m_plans.end(), [](const LogPlan& plan) { return plan.read; });
    if (first == m_plans.end())
        return 0;
    int known = first->from > 0 ? first->knownMonth : 0;
    for (auto before = first; known == 0 && before != m_plans.begin();)
        known = (--before)->knownMonth;
    return known;
}

int LogSequence::monthAtEnd() const {
    int month = 0;
    for (const LogPlan& plan : m_plans) {
        if (plan.knownMonth > 0)
            month = plan.knownMonth;
    }
    return month;
}

bool LogSequence::openFirst(QString* error) {
    size_t first = 0;
    while (first < m_plans.size() && !m_plans[first].read)
        m_doneFileBytes += m_plans[first++].fileSize;
    if (first == m_plans.size()) {
        m_current = first;
        return true;
    }
    return openAt(first, error);
}

bool LogSequence::openCurrent(QString* error) {
    return openAt(m_current, error);
}

bool LogSequence::openAt(size_t index, QString* error) {
    m_current = index;
    LogPlan& plan = m_plans[index];
    m_reader = std::move(m_planReaders[index]);
    if (!m_reader->isOpen() && !m_reader->reopen(error))
        return false;
    // The same log may come twice in a run, under two names or as a copy made by a rotation:
    // its second reading goes on where the first ended, as a later run would.
    const LogProgressRow* same = m_incremental ? FindLogProgress(m_progress, plan.head) : nullptr;
    QString ignored;
    if (same && same->offset > plan.from && moveReader(same->offset, &ignored) &&
        Sha256Hex(m_reader->bytesBefore(same->offset)) == same->tailHash) {
        plan.from = same->offset;
        plan.readOnFrom = static_cast<int>(same - m_progress.data());
    }
    // The reader that looked at the log stands where counting starts, unless the log is counted
    // anew after it had skipped ahead; a file can then be opened again.
    QString reason;
    if (!moveReader(plan.from, &reason)) {
        if (reason.isEmpty())
            reason = m_reader->error();
        *error = !reason.isEmpty() ? reason
                                   : QObject::tr(
                                         "The mail log \"%1\" cannot be read again from byte %2; "
                                         "nothing was counted.")
                                         .arg(QDir::toNativeSeparators(plan.path))
                                         .arg(plan.from);
        return false;
    }
    return true;
}

bool LogSequence::moveReader(qint64 offset, QString* error) {
    LogReader& reader = *m_reader;
    if (reader.position() == offset)
        return true;
    if (reader.inPlace())
        return offset <= reader.size() && reader.setRange(offset, reader.size(), error);
    if (reader.position() > offset && (reader.readOnce() || !reader.reopen(error)))
        return false;
    QByteArray before;
    return reader.skipTo(offset, &before);
}

bool LogSequence::endLog(qint64 offset, qint64 laterBytes, short month, const QDateTime& now,
                         QString* error) {
    const LogPlan& plan = m_plans[m_current];
    // A rotation that copies and empties the log between its last read and here leaves these
    // bytes unreadable; a mark made of no bytes would match nothing, and the next run would
    // count the copy from its start a second time. (A stream's bytes are the reader's own, which
    // nothing outside can take away.)
    const QByteArray tail = m_reader->bytesBefore(offset);
    if (m_reader->inPlace() && tail.size() != std::min<qint64>(offset, LogReader::kCheckBytes)) {
        *error = LogReader::shrankMessage(plan.path);
        return false;
    }
    LogProgressRow row;
    row.logNo = plan.logNo;
    row.offset = offset;
    row.headLength = std::min<qint64>(row.offset, plan.head.size());
    row.headHash = Sha256Hex(plan.head.left(row.headLength));
    row.tailHash = Sha256Hex(tail);
    row.month = month;
    row.name = plan.path;
    row.lastRun = now;
    if (plan.readOnFrom >= 0) {
        row.logNo = m_progress[plan.readOnFrom].logNo;
        m_progress[plan.readOnFrom] = row;
    } else if (row.offset > 0) {
        m_progress.push_back(row);
    }
    m_doneFileBytes += plan.fileSize;
    m_doneTextBytes += m_reader->position() + laterBytes;
    // Said once the log is read: trailing bytes after a compressed stream, say.
    if (!m_reader->warning().isEmpty())
        m_notices << m_reader->warning();
    m_reader->close();
    for (size_t next = m_current + 1; next < m_plans.size(); ++next) {
        if (m_plans[next].read) {
            m_current = next;
            return true;
        }
        m_doneFileBytes += m_plans[next].fileSize;
    }
    m_current = m_plans.size();
    return false;
}

qint64 LogSequence::filesSize() const {
    qint64 total = 0;
    for (const LogPlan& plan : m_plans)
        total = plan.fileSize > 0 && total >= 0 ? total + plan.fileSize : -1;
    return total;
}

qint64 LogSequence::progressMaximum() const {
    return std::max<qint64>(filesSize(), 0);
}

qint64 LogSequence::progressValue(qint64 laterBytes) const {
    if (atEnd())
        return filesSize();
    return m_doneFileBytes + m_reader->fileTaken() + laterBytes;
}

qint64 LogSequence::textBytes(qint64 laterBytes) const {
    return m_doneTextBytes + (atEnd() ? 0 : m_reader->position() + laterBytes);
}
