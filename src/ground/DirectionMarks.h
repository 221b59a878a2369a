#pragma once

// The marks that turn the direction of the text around them, so that an address holding one
// reads as another (U+202E shows "moc.knab@x" as "x@bank.com"); and the line and paragraph
// separators, which some viewers take for line ends. Text from a log shows them as escapes.
inline bool IsDirectionMark(char16_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}
