#include "ground/modShared.h"

#include <cmath>

namespace modShared {

double MaxOf(double first, double second) {
    return first > second ? first : second;
}

double MinOf(double first, double second) {
    return first < second ? first : second;
}

QString CountText(double count) {
    return QLatin1Char(' ') + QString::number(count, 'f', 0);
}

double RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is round-half-to-even unless changed.
    return std::nearbyint(value);
}

}  // namespace modShared
