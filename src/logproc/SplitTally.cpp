#include "logproc/SplitTally.h"

#include "logproc/LogReader.h"

bool SplitTally::begin(LogReader& reader, const QString& /*path*/, qint64 from, bool holdUnended,
                       QString* error) {
    // The later half of the log before comes before everything this one holds, spellings
    // included, so its addresses join the first table now.
    foldLaterUsers();
    m_first.longLine = {};
    m_firstHalfDone = false;
    m_laterUsed = false;
    reader.setHoldUnterminated(holdUnended);

    const qint64 size = reader.size();
    if (!reader.inPlace() || size - from <= m_splitSize)
        return true;
    const qint64 split = reader.nextLineStart(from + (size - from) / 2);
    if (!reader.setRange(from, split, error))
        return false;
    m_laterUsed = split < size && m_later.start(reader, split, holdUnended);
    // Without a second reader the first one simply reads the whole log.
    if (!m_laterUsed) {
        QString ignoredError;
        reader.setRange(from, size, &ignoredError);
    }
    return true;
}

SplitTally::Step SplitTally::work(LogReader& reader, Deadline deadline, const Apply& apply,
                                  QString* error) {
    if (!m_firstHalfDone) {
        const bool atEnd = TallyLines(
            reader, m_first, [deadline] { return std::chrono::steady_clock::now() < deadline; });
        apply(m_first);
        if (!m_first.error.isEmpty()) {
            *error = m_first.error;
            return Step::Failed;
        }
        if (!atEnd)
            return Step::MoreToDo;
        m_firstHalfDone = true;
    }
    if (m_later.running()) {
        if (!m_later.waitUntil(deadline))
            return Step::MoreToDo;
        if (!m_later.tally().error.isEmpty()) {
            *error = m_later.tally().error;
            return Step::Failed;
        }
        mergeLaterHalf(apply);
    }
    return Step::LogDone;
}

qint64 SplitTally::lastLineEnd(const LogReader& reader) const {
    return m_laterUsed ? m_later.lastLineEnd() : reader.lastLineEnd();
}

void SplitTally::mergeLaterHalf(const Apply& apply) {
    // In log order, as if one reader had read on; addresses met first in the first half keep
    // their spelling from there (see RunCommit).
    ChunkTally& later = m_later.tally();
    apply(later);
    // The later half's lines before its first month are in the month the first half ended in.
    later.users.relabelMonth0(m_first.addressMonth);
    if (later.addressMonth != 0)
        m_first.addressMonth = later.addressMonth;
    // The addresses are merged as they are written, in the index's order.
    m_laterUsers = std::move(later.users);
    m_first.linesRead += later.linesRead;
    m_first.linesSkipped += later.linesSkipped;
    m_first.skippedSent += later.skippedSent;
    later = ChunkTally{};
}

void SplitTally::foldLaterUsers() {
    m_laterUsers.forEach([this](AddressTable::Handle handle, std::string_view address) {
        const uint64_t hash = AddressTable::hash(address);
        m_laterUsers.forEachMonth(handle, [&](short month, const AddressTable::Counts& theirs) {
            m_first.users.addInMonth(address, hash, month, theirs.in, theirs.out);
        });
    });
    m_laterUsers = AddressTable();
}
