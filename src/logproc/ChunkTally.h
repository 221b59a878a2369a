#pragma once

#include "logproc/AddressTable.h"
#include "logproc/LineText.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class LogReader;

// A stretch of lines of one month. Month 0 stands for "the month the stretch before it ended in".
struct MonthStretch {
    short month = 0;
    int64_t in = 0;
    int64_t out = 0;
};

// What a run of log lines holds: its stretches of months, its addresses, its last texts. The
// stretches are taken away as they are applied; everything else adds up over the whole part.
struct ChunkTally {
    std::vector<MonthStretch> stretches;
    AddressTable users;
    int64_t linesRead = 0;
    int64_t linesSkipped = 0;
    bool hasLines = false, hasIn = false, hasOut = false;
    ShownText endingDate, currentIn, currentOut;
    QString error;

    PendingText pendingIn, pendingOut;
    std::string scratch;
};

// Tallies the reader's lines until its end (true) or until keepGoing, asked every 4096 lines,
// says to pause (false). The texts are copied out of the reader's buffer before returning.
bool TallyLines(LogReader& reader, ChunkTally& tally, const std::function<bool()>& keepGoing);
