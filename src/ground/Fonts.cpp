/*
 * Builds fonts by family name with a style hint, which Qt's matching falls back to when the family
 * is not installed; applyProgramFont makes the 8.25-point sans serif the application default.
 */
#include "ground/Fonts.h"

#include <QGuiApplication>

namespace Fonts {

QFont courier(double pointSize) {
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

QFont msSansSerif(double pointSize, bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void applyProgramFont() {
    QGuiApplication::setFont(msSansSerif(8.25));
}

}  // namespace Fonts
