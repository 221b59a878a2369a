#include "logproc/ChunkTally.h"

#include "logproc/LogLine.h"
#include "logproc/LogReader.h"

namespace {
constexpr int kLinesBetweenChecks = 4096;
}

bool TallyLines(LogReader& reader, ChunkTally& tally, const std::function<bool()>& keepGoing) {
    auto keepTexts = [&tally] {
        tally.pendingIn.keepInto(&tally.currentIn);
        tally.pendingOut.keepInto(&tally.currentOut);
    };
    reader.setBeforeRefill(keepTexts);
    if (tally.stretches.empty())
        tally.stretches.push_back({});

    // The ending date is only needed between calls, so it is taken only then. The reader has
    // read nothing since the last line, so its bytes are still in place.
    std::string_view line, last;
    bool atEnd = false;
    for (int n = 1;; ++n) {
        if (!reader.next(&line)) {
            atEnd = true;
            tally.error = reader.error();
            break;
        }
        ++tally.linesRead;
        last = line;
        const LogLine parsed = ReadLogLine(line);
        // A line without a month keeps the current one: there is no month row to switch to.
        if (parsed.month != 0 && parsed.month != tally.stretches.back().month)
            tally.stretches.push_back({parsed.month, 0, 0});
        switch (parsed.kind) {
            case LineKind::Received:
                tally.stretches.back().in += 1;
                tally.hasIn = true;
                tally.pendingIn = {parsed.currentText, line, true};
                tally.users[AddressKey(parsed.address, line, tally.scratch)].in += 1;
                break;
            case LineKind::Sent:
                tally.stretches.back().out += 1;
                tally.hasOut = true;
                tally.pendingOut = {parsed.currentText, line, true};
                tally.users[AddressKey(parsed.address, line, tally.scratch)].out += 1;
                break;
            case LineKind::Skipped:
                ++tally.linesSkipped;
                break;
            case LineKind::NotCounted:
                break;
        }
        if (n % kLinesBetweenChecks == 0 && !keepGoing())
            break;
    }
    if (last.data()) {
        tally.hasLines = true;
        tally.endingDate.keep(ReadLogLine(last).dateText, last);
    }
    keepTexts();
    return atEnd;
}
