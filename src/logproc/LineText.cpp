#include "logproc/LineText.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstring>

namespace {

bool isAscii(std::string_view s) {
    size_t i = 0;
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

bool isValidUtf8(std::string_view s) {
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8();
}

}  // namespace

void ShownText::keep(std::string_view text, std::string_view line) {
    bytes.assign(text.data(), text.size());
    latin1 = !isAscii(text) && !isValidUtf8(line);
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

std::string_view AddressKey(std::string_view address, std::string_view line, std::string& scratch) {
    if (isAscii(address) || isValidUtf8(line))
        return address;
    const QByteArray utf8 =
        QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())).toUtf8();
    scratch.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    return scratch;
}
