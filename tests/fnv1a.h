// FNV-1a, 64 bits: the digest the golden tests pin their outputs with.
#ifndef BV_TEST_FNV1A_H
#define BV_TEST_FNV1A_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

const uint64_t FNV1A_BASIS = 14695981039346656037ull;

// The digest of n bytes, continuing from h (a digest of what came before).
inline uint64_t fnv1a(const void* data, size_t n, uint64_t h = FNV1A_BASIS)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The catalog's digest tests began from this seed (the basis one digit
// short); the values they pin keep it.
const uint64_t FNV1A_CATALOG_SEED = 1469598103934665603ull;

inline uint64_t fnv1a_catalog(const std::string& bytes)
{
    return fnv1a(bytes.data(), bytes.size(), FNV1A_CATALOG_SEED);
}

// fnv1a_catalog of a whole file's bytes (of nothing when it cannot be read).
inline uint64_t fnv1a_catalog_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return fnv1a_catalog(std::string(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()));
}

#endif
