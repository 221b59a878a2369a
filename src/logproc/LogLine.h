#pragma once

#include <string_view>

// Reading one mail-log line: its month, date text, kind, and for a counted message the address
// and the text shown as the current message. Works on the line's bytes, without copying.

enum class LineKind {
    NotCounted,  // not "[I]", or neither marker
    Received,
    Sent,
    Skipped,  // a message line that lacks the parts its address needs; counts nothing
};

struct LogLine {
    short month = 0;            // 1..12, or 0 when characters 5 to 7 name no month
    std::string_view dateText;  // characters 5 to 10, or what the line has of them
    LineKind kind = LineKind::NotCounted;
    bool skippedSent = false;      // Skipped: a sent line without "From: " (not a received one)
    std::string_view address;      // for Received and Sent
    std::string_view currentText;  // from the first "To: " to the end; empty when there is none
};

// 1 for "Jan" .. 12 for "Dec", comparing the whole text exactly; 0 for anything else.
short MonthNumber(std::string_view text);

LogLine ReadLogLine(std::string_view line);
