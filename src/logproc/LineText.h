#pragma once

#include <QString>

#include <string>
#include <string_view>

// Text taken from a log line to be shown later: a line that is valid UTF-8 is read as UTF-8,
// any other as Latin-1.
struct ShownText {
    std::string bytes;
    bool latin1 = false;

    void keep(std::string_view text, std::string_view line);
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

// The UTF-8 bytes an address is counted under. For a Latin-1 line they are converted into scratch.
std::string_view AddressKey(std::string_view address, std::string_view line, std::string& scratch);
