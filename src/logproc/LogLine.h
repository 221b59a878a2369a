#pragma once

#include <cstddef>
#include <string_view>

// Reading one mail-log line: its month, date text, kind, and for a counted message the address
// and the text shown as the current message. Works on the line's bytes, without copying.

// The longest address counted. No mail address comes near it (a path is at most 256 bytes);
// what is longer is the rest of a damaged or hostile line, which counts nothing, so that what a
// run keeps of one line stays small whatever the log holds.
inline constexpr size_t kMaxAddressBytes = 1024;

enum class LineKind {
    NotCounted,  // not "[I]", or neither marker
    Received,
    Sent,
    Skipped,  // a message line without a usable address (none, or over kMaxAddressBytes);
              // counts nothing
};

struct LogLine {
    short month = 0;            // 1..12, or 0 when characters 5 to 7 name no month
    std::string_view dateText;  // characters 5 to 10, or what the line has of them
    LineKind kind = LineKind::NotCounted;
    bool skippedSent = false;      // Skipped: a sent line (not a received one)
    std::string_view address;      // for Received and Sent
    std::string_view currentText;  // from the first "To: " to the end; empty when there is none
};

// 1 for "Jan" .. 12 for "Dec", comparing the whole text exactly; 0 for anything else.
short MonthNumber(std::string_view text);

LogLine ReadLogLine(std::string_view line);
