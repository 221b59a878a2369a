#pragma once

#include "logproc/AddressTable.h"
#include "logproc/CountQueue.h"
#include "logproc/LineText.h"
#include "logproc/LongLine.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class LogReader;

struct MonthCounts {
    int64_t in = 0;
    int64_t out = 0;
};

// What the month rule needs of a run of lines, whatever the number of month changes in it:
// the counts before the first line with a month, and for each month the counts since the lines
// last entered it, with the order of those entries. Replaying the months in that order gives
// the month rows exactly as replaying every change would: each entry resets its month's row.
// The counts of a month's earlier stretches are kept too, for a run whose returns to a month
// carry it on (an archive, whose months are each of one year).
struct MonthStretches {
    std::array<MonthCounts, 13> latest{};   // [0]: before the first month; [m]: month m
    std::array<MonthCounts, 13> earlier{};  // [m]: month m's stretches before its latest
    std::array<uint32_t, 13> entered{};     // [m]: order of the last entry into m, 1 the first
    uint32_t entries = 0;
    short current = 0;  // 0 until a line names a month

    void enter(short month) {
        current = month;
        earlier[month].in += latest[month].in;
        earlier[month].out += latest[month].out;
        latest[month] = {};
        entered[month] = ++entries;
    }
    MonthCounts& counts() { return latest[current]; }
    // The months entered, in the order of their last entries.
    std::vector<short> order() const;
};

// Where the last message of a kind was counted: the entry of its month stretch (0 for the
// stretch before the first month) and the stretch's count of that kind up to it.
struct CountMark {
    bool set = false;
    uint32_t entry = 0;
    int64_t count = 0;
};

// What a run of log lines holds: its months, its addresses, its last texts. The months are
// taken away as they are applied; everything else adds up over the whole part.
struct ChunkTally {
    MonthStretches months;
    // The month the addresses are counted in: the last month a line named, kept when the months
    // are taken away; 0 before any, for a part of a log whose month is not known yet.
    short addressMonth = 0;
    AddressTable users;
    int64_t linesRead = 0;
    int64_t linesSkipped = 0;
    int64_t skippedSent = 0;  // of linesSkipped, the sent lines without "From: "
    bool hasLines = false, hasIn = false, hasOut = false;
    ShownText endingDate, currentIn, currentOut;
    CountMark markIn, markOut;  // taken away with the months
    QString error;

    PendingText pendingIn, pendingOut;
    CountQueue queue;  // of users; empty between calls of TallyLines
    std::string scratch;
    LongLineScan longLine;
};

// Tallies the reader's lines until its end (true) or until keepGoing, asked every 4096 lines,
// says to pause (false). The texts are copied out of the reader's buffer before returning.
bool TallyLines(LogReader& reader, ChunkTally& tally, const std::function<bool()>& keepGoing);
// Tallies one line held elsewhere, as TallyLines would; nothing of it is kept by reference.
void TallyLine(ChunkTally& tally, std::string_view line);
