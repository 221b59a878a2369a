#pragma once

#include <QFont>

// The window texts name classic fonts; each maps to the closest installed family.
namespace Fonts {
QFont courier(double pointSize);
QFont msSansSerif(double pointSize, bool bold = false);
// The windows are laid out in twips for an 8-point sans serif; a larger desktop font would clip
// their labels, so the program uses that size throughout.
void applyProgramFont();
}  // namespace Fonts
