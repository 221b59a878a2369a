#pragma once

#include <QFont>

// The window texts name classic fonts; each maps to the closest installed family.
namespace Fonts {
QFont courier(double pointSize);
QFont msSansSerif(double pointSize, bool bold = false);
}  // namespace Fonts
