#pragma once

#include "logproc/AddressTable.h"
#include "logproc/LineText.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class LogReader;

// A stretch of lines of one month. Month 0 stands for "the month the stretch before it ended in".
struct MonthStretch {
    short month = 0;
    int64_t in = 0;
    int64_t out = 0;
};

// What a later part of a log holds, gathered on its own so that it can be read at the same time
// as the part before it and merged afterwards in log order.
struct ChunkTally {
    std::vector<MonthStretch> stretches;
    AddressTable users;
    int64_t linesRead = 0;
    int64_t linesSkipped = 0;
    bool hasLines = false, hasIn = false, hasOut = false;
    ShownText endingDate, currentIn, currentOut;
    QString error;
};

// Reads every line the reader gives and tallies it. position follows the reader; stop ends it
// early.
void TallyChunk(LogReader& reader, ChunkTally& tally, std::atomic<int64_t>& position,
                const std::atomic<bool>& stop);
