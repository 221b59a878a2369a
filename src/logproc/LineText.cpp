/*
 * Decides whether line text is read as UTF-8 or Latin-1, keeps a capped copy of text to show,
 * checks UTF-8 that arrives in pieces, and turns addresses from Latin-1 lines into UTF-8 so that
 * one address counts under one key.
 */
#include "logproc/LineText.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool isValidUtf8(std::string_view s) {
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8();
}

// The length of the character a lead byte starts; 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
    // 0x80 to 0xbf are continuation bytes and 0xf8 upward start no character, hence 0 for both.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xf0)
        return lead < 0xf8 ? 4 : 0;
    if (lead >= 0xe0)
        return 3;
    return lead >= 0xc0 ? 2 : 0;
}

}  // namespace

bool IsAscii(std::string_view s) {
    size_t i = 0;
    // Eight bytes at a time: a word with any byte's top bit set fails the mask.
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    }
    return true;
}

void ShownText::keep(std::string_view text, std::string_view line) {
    // An ASCII text is taken as UTF-8 without checking its line; otherwise the validity of the
    // whole line decides.
    keep(text, IsAscii(text) || isValidUtf8(line));
}

void ShownText::keep(std::string_view text, bool lineIsUtf8) {
    latin1 = !lineIsUtf8 && !IsAscii(text);
    size_t length = std::min(text.size(), kShownCap);
    // Never cut a UTF-8 character in half.
    if (length < text.size() && !latin1) {
        // Walks back off continuation bytes. With a three-byte character at 4095 to 4097, byte
        // 4096 is a continuation, so 4095 bytes are kept.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
            --length;
    }
    bytes.assign(text.data(), length);
}

QString ShownText::decode() const {
    const auto size = static_cast<qsizetype>(bytes.size());
    return latin1 ? QString::fromLatin1(bytes.data(), size) : QString::fromUtf8(bytes.data(), size);
}

void PendingText::keepInto(ShownText* shown) {
    if (pending)
        shown->keep(text, line);
    pending = false;
}

void Utf8Check::add(std::string_view piece) {
    if (!m_valid)
        return;
    // First finish the character the last piece cut.
    while (m_need > 0 && !piece.empty()) {
        m_carry.push_back(piece.front());
        piece.remove_prefix(1);
        --m_need;
    }
    if (m_need == 0 && !m_carry.empty()) {
        m_valid = isValidUtf8(m_carry);
        m_carry.clear();
    }
    if (piece.empty() || !m_valid)
        return;
    // Then hold back a character that this piece cuts.
    size_t whole = piece.size();
    // Looks back up to three bytes for the last lead byte. If the character it starts is longer
    // than the bytes left, those bytes are carried to the next piece.
    for (size_t back = 1; back <= std::min<size_t>(3, piece.size()); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if ((byte & 0xc0) == 0x80)
            continue;
        const size_t length = sequenceLength(byte);
        if (length > back) {
            whole = piece.size() - back;
            m_carry.assign(piece.substr(whole));
            m_need = length - back;
        }
        break;
    }
    m_valid = isValidUtf8(piece.substr(0, whole));
}

std::string_view AddressKey(std::string_view address, std::string_view line, std::string& scratch) {
    return AddressKey(address, IsAscii(address) || isValidUtf8(line), scratch);
}

std::string_view AddressKey(std::string_view address, bool lineIsUtf8, std::string& scratch) {
    // The returned view is either the address itself or scratch, and lasts only as long as that
    // does.
    if (lineIsUtf8 || IsAscii(address))
        return address;
    const QByteArray utf8 =
        QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())).toUtf8();
    scratch.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    return scratch;
}
