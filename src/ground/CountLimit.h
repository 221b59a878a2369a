#pragma once

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>

// Counts are held as doubles; above 2^53 a double no longer holds every whole number, so no
// count may pass kMax. One place says so for the processing run, the store and the edit window.
namespace CountLimit {

inline constexpr int64_t kMax = int64_t{1} << 53;  // 9,007,199,254,740,992

// Compared as whole numbers: as a double, 2^53 + 1 would read as 2^53.
inline constexpr bool isOver(int64_t count) {
    return count > kMax;
}

// A stored count as a whole number; one far past the largest count stays far past it.
inline int64_t asWhole(double stored) {
    constexpr double kFar = 4611686018427387904.0;  // 2^62
    return static_cast<int64_t>(std::clamp(stored, -kFar, kFar));
}

inline QString maxText() {
    return QString::number(kMax);
}

// Why a run that would take what past kMax is refused.
inline QString overLimitMessage(const QString& what) {
    return QObject::tr(
               "This log would take %1 past %2, the largest count Corvana can hold. "
               "Nothing was changed.")
        .arg(what, maxText());
}

}  // namespace CountLimit
