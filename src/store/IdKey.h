#pragma once

#include <string>
#include <string_view>

// The key by which two IDs are the same address: the ID's bytes with the ASCII letters folded to
// lower case, as the address matching has always been. Stored as a BLOB and compared byte by
// byte (SQLite's built-in BINARY), so that every SQLite program agrees with Corvana on which IDs
// are one and on their order; a NUL inside an ID is a byte like any other.
inline void AppendFoldedIdKey(std::string_view id, std::string* keys) {
    const size_t at = keys->size();
    keys->resize(at + id.size());
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        (*keys)[at + i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
}

inline void FoldIdKey(std::string_view id, std::string* key) {
    key->clear();
    AppendFoldedIdKey(id, key);
}

inline std::string FoldedIdKey(std::string_view id) {
    std::string key;
    FoldIdKey(id, &key);
    return key;
}
