#include "logproc/ChunkTally.h"

#include "logproc/LogLine.h"
#include "logproc/LogReader.h"

void TallyChunk(LogReader& reader, ChunkTally& tally, std::atomic<int64_t>& position,
                const std::atomic<bool>& stop) {
    PendingText pendingIn, pendingOut;
    reader.setBeforeRefill([&] {
        pendingIn.keepInto(&tally.currentIn);
        pendingOut.keepInto(&tally.currentOut);
    });
    std::string scratch;
    tally.stretches.push_back({});
    std::string_view line, last;
    for (int64_t n = 1; reader.next(&line); ++n) {
        ++tally.linesRead;
        last = line;
        const LogLine parsed = ReadLogLine(line);
        if (parsed.month != 0 && parsed.month != tally.stretches.back().month)
            tally.stretches.push_back({parsed.month, 0, 0});
        switch (parsed.kind) {
            case LineKind::Received:
                tally.stretches.back().in += 1;
                tally.hasIn = true;
                pendingIn = {parsed.currentText, line, true};
                tally.users[AddressKey(parsed.address, line, scratch)].in += 1;
                break;
            case LineKind::Sent:
                tally.stretches.back().out += 1;
                tally.hasOut = true;
                pendingOut = {parsed.currentText, line, true};
                tally.users[AddressKey(parsed.address, line, scratch)].out += 1;
                break;
            case LineKind::Skipped:
                ++tally.linesSkipped;
                break;
            case LineKind::NotCounted:
                break;
        }
        if (n % 4096 == 0) {
            position.store(reader.position(), std::memory_order_relaxed);
            if (stop.load(std::memory_order_relaxed))
                return;
        }
    }
    tally.error = reader.error();
    // At the end the reader has read nothing more, so the last line is still in place.
    if (last.data()) {
        tally.hasLines = true;
        tally.endingDate.keep(ReadLogLine(last).dateText, last);
    }
    pendingIn.keepInto(&tally.currentIn);
    pendingOut.keepInto(&tally.currentOut);
    position.store(reader.position(), std::memory_order_relaxed);
}
