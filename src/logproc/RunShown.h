#pragma once

#include "logproc/ChunkTally.h"
#include "logproc/LineText.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string_view>

class MonthLedger;

// What the process window shows of a run. A box of a kind keeps its old text until the run
// counts a message of that kind, so the flags tell which texts the run has set.
struct RunDisplay {
    bool hasStartingDate = false;  // the log's first line has been read
    QString startingDate;
    QString endingDate;
    bool hasIn = false;
    QString inThisMonth, inTotal, currentIn;
    bool hasOut = false;
    QString outThisMonth, outTotal, currentOut;
    qint64 progressMaximum = 0;  // the log file's size; 0 when unknown (a pipe)
    qint64 progressValue = 0;    // byte position, counted from 1, of the next byte to read
    qint64 bytesRead = 0;        // of the log's text
    qint64 linesRead = 0;
    // The write at the end, which follows the reading: whether it has begun, how far it has come,
    // of how far it goes. Both 0 until the write knows its size; equal once it is done.
    bool writing = false;
    qint64 writeMaximum = 0;
    qint64 writeValue = 0;
};

struct RunSummary {
    QString startingDate;
    QString endingDate;
    // As the window shows them: the counters at the last message of each kind.
    double inThisMonth = 0, inTotal = 0, outThisMonth = 0, outTotal = 0;
    qint64 linesRead = 0;
    qint64 linesSkipped = 0;
    qint64 skippedSent = 0;  // of linesSkipped; the others are received lines
    qint64 bytes = 0;
    size_t addresses = 0;
    // What this run counted, and the addresses it added to the database (known once stored).
    qint64 received = 0, sent = 0;
    qint64 newAddresses = 0;
    QString monthName;  // the month row the run ended in
};

// The texts and counters the window shows while a run reads: the dates of the first and the
// latest line, the latest address of each kind, and each kind's month count and running total
// as they stood at its last message (a later change of month does not change them).
class RunShown {
public:
    // The first line's date, as the line shows it.
    void keepStartingDate(std::string_view dateText, std::string_view line);
    void setStartingDate(const ShownText& date);
    // Applies what the tally gathered since the last call: its months, through the ledger in log
    // order, and its texts.
    void apply(ChunkTally& tally, MonthLedger& ledger, const QDateTime& now);

    void fill(RunDisplay* display) const;
    void fill(RunSummary* summary, const MonthLedger& ledger) const;

private:
    struct Counters {
        int64_t month = 0, total = 0;
    };

    bool m_hasStartingDate = false;
    ShownText m_startingDate, m_endingDate, m_currentIn, m_currentOut;
    bool m_hasIn = false, m_hasOut = false;
    Counters m_in, m_out;  // at the last counted message of each kind
};
