#pragma once

#include <QStringView>

// Characters as a reader counts them: a character of two UTF-16 units is one.
inline qsizetype CharacterCount(QStringView text) {
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --count;
    }
    return count;
}
