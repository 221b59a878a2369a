#include "logproc/LogLine.h"

#include "logproc/FindByte.h"

#include <cstring>

namespace {

// Needles as arrays, so their lengths are known when compiling and the compares inline.
constexpr char kSmtp[] = "SMTP ";
constexpr char kReceivedTail[] = "Server: New mail posted to POP3 folder.";
constexpr char kClientTail[] = "Client:";
constexpr char kSentToMarker[] = "Sent To:";
constexpr char kRecipientLeadIn[] = "To: ";
constexpr char kSenderLeadIn[] = "From: ";

template <size_t N>
constexpr size_t length(const char (&)[N]) {
    return N - 1;
}

template <size_t N>
bool startsWith(std::string_view s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && std::memcmp(s.data(), prefix, N - 1) == 0;
}

// Substring search that skips to the needle's first byte. On lines of a hundred bytes this
// beats memmem, whose set-up per call costs more than the search itself.
template <size_t N>
size_t find(std::string_view hay, const char (&needle)[N], size_t from = 0) {
    constexpr size_t n = N - 1;
    const char* p = hay.data() + from;
    const char* const end = hay.data() + hay.size();
    while (static_cast<size_t>(end - p) >= n) {
        p = FindByte(p, end - n + 1, needle[0]);
        if (!p)
            return std::string_view::npos;
        if (std::memcmp(p + 1, needle + 1, n - 1) == 0)
            return static_cast<size_t>(p - hay.data());
        ++p;
    }
    return std::string_view::npos;
}

}  // namespace

short MonthNumber(std::string_view text) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 3)
        return 0;
    for (short m = 0; m < 12; ++m) {
        if (text == kMonths[m])
            return static_cast<short>(m + 1);
    }
    return 0;
}

LogLine ReadLogLine(std::string_view line) {
    LogLine result;
    if (line.size() > 4) {
        result.dateText = line.substr(4, 6);
        result.month = MonthNumber(line.substr(4, 3));
    }
    if (line.size() < 3 || line[0] != '[' || line[1] != 'I' || line[2] != ']')
        return result;

    // Both the received marker and "SMTP Client:" begin with "SMTP ", so one walk over the
    // occurrences of "SMTP " finds either of them anywhere in the line.
    bool received = false;
    bool client = false;
    for (size_t at = find(line, kSmtp); at != std::string_view::npos;
         at = find(line, kSmtp, at + 1)) {
        const std::string_view tail = line.substr(at + length(kSmtp));
        if (startsWith(tail, kReceivedTail)) {
            received = true;
            break;
        }
        client = client || startsWith(tail, kClientTail);
    }

    // Most lines are neither: they need no further search.
    if (!received && !client)
        return result;
    const size_t to = find(line, kRecipientLeadIn);
    if (received) {
        // Without "To: " and a "," behind it there is no address to count the message for.
        if (to == std::string_view::npos) {
            result.kind = LineKind::Skipped;
            return result;
        }
        const std::string_view rest = line.substr(to + length(kRecipientLeadIn));
        const size_t comma = rest.find(',');
        if (comma == std::string_view::npos || comma > kMaxAddressBytes) {
            result.kind = LineKind::Skipped;
            return result;
        }
        result.kind = LineKind::Received;
        result.currentText = line.substr(to);
        result.address = rest.substr(0, comma);
        return result;
    }

    if (client && find(line, kSentToMarker) != std::string_view::npos) {
        const size_t from = find(line, kSenderLeadIn);
        if (from == std::string_view::npos) {
            result.kind = LineKind::Skipped;
            result.skippedSent = true;
            return result;
        }
        result.address = line.substr(from + length(kSenderLeadIn));
        if (result.address.size() > kMaxAddressBytes) {
            result.address = {};
            result.kind = LineKind::Skipped;
            result.skippedSent = true;
            return result;
        }
        result.kind = LineKind::Sent;
        result.currentText = to == std::string_view::npos ? std::string_view() : line.substr(to);
    }
    return result;
}
