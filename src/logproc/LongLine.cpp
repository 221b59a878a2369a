/*
 * Scans a line given in pieces, tracking lead-ins by their offset in the whole line and gathering
 * capped parts after them. Each piece is searched twice: once in a junction of the previous
 * piece's tail and this piece's head, so lead-ins cut between pieces are met, and once on its own.
 * Then the piece feeds the parts, which trim it to their start, stop byte and cap. finish
 * classifies the line and resets the scanner.
 */
#include "logproc/LongLine.h"

#include <algorithm>

namespace {

constexpr std::string_view kReceived = "SMTP Server: New mail posted to POP3 folder.";
constexpr std::string_view kClient = "SMTP Client:";
constexpr std::string_view kSentTo = "Sent To:";
constexpr std::string_view kTo = "To: ";
constexpr std::string_view kFrom = "From: ";
// A lead-in cut between two pieces starts within the last kOverlap bytes of the earlier one, since
// no lead-in here is longer than kReceived.
constexpr size_t kOverlap = kReceived.size() - 1;

}  // namespace

// Nothing is taken before the start is met, after the stop byte or cap, or from bytes that end
// before the start; with start 105 and base 100, the first 5 bytes are dropped.
void LongLineScan::Part::add(int64_t base, std::string_view bytes) {
    if (start < 0 || stopped || full || start >= base + static_cast<int64_t>(bytes.size()))
        return;
    if (start > base)
        bytes.remove_prefix(static_cast<size_t>(start - base));
    if (stop) {
        const size_t at = bytes.find(stop);
        if (at != std::string_view::npos) {
            bytes = bytes.substr(0, at);
            stopped = true;
        }
    }
    // Reaching exactly the room left also marks the part full, so later pieces are ignored.
    if (bytes.size() >= cap - text.size()) {
        bytes = bytes.substr(0, cap - text.size());
        full = true;
    }
    text.append(bytes);
}

// Only matches starting before startsBefore count, so the junction search skips lead-ins lying
// wholly in the piece, which the piece's own search finds.
void LongLineScan::search(std::string_view text, int64_t base, size_t startsBefore) {
    auto found = [&](std::string_view needle) {
        const size_t at = text.find(needle);
        return at < startsBefore ? base + static_cast<int64_t>(at) : -1;
    };
    if (!m_received && found(kReceived) >= 0) {
        m_received = true;
        m_fromAddress = {};  // a received line never counts its sender
    }
    m_client = m_client || found(kClient) >= 0;
    m_sentTo = m_sentTo || found(kSentTo) >= 0;
    if (m_toText.start < 0) {
        if (const int64_t to = found(kTo); to >= 0) {
            m_toText.start = to;
            m_toAddress.start = to + static_cast<int64_t>(kTo.size());
        }
    }
    if (m_fromAddress.start < 0 && !m_received) {
        if (const int64_t from = found(kFrom); from >= 0)
            m_fromAddress.start = from + static_cast<int64_t>(kFrom.size());
    }
}

void LongLineScan::add(std::string_view piece) {
    if (m_seen == 0) {
        // The first piece is far longer than the line's head.
        const LogLine head = ReadLogLine(piece.substr(0, 10));
        m_month = head.month;
        m_date.assign(head.dateText);
        m_counted = piece.substr(0, 3) == "[I]";
        m_checkUtf8 = m_counted || !IsAscii(m_date);
        m_toText.cap = ShownText::kShownCap;
        m_toAddress.stop = ',';
        // One byte over the limit tells an address too long to count.
        m_toAddress.cap = m_fromAddress.cap = kMaxAddressBytes + 1;
    }
    if (m_checkUtf8)
        m_utf8.add(piece);
    if (m_counted) {
        // The tail's first byte as a line offset: 2000 bytes seen with a 43-byte tail gives 1957.
        const int64_t tailBase = m_seen - static_cast<int64_t>(m_tail.size());
        const bool toMet = m_toText.start >= 0, fromMet = m_fromAddress.start >= 0;
        // Lead-ins that begin in the previous piece's tail and end in this one, then the piece.
        const std::string junction = m_tail + std::string(piece.substr(0, kOverlap));
        search(junction, tailBase, m_tail.size());
        search(piece, m_seen, piece.size());
        // Only a part whose start this piece's searches just met takes the tail. A part met
        // earlier already took those bytes with the previous piece, and a start met inside the
        // piece lies past the tail, so the tail is ignored.
        if (!toMet) {
            m_toText.add(tailBase, m_tail);
            m_toAddress.add(tailBase, m_tail);
        }
        if (!fromMet)
            m_fromAddress.add(tailBase, m_tail);
        m_toText.add(m_seen, piece);
        m_toAddress.add(m_seen, piece);
        m_fromAddress.add(m_seen, piece);
        // Keeps the last kOverlap bytes seen; a short piece is appended and the front trimmed, so
        // from a full tail a 10-byte piece drops the tail's first 10 bytes.
        if (piece.size() >= kOverlap) {
            m_tail.assign(piece.substr(piece.size() - kOverlap));
        } else {
            m_tail.append(piece);
            m_tail.erase(0, m_tail.size() - std::min(m_tail.size(), kOverlap));
        }
    }
    m_seen += static_cast<int64_t>(piece.size());
}

LongLineScan::Result LongLineScan::finish() {
    Result r;
    r.month = m_month;
    r.dateText = std::move(m_date);
    r.utf8 = !m_checkUtf8 || m_utf8.valid();
    // A received marker decides the kind even when the sent markers also appear; with neither, the
    // kind stays NotCounted.
    if (m_received) {
        // Without "To: " and a "," behind it there is no address to count the message for.
        const bool usable = m_toAddress.stopped && m_toAddress.text.size() <= kMaxAddressBytes;
        r.kind = usable ? LineKind::Received : LineKind::Skipped;
        if (r.kind == LineKind::Received) {
            r.address = std::move(m_toAddress.text);
            r.currentText = std::move(m_toText.text);
        }
    } else if (m_client && m_sentTo) {
        const bool usable =
            m_fromAddress.start >= 0 && m_fromAddress.text.size() <= kMaxAddressBytes;
        r.kind = usable ? LineKind::Sent : LineKind::Skipped;
        r.skippedSent = r.kind == LineKind::Skipped;
        if (r.kind == LineKind::Sent) {
            r.address = std::move(m_fromAddress.text);
            r.currentText = std::move(m_toText.text);
        }
    }
    *this = LongLineScan{};
    return r;
}
