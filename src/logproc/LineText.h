#pragma once

#include <QString>

#include <string>
#include <string_view>

// Text taken from a log line to be shown later: a line that is valid UTF-8 is read as UTF-8,
// any other as Latin-1. Only the first kShownCap bytes are kept: the text is only shown.
struct ShownText {
    static constexpr size_t kShownCap = 4096;

    std::string bytes;
    bool latin1 = false;

    void keep(std::string_view text, std::string_view line);
    // For a text whose line's encoding is already known.
    void keep(std::string_view text, bool lineIsUtf8);
    QString decode() const;
};

// A text still inside the reader's buffer; copied out only when the buffer moves or the text is
// about to be shown, not for every line.
struct PendingText {
    std::string_view text;
    std::string_view line;
    bool pending = false;

    void keepInto(ShownText* shown);
};

// Tells whether a text that arrives in pieces is valid UTF-8, keeping no more than the few
// bytes of a character cut between two pieces.
class Utf8Check {
public:
    void add(std::string_view piece);
    // After the last piece.
    bool valid() const { return m_valid && m_carry.empty(); }

private:
    bool m_valid = true;
    std::string m_carry;  // the start of a character that goes on in the next piece
    size_t m_need = 0;    // its bytes still to come
};

bool IsAscii(std::string_view s);

// The UTF-8 bytes an address is counted under. For a Latin-1 line they are converted into scratch.
std::string_view AddressKey(std::string_view address, std::string_view line, std::string& scratch);
std::string_view AddressKey(std::string_view address, bool lineIsUtf8, std::string& scratch);
