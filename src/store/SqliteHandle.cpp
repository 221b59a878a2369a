#include "store/SqliteHandle.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

inline int foldByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

int compareIds(void*, int lengthA, const void* dataA, int lengthB, const void* dataB) {
    const auto* a = static_cast<const unsigned char*>(dataA);
    const auto* b = static_cast<const unsigned char*>(dataB);
    const int common = std::min(lengthA, lengthB);
    // As the built-in NOCASE: folded bytes up to the first NUL of a, then the lengths.
    int i = 0;
    for (; i < common && a[i] != 0; ++i) {
        if (const int d = foldByte(a[i]) - foldByte(b[i]))
            return d;
    }
    if (i < common && b[i] != 0)
        return -foldByte(b[i]);
    if (lengthA != lengthB)
        return lengthA - lengthB;
    // Where the built-in one sees no difference, the bytes after the NUL decide.
    for (; i < common; ++i) {
        if (const int d = foldByte(a[i]) - foldByte(b[i]))
            return d;
    }
    return 0;
}

}  // namespace

sqlite3* SqliteHandle(const QSqlDatabase& db) {
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || std::strcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

bool InstallIdCollation(sqlite3* handle) {
    return handle && sqlite3_create_collation_v2(handle, "NOCASE", SQLITE_UTF8, nullptr,
                                                 &compareIds, nullptr) == SQLITE_OK;
}
