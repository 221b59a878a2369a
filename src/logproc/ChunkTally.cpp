#include "logproc/ChunkTally.h"

#include "logproc/LogLine.h"
#include "logproc/LogReader.h"

#include <algorithm>

namespace {

constexpr int kLinesBetweenChecks = 4096;

CountMark markHere(const MonthStretches& months, int64_t count) {
    return {true, months.current != 0 ? months.entries : 0, count};
}

void countMonth(ChunkTally& tally, short month) {
    // A line without a month keeps the current one: there is no month row to switch to.
    if (month != 0 && month != tally.months.current)
        tally.months.enter(month);
    if (month != 0)
        tally.addressMonth = month;
}

// For a key that does not outlive its line: counted at once, after the queued ones.
void countNow(ChunkTally& tally, std::string_view key, bool sent) {
    tally.queue.flush(tally.users);
    tally.users.addInMonth(key, AddressTable::hash(key), tally.addressMonth, !sent, sent);
}

// For a key inside the reader's buffer.
void countAddress(ChunkTally& tally, std::string_view key, bool sent) {
    // A key converted from Latin-1 lives in scratch, which the next conversion overwrites.
    if (!tally.scratch.empty() && key.data() == tally.scratch.data())
        countNow(tally, key, sent);
    else
        tally.queue.add(tally.users, key, tally.addressMonth, sent);
}

// A line too long for the reader's buffer: its pieces are scanned as they stream by. false when
// the log ends in a read error before the line does.
bool tallyLongLine(LogReader& reader, ChunkTally& tally, std::string_view piece) {
    tally.longLine.add(piece);
    while (!reader.lineEnded()) {
        if (!reader.next(&piece))
            return false;
        tally.longLine.add(piece);
    }
    const LongLineScan::Result line = tally.longLine.finish();
    countMonth(tally, line.month);
    tally.hasLines = true;
    tally.endingDate.keep(line.dateText, line.utf8);
    switch (line.kind) {
        case LineKind::Received:
            tally.markIn = markHere(tally.months, ++tally.months.counts().in);
            tally.hasIn = true;
            tally.pendingIn.pending = false;
            tally.currentIn.keep(line.currentText, line.utf8);
            countNow(tally, AddressKey(line.address, line.utf8, tally.scratch), false);
            break;
        case LineKind::Sent:
            tally.markOut = markHere(tally.months, ++tally.months.counts().out);
            tally.hasOut = true;
            tally.pendingOut.pending = false;
            tally.currentOut.keep(line.currentText, line.utf8);
            countNow(tally, AddressKey(line.address, line.utf8, tally.scratch), true);
            break;
        case LineKind::Skipped:
            ++tally.linesSkipped;
            tally.skippedSent += line.skippedSent;
            break;
        case LineKind::NotCounted:
            break;
    }
    return true;
}

// The queued addresses and the pending texts are views into the reader's buffer, which is about
// to move or to be left.
void keepTexts(ChunkTally& tally) {
    tally.queue.flush(tally.users);
    tally.pendingIn.keepInto(&tally.currentIn);
    tally.pendingOut.keepInto(&tally.currentOut);
}

void countLine(ChunkTally& tally, std::string_view line) {
    const LogLine parsed = ReadLogLine(line);
    countMonth(tally, parsed.month);
    switch (parsed.kind) {
        case LineKind::Received:
            tally.markIn = markHere(tally.months, ++tally.months.counts().in);
            tally.hasIn = true;
            tally.pendingIn = {parsed.currentText, line, true};
            countAddress(tally, AddressKey(parsed.address, line, tally.scratch), false);
            break;
        case LineKind::Sent:
            tally.markOut = markHere(tally.months, ++tally.months.counts().out);
            tally.hasOut = true;
            tally.pendingOut = {parsed.currentText, line, true};
            countAddress(tally, AddressKey(parsed.address, line, tally.scratch), true);
            break;
        case LineKind::Skipped:
            ++tally.linesSkipped;
            tally.skippedSent += parsed.skippedSent;
            break;
        case LineKind::NotCounted:
            break;
    }
}

}  // namespace

std::vector<short> MonthStretches::order() const {
    std::vector<short> months;
    for (short m = 1; m <= 12; ++m) {
        if (entered[m] != 0)
            months.push_back(m);
    }
    std::sort(months.begin(), months.end(),
              [this](short a, short b) { return entered[a] < entered[b]; });
    return months;
}

bool TallyLines(LogReader& reader, ChunkTally& tally, const std::function<bool()>& keepGoing) {
    // The ending date is only needed between calls, so it is taken only then, or before the
    // buffer moves from under the last line (a long line read piece by piece, which may yet be
    // held back unended, moves it).
    std::string_view line, last;
    const auto keepEndingDate = [&tally, &last] {
        if (last.data()) {
            tally.hasLines = true;
            tally.endingDate.keep(ReadLogLine(last).dateText, last);
            last = {};
        }
    };
    reader.setBeforeRefill([&tally, &keepEndingDate] {
        keepTexts(tally);
        keepEndingDate();
    });
    bool atEnd = false;
    for (int n = 1;; ++n) {
        if (!reader.next(&line)) {
            atEnd = true;
            tally.error = reader.error();
            break;
        }
        if (reader.inLongLine()) {
            keepEndingDate();
            // Read only once its end has come: a last line still being written is held back
            // for the next run, which reads it whole.
            if (!tallyLongLine(reader, tally, line)) {
                atEnd = true;
                tally.error = reader.error();
                break;
            }
            ++tally.linesRead;
        } else {
            ++tally.linesRead;
            last = line;
            countLine(tally, line);
        }
        if (n % kLinesBetweenChecks == 0 && !keepGoing())
            break;
    }
    keepEndingDate();
    keepTexts(tally);
    // Past this call the reader may move its buffer for others; the lines here are gone then.
    reader.setBeforeRefill([&tally] { keepTexts(tally); });
    return atEnd;
}

void TallyLine(ChunkTally& tally, std::string_view line) {
    ++tally.linesRead;
    countLine(tally, line);
    tally.hasLines = true;
    tally.endingDate.keep(ReadLogLine(line).dateText, line);
    keepTexts(tally);
}
