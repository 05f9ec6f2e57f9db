// The fast text order and hash give exactly the values of their plain
// definitions: strcmp_nc folding with the C library's tolower in the "C"
// locale, memhash stepping bit by bit. Stored hashes and sort orders of
// existing catalogs depend on both.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pstrings.h"

namespace {

int plain_lower(char c)
{
    int v = static_cast<signed char>(c);
    return v >= 0 ? std::tolower(v) : v;
}

bool digit(int c) { return c >= '0' && c <= '9'; }

// The digit run of t starting at i, without its leading zeros.
std::string run_value(const std::string& t, size_t i, size_t* end)
{
    size_t j = i;
    while (j < t.size() && digit(t[j]))
        ++j;
    *end = j;
    size_t k = i;
    while (k < j && t[k] == '0')
        ++k;
    return t.substr(k, j - k);
}

// By positions in copies: equal folded characters move on; a run of
// digits on both sides is read from the run's start and compared by value.
int plain_strcmp_nc(const char* pa, const char* pb)
{
    if (pa == pb || !pa || !pb)
        return pa == pb ? 0 : pa ? 1 : -1;
    const std::string a(pa), b(pb); // terminator at index size()
    size_t i = 0, j = 0, runstart = 0;
    while (true) {
        const int x = plain_lower(a.c_str()[i]), y = plain_lower(b.c_str()[j]);
        if (x == y && y == 0)
            return 0;
        if (x == y) {
            ++i, ++j;
            continue;
        }
        if (digit(x) != digit(y))
            return digit(x) ? 1 : -1;
        if (!digit(x))
            return x - y;
        size_t back = 0;
        while (i - back > runstart && digit(a[i - back - 1]))
            ++back;
        size_t ea, eb;
        const std::string va = run_value(a, i - back, &ea), vb = run_value(b, j - back, &eb);
        if (va.size() != vb.size())
            return va.size() > vb.size() ? 1 : -1;
        if (va != vb)
            return va > vb ? 1 : -1;
        i = ea;
        j = eb;
        runstart = i;
    }
}

uint64_t plain_memhash(const void* data, size_t length, int bits)
{
    static const unsigned char step_of[65] = {
        1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  3,  3,  5,  5,  5,  7,  7,  7,  7,  7,  7,  11,
        13, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 13, 13, 13, 13, 13, 13, 17, 17, 17, 17, 17,
        17, 17, 17, 17, 17, 17, 17, 19, 19, 19, 19, 19, 19, 23, 23, 23, 23, 23, 23, 23, 23};
    if (bits < 1 || bits > 64)
        bits = 64;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0;
    int shift = 0;
    for (size_t i = 0; i < length; ++i) {
        uint64_t v = (157u * p[i]) & 0xff;
        if (shift + 8 > bits)
            h ^= v >> (bits - shift);
        h ^= v << shift;
        shift += step_of[bits];
        if (shift >= bits)
            shift -= bits;
    }
    if (bits < 64)
        h &= (uint64_t(1) << bits) - 1;
    return h;
}

// Texts that stress folding, digit runs and the end of a text.
std::vector<std::string> tricky_texts()
{
    std::vector<std::string> t = {
        "", "a", "A", "z", "Z", "@", "[", "`", "{", "_", "0", "00", "007", "7", "9", "10",
        "img9", "IMG10", "img010", "x007y", "X7Z", "a1b2c3", "A01B02C03", "abc", "ABC1",
        "\xe9t\xe9", "\xc9T\xc9", "ete", "\x80", "\xff", "\x7f", "a\xff", "a\x80z", "\xc3\xa9",
        "\xc3\x89", "18446744073709551616", "18446744073709551617", "0018446744073709551616",
        "99999999999999999999999", "n12x", "n000000000000000000000000012", "Subject 100",
        "subject 99", "SUBJECT 0100", "2010:01:01 00:00:00", "2010:12:31 23:59:59",
        "2010:1:1", " ", "  a", "a ", "1 2", "12", "1a", "a1", "A_", "a_"};
    // Every pair of one of these bytes, so every fold and digit boundary meets.
    const char bytes[] = {'a', 'A', 'z', 'Z', '0', '5', '9', '_', ' ', '@', '[', '`', '{',
                          '\x7f', '\x80', '\xc0', '\xe9', '\xff'};
    for (char x : bytes)
        for (char y : bytes)
            t.push_back(std::string{x, y});
    return t;
}

TEST(TextOrder, FoldedCompareEqualsPlainDefinitionOnTrickyTexts)
{
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    const std::vector<std::string> t = tricky_texts();
    for (const std::string& a : t)
        for (const std::string& b : t)
            ASSERT_EQ(strcmp_nc(a.c_str(), b.c_str()), plain_strcmp_nc(a.c_str(), b.c_str()))
                << '"' << a << "\" vs \"" << b << '"';
}

TEST(TextOrder, FoldedCompareEqualsPlainDefinitionOnRandomTexts)
{
    std::mt19937 rng(20261214);
    // A small alphabet makes long common prefixes and digit runs likely.
    const char alphabet[] = "aAbB09 5_\xe9\xc9\xff";
    std::uniform_int_distribution<int> pick(0, (int)sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 12);
    auto text = [&] {
        std::string s((size_t)length(rng), ' ');
        for (char& c : s)
            c = alphabet[pick(rng)];
        return s;
    };
    for (int i = 0; i < 200000; i++) {
        std::string a = text(), b = text();
        if (i % 3 == 0)
            b = a.substr(0, a.size() / 2) + b; // shared prefix
        ASSERT_EQ(strcmp_nc(a.c_str(), b.c_str()), plain_strcmp_nc(a.c_str(), b.c_str()))
            << '"' << a << "\" vs \"" << b << '"';
    }
}

TEST(TextOrder, CaseInsensitiveSearchAndHashFoldOnlyAsciiLetters)
{
    EXPECT_STREQ(strstr_nc("xx\xc9T\xc9", "\xc9t"), "\xc9T\xc9");
    EXPECT_STREQ(strstr_nc("photo IMG_0042.JPG", "img_0042.jpg"), "IMG_0042.JPG");
    EXPECT_EQ(strstr_nc("\xc9t\xc9", "\xe9t\xe9"), nullptr); // no fold above 127
    EXPECT_EQ(strhash_nc("\xc9Z[", 32), strhash("\xc9z[", 32));
}

TEST(TextOrder, HashEqualsPlainDefinitionForEveryWidth)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> data(300);
    for (unsigned char& c : data)
        c = (unsigned char)rng();
    for (int bits = -1; bits <= 66; bits++)
        for (size_t n : {0, 1, 7, 8, 9, 31, 32, 33, 64, 65, 299, 300})
            ASSERT_EQ(memhash(data.data(), n, bits), plain_memhash(data.data(), n, bits))
                << "bits " << bits << " length " << n;
}

} // namespace
