#pragma once

#include "logproc/LineText.h"
#include "logproc/LogLine.h"

#include <cstdint>
#include <string>
#include <string_view>

// A line too long for the reader's buffer, read as it streams, piece by piece. It finds what
// ReadLogLine finds in a whole line, keeping only what a count needs: the date, the address
// (no more of it than kMaxAddressBytes and one byte, which is enough to refuse it) and the
// current-message text (capped, it is only shown).
class LongLineScan {
public:
    void add(std::string_view piece);

    // After the last piece.
    struct Result {
        short month = 0;
        std::string dateText;
        LineKind kind = LineKind::NotCounted;
        bool skippedSent = false;  // as in LogLine
        std::string address;
        std::string currentText;
        bool utf8 = true;  // the whole line is valid UTF-8
    };
    Result finish();

private:
    // Bytes from an offset of the line on, up to an optional stop byte and a cap.
    struct Part {
        int64_t start = -1;    // -1 while its lead-in has not been met
        bool stopped = false;  // the stop byte was met
        bool full = false;     // the cap was reached
        char stop = 0;
        size_t cap = SIZE_MAX;
        std::string text;
        void add(int64_t base, std::string_view bytes);
    };
    void search(std::string_view text, int64_t base, size_t startsBefore);

    int64_t m_seen = 0;      // bytes of the line before the current piece
    std::string m_tail;      // its last bytes, for lead-ins cut between two pieces
    bool m_counted = false;  // begins with "[I]"
    short m_month = 0;
    std::string m_date;
    bool m_received = false, m_client = false, m_sentTo = false;
    Part m_toText, m_toAddress, m_fromAddress;
    bool m_checkUtf8 = false;
    Utf8Check m_utf8;
};
