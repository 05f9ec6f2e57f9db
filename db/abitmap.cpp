/*
 * Packs bits into 32-bit words, lowest bit first, and builds a two-dimensional map on top by
 * numbering pixels row after row without padding. Copies and shifts at odd bit offsets go through
 * moveBits, which copes with overlap. Combining a part of a map lifts it into a temporary, works
 * there and writes it back clipped. Filling and inverting act on whole words, so the bits past
 * count in the last word are arbitrary, and counting, searching and comparing must mask them off.
 * The two-dimensional class drops width and height to zero when its bit store could not be
 * allocated.
 */
#include "abitmap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

uint32_t ABitMap::dummy;
unsigned char ABitMap::bitsIn[256];

namespace {

const uint32_t ALL = 0xffffffffu;

// A 32-bit shift by 32 is undefined, so the full mask is a case of its own.
inline uint32_t low_mask(unsigned n) { return n >= 32 ? ALL : (uint32_t(1) << n) - 1; }

// Reads n (1 to 32) bits at bit position pos.
inline uint32_t get_bits(const uint32_t* a, uint64_t pos, unsigned n)
{
    uint64_t w = pos >> 5;
    unsigned off = pos & 31;
    uint64_t v = a[w] >> off;
    // The next word is touched only when the field reaches into it, so a field ending at the last
    // word never reads past the array. With pos 30 and n 5, two bits come from word 0 and three
    // from word 1, moved up by 2.
    if (off + n > 32)
        v |= uint64_t(a[w + 1]) << (32 - off);
    return static_cast<uint32_t>(v) & low_mask(n);
}

// Writes the low n (1 to 32) bits of v at bit position pos.
inline void put_bits(uint32_t* a, uint64_t pos, unsigned n, uint32_t v)
{
    uint64_t w = pos >> 5;
    unsigned off = pos & 31;
    // The mask is built in 64 bits so that one shift serves both words. For pos 30 and n 5 it is
    // 0x7C0000000: 0xC0000000 applies to the first word and 0x7 to the second.
    uint64_t mask = uint64_t(low_mask(n)) << off;
    uint64_t val = uint64_t(v) << off;
    a[w] = static_cast<uint32_t>((a[w] & ~mask) | (val & mask));
    if (off + n > 32) {
        uint32_t hm = static_cast<uint32_t>(mask >> 32);
        a[w + 1] = (a[w + 1] & ~hm) | (static_cast<uint32_t>(val >> 32) & hm);
    }
}

// strchr also finds the terminating zero, so a zero op has to be refused first.
bool combining_op(char op) { return op && strchr("&|^-><", op); }

// tmp := tmp op src, for maps of equal size.
template <typename Map> void combine(Map& tmp, char op, const Map& src)
{
    switch (op) {
    case '&': tmp &= src; break;
    case '|': tmp |= src; break;
    case '^': tmp ^= src; break;
    case '<':
        // Gives ~tmp & src, the bits of src that tmp lacks. The default case, for '>' and '-', is
        // the reverse: the bits of tmp that src lacks.
        tmp.Invert();
        tmp &= src;
        break;
    default: tmp.ClearBitsFrom(src); break;
    }
}

// Asks for at least one word, so a null result can only mean that memory ran out. The words are
// not initialised.
uint32_t* alloc_words(uint32_t n) { return static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (n ? n : 1))); }

// Must stay in ascending order, because primeAbove returns the first entry that is large enough.
const uint32_t primes[] = {31,     61,     127,     251,     509,     1021,    2039,
                           4093,   8191,   16381,   32749,   65521,   131071,  262139,
                           524287, 1048573, 2097143, 4194301, 8388593};

} // namespace

void moveBits(uint32_t* dst, uint32_t dstBit, const uint32_t* src, uint32_t srcBit,
              uint32_t count)
{
    if (!count || (dst == src && dstBit == srcBit))
        return;
    // As memmove: when the source lies below the destination, run downward.
    uint64_t sa = uint64_t(reinterpret_cast<uintptr_t>(src)) * 8 + srcBit;
    // Start positions are compared as absolute bit addresses, since the two pointers may lie in
    // the same array at different words.
    uint64_t da = uint64_t(reinterpret_cast<uintptr_t>(dst)) * 8 + dstBit;
    if (sa < da) {
        uint32_t rem = count;
        while (rem) {
            unsigned n = rem < 32 ? rem : 32;
            // The highest bits go first, so a source bit is read before the copy overwrites it. A
            // count of 40 moves bits 8 to 39 and then bits 0 to 7.
            rem -= n;
            put_bits(dst, uint64_t(dstBit) + rem, n, get_bits(src, uint64_t(srcBit) + rem, n));
        }
        return;
    }
    for (uint32_t done = 0; done < count;) {
        unsigned n = count - done < 32 ? count - done : 32;
        put_bits(dst, uint64_t(dstBit) + done, n, get_bits(src, uint64_t(srcBit) + done, n));
        done += n;
    }
}

// Rounds to the nearest integer, so 3 gives 2. Expand may pass a negative value for its outermost
// rows and relies on getting 0.
int iSqrt(double x) { return x <= 0 ? 0 : static_cast<int>(std::sqrt(x) + 0.5); }

uint32_t primeAbove(uint32_t n)
{
    for (uint32_t p : primes)
        if (p >= n)
            return p;
    // Above the largest table entry n itself comes back, prime or not.
    return n;
}

// The assignment compares lengths and may free words, so the members must already describe an
// empty map here.
ABitMap::ABitMap(const ABitMap& other) { *this = other; }

ABitMap& ABitMap::operator=(const ABitMap& other)
{
    if (this == &other)
        return *this;
    // Maps with the same number of words reuse the buffer, even if their bit counts differ. If
    // allocation fails the map stays empty, which callers can detect by comparing lengths.
    if (bmlen() != other.bmlen()) {
        free(words);
        words = nullptr;
        count = 0;
        if (other.bmlen()) {
            words = alloc_words(other.bmlen());
            if (!words)
                return *this;
        }
    }
    count = other.count;
    if (words)
        memcpy(words, other.words, sizeof(uint32_t) * bmlen());
    return *this;
}

ABitMap::~ABitMap() { free(words); }

// True only when this call changed the bit from 0 to 1. An index out of range gives false, just
// like a bit that was already set.
bool ABitMap::TestAndSet(uint32_t i)
{
    if (i >= count)
        return false;
    uint32_t& w = words[i >> 5];
    bool was = (w & Bit(i)) != 0;
    w |= Bit(i);
    return !was;
}

bool ABitMap::NewBitMap(uint32_t n, bool value)
{
    // The sum is taken in 64 bits because n + 31 would wrap for n close to the 32-bit limit.
    uint32_t len = static_cast<uint32_t>((uint64_t(n) + 31) / 32);
    if (len != bmlen()) {
        free(words);
        words = len ? alloc_words(len) : nullptr;
        if (!words)
            n = 0;
    }
    count = n;
    ClearBitMap(value);
    // A request for zero bits also returns false, as it leaves no words.
    return words != nullptr;
}

void ABitMap::ClearBitMap(bool value)
{
    if (words)
        memset(words, value ? 0xff : 0, sizeof(uint32_t) * bmlen());
}

void ABitMap::ClearBits(uint32_t start, uint32_t n, bool value)
{
    if (start >= count || !n)
        return;
    // n is compared with the room left rather than added to start first, so a huge n is clipped
    // instead of wrapping.
    uint64_t end = uint64_t(start) + (n < count - start ? n : count - start);
    uint64_t i = start;
    while (i < end) {
        unsigned off = i & 31;
        // Each step ends at a word boundary or at the end of the range. Start 30 with n 5 changes
        // bits 30 and 31 of the first word, then bits 0 to 2 of the next.
        unsigned len = static_cast<unsigned>(end - i < 32 - off ? end - i : 32 - off);
        uint32_t mask = low_mask(len) << off;
        uint32_t& w = words[i >> 5];
        w = value ? (w | mask) : (w & ~mask);
        i += len;
    }
}

void ABitMap::Invert()
{
    for (uint32_t i = 0, n = bmlen(); i < n; ++i)
        words[i] = ~words[i];
}

uint32_t ABitMap::SumTotal(bool value) const
{
    // The entry for 255 is 8 once the table is filled, so a zero there means it has yet to be
    // built.
    if (!bitsIn[255])
        for (int b = 0; b < 256; ++b)
            bitsIn[b] = static_cast<unsigned char>(__builtin_popcount(b));
    uint32_t n = bmlen();
    // Index of the partly used last word, or n when there is none. For 40 bits, n is 2 and full is
    // 1, and only the low 8 bits of word 1 are counted.
    uint32_t full = count & 31 ? n - 1 : n;
    uint32_t sum = 0;
    for (uint32_t i = 0; i <= full && i < n; ++i) {
        uint32_t w = i < full ? words[i] : words[i] & low_mask(count & 31);
        sum += bitsIn[w & 0xff] + bitsIn[(w >> 8) & 0xff] + bitsIn[(w >> 16) & 0xff] +
               bitsIn[w >> 24];
    }
    return value ? sum : count - sum;
}

// Returns the first index from start on whose bit equals value, or count when there is none. The
// index runs in 64 bits so that stepping past the last word cannot wrap.
uint32_t ABitMap::Find(uint32_t start, bool value) const
{
    for (uint64_t i = start; i < count; i = (i | 31) + 1) {
        uint32_t w = value ? words[i >> 5] : ~words[i >> 5];
        // Hides the bits below start in the first word. Later rounds begin on a word boundary,
        // where the mask hides nothing.
        w &= ALL << (i & 31);
        if (w) {
            uint64_t found = (i & ~uint64_t(31)) + __builtin_ctz(w);
            // A hit among the spare bits past the end counts as not found.
            return found < count ? static_cast<uint32_t>(found) : count;
        }
    }
    return count;
}

uint32_t ABitMap::Find(int start, bool value) const
{
    return Find(start < 0 ? 0u : static_cast<uint32_t>(start), value);
}

bool ABitMap::Find(uint32_t* pos, bool value) const
{
    if (!pos || *pos >= count)
        return false;
    *pos = Find(*pos, value);
    return *pos < count;
}

bool ABitMap::operator==(const ABitMap& other) const
{
    if (this == &other)
        return true;
    if (count != other.count)
        return false;
    uint32_t n = bmlen();
    if (!n)
        return true;
    if (memcmp(words, other.words, sizeof(uint32_t) * (n - 1)))
        return false;
    // The last word is compared apart from the others, because its spare bits may differ between
    // equal maps.
    uint32_t mask = count & 31 ? low_mask(count & 31) : ALL;
    return ((words[n - 1] ^ other.words[n - 1]) & mask) == 0;
}

ABitMap& ABitMap::operator|=(const ABitMap& other)
{
    if (this == &other)
        return *this;
    // Unlike the operators below, which leave the map as it is when sizes differ, this one becomes
    // a copy of the other map.
    if (count != other.count)
        return *this = other;
    for (uint32_t i = 0, n = bmlen(); i < n; ++i)
        words[i] |= other.words[i];
    return *this;
}

ABitMap& ABitMap::operator&=(const ABitMap& other)
{
    if (this == &other || count != other.count)
        return *this;
    for (uint32_t i = 0, n = bmlen(); i < n; ++i)
        words[i] &= other.words[i];
    return *this;
}

ABitMap& ABitMap::operator^=(const ABitMap& other)
{
    if (this == &other)
        ClearBitMap(false);
    else if (count == other.count)
        for (uint32_t i = 0, n = bmlen(); i < n; ++i)
            words[i] ^= other.words[i];
    return *this;
}

bool ABitMap::ClearBitsFrom(const ABitMap& other)
{
    if (this == &other) {
        ClearBitMap(false);
        return true;
    }
    if (count != other.count)
        return false;
    for (uint32_t i = 0, n = bmlen(); i < n; ++i)
        words[i] &= ~other.words[i];
    return true;
}

ABitMap& ABitMap::operator<<=(uint32_t n)
{
    if (!n)
        return *this;
    if (n >= count) {
        ClearBitMap(false);
        return *this;
    }
    // Bit i moves to i + n and the top n bits drop out. The low n bits still hold old values until
    // they are cleared.
    moveBits(words, n, words, 0, count - n);
    ClearBits(0, n, false);
    return *this;
}

ABitMap& ABitMap::operator>>=(uint32_t n)
{
    if (!n)
        return *this;
    if (n >= count) {
        ClearBitMap(false);
        return *this;
    }
    moveBits(words, 0, words, n, count - n);
    ClearBits(count - n, n, false);
    return *this;
}

bool ABitMap::GetBits(ABitMap* dst, uint32_t start) const
{
    if (!dst || dst == this || start >= count)
        return false;
    // An empty destination is sized to everything from start on. Otherwise its own length limits
    // the copy, and bits beyond the copied part keep their values.
    if (!dst->count && !dst->NewBitMap(count - start, false))
        return false;
    if (dst->count == count && !start) {
        *dst = *this;
        return true;
    }
    uint32_t n = dst->count < count - start ? dst->count : count - start;
    moveBits(dst->words, 0, words, start, n);
    return true;
}

bool ABitMap::AssignBits(uint32_t start, const ABitMap& src)
{
    if (!src.count)
        return true;
    if (src.count == count && !start) {
        *this = src;
        return true;
    }
    if (start >= count)
        return false;
    // Whatever would run past the end is dropped. src may be this same map, as moveBits allows
    // overlap.
    uint32_t n = src.count < count - start ? src.count : count - start;
    moveBits(words, start, src.words, 0, n);
    return true;
}

bool ABitMap::OpBits(uint32_t start, char op, const ABitMap& src)
{
    if (!count || !src.count)
        return false;
    if (op == '=')
        return AssignBits(start, src);
    if (!combining_op(op))
        return false;
    // Starts at zero, so positions of src beyond the end of this map combine with 0 and are
    // dropped again by the final clipped assignment.
    ABitMap tmp(src.count, false);
    if (!GetBits(&tmp, start))
        return false;
    combine(tmp, op, src);
    return AssignBits(start, tmp);
}

// Moves the buffer over without copying and leaves the other map empty. A null argument just
// empties this map and returns false.
bool ABitMap::Take(ABitMap* other)
{
    if (other == this)
        return false;
    free(words);
    words = nullptr;
    count = 0;
    if (!other)
        return false;
    words = other->words;
    count = other->count;
    other->words = nullptr;
    other->count = 0;
    return count != 0;
}

// ---- two-dimensional maps

namespace {

// The pixel count must fit in 32 bits. 65536 by 65536 is refused because 4294967295 / 65536 is
// 65535, one too few.
bool valid_size(int w, int h) { return w > 0 && h > 0 && 4294967295u / unsigned(h) >= unsigned(w); }

// Copies a w x h block of bits between maps of widths dw and sw.
void copy_block(uint32_t* dst, int dw, int dx, int dy, const uint32_t* src, int sw, int sx,
                int sy, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    uint64_t d = uint64_t(dx) + uint64_t(dy) * dw;
    uint64_t s = uint64_t(sx) + uint64_t(sy) * sw;
    // With w equal to both widths the rows touch each other in both maps.
    if (dw == sw && w == dw) { // whole rows: one run
        moveBits(dst, uint32_t(d), src, uint32_t(s), uint32_t(uint64_t(w) * h));
        return;
    }
    for (int j = 0; j < h; ++j, d += dw, s += sw)
        moveBits(dst, uint32_t(d), src, uint32_t(s), uint32_t(w));
}

template <typename T> T min_of(T a, T b) { return a < b ? a : b; }
template <typename T> T max_of(T a, T b) { return a > b ? a : b; }

} // namespace

ABitMap2& ABitMap2::operator=(const ABitMap2& other)
{
    if (this == &other)
        return *this;
    bits = other.bits;
    bool ok = bits.Length() == other.bits.Length();
    width = ok ? other.width : 0;
    height = ok ? other.height : 0;
    return *this;
}

bool ABitMap2::NewBitMap(int w, int h, bool value)
{
    if (!valid_size(w, h))
        w = h = 0;
    bool ok = bits.NewBitMap(uint32_t(w) * uint32_t(h), value);
    width = ok ? w : 0;
    height = ok ? h : 0;
    return ok;
}

bool ABitMap2::Find(int* x, int* y, bool value) const
{
    if (!x || !y || width <= 0)
        return false;
    if (*x < 0 || *y < 0)
        *x = *y = 0;
    // An x past the right edge continues at the start of the next row: with width 10, (12, 3)
    // becomes (0, 4).
    if (*x >= width) {
        *x = 0;
        ++*y;
    }
    // When nothing is found the index equals the total size, which makes row equal to height and
    // the result false.
    uint32_t idx = bits.Find(bmi(*x, *y), value);
    int row = static_cast<int>(idx / uint32_t(width));
    *y = row;
    if (row >= height)
        return false;
    *x = static_cast<int>(idx - uint32_t(row) * uint32_t(width));
    return true;
}

bool ABitMap2::GetBoundRect(int pos[2], int size[2], bool value) const
{
    int x0 = width, xr = -1, y0 = -1, yl = -1;
    uint32_t i = 0;
    const uint32_t n = bits.Length();
    while ((i = bits.Find(i, value)) < n) {
        int y = static_cast<int>(i / uint32_t(width));
        uint32_t rowStart = uint32_t(y) * uint32_t(width);
        if (y0 < 0)
            y0 = y;
        yl = y;
        x0 = min_of(x0, static_cast<int>(i - rowStart));
        // Once the right edge is known to be the last column, the rest of the row cannot widen the
        // box, so the scan jumps to the next row.
        if (xr == width - 1 || bits.Check(rowStart + width - 1) == value) {
            xr = width - 1;
            i = rowStart + width;
            continue;
        }
        // The row ends with the other value, so every run ends inside it.
        uint32_t from = max_of(i + 1, rowStart + uint32_t(xr + 1));
        // Columns up to xr cannot extend the box, so the search for the run's end skips them. With
        // width 10 and bits 2 to 4 and 7 set in a row, the first pass gives xr 4 and the second
        // gives 7.
        uint32_t end = bits.Find(from, !value);
        xr = max_of(xr, static_cast<int>(end - rowStart) - 1);
        i = end;
    }
    if (y0 < 0) {
        pos[0] = pos[1] = size[0] = size[1] = 0;
        return false;
    }
    pos[0] = x0;
    pos[1] = y0;
    size[0] = xr - x0 + 1;
    size[1] = yl - y0 + 1;
    return true;
}

ABitMap2& ABitMap2::operator|=(const ABitMap2& other)
{
    if (this == &other)
        return *this;
    bits |= other.bits;
    bool ok = bits.Length() == other.bits.Length();
    width = ok ? other.width : 0;
    height = ok ? other.height : 0;
    return *this;
}

ABitMap2& ABitMap2::operator&=(const ABitMap2& other)
{
    if (width == other.width && height == other.height)
        bits &= other.bits;
    return *this;
}

ABitMap2& ABitMap2::operator^=(const ABitMap2& other)
{
    if (width == other.width && height == other.height)
        bits ^= other.bits;
    return *this;
}

bool ABitMap2::ClearBitsFrom(const ABitMap2& other)
{
    if (width != other.width || bits.Length() != other.bits.Length())
        return false;
    return bits.ClearBitsFrom(other.bits);
}

// x and y may be negative. Destination pixels that fall outside this map keep their values, which
// OpRect and Expand rely on by filling the destination beforehand.
bool ABitMap2::GetRect(ABitMap2* dst, int x, int y) const
{
    if (!dst || dst == this || x >= width || y >= height)
        return false;
    if (!dst->width && !dst->NewBitMap(width - x, height - y, false))
        return false;
    if (-x >= dst->width || -y >= dst->height)
        return false;
    if (dst->width == width && dst->height == height && !x && !y) {
        *dst = *this;
        return true;
    }
    // Range of destination columns that lie on this map. With x -3, a destination 10 wide and a
    // map 100 wide, columns 3 to 9 receive map columns 0 to 6.
    int i0 = max_of(0, -x), i1 = min_of(dst->width, width - x);
    int j0 = max_of(0, -y), j1 = min_of(dst->height, height - y);
    copy_block(dst->bits.base(), dst->width, i0, j0, bits.base(), width, x + i0, y + j0,
               i1 - i0, j1 - j0);
    return true;
}

bool ABitMap2::AssignRect(int x, int y, const ABitMap2& src)
{
    if (src.width <= 0)
        return true;
    if (&src == this) { // rows would overwrite their own source
        ABitMap2 copy(src);
        return AssignRect(x, y, copy);
    }
    if (x >= width || y >= height || x + src.width <= 0 || y + src.height <= 0)
        return false;
    if (src.width == width && src.height == height && !x && !y) {
        *this = src;
        return true;
    }
    int i0 = max_of(0, -x), i1 = min_of(src.width, width - x);
    int j0 = max_of(0, -y), j1 = min_of(src.height, height - y);
    if (i1 <= i0 || j1 <= j0)
        return false;
    copy_block(bits.base(), width, x + i0, y + j0, src.bits.base(), src.width, i0, j0,
               i1 - i0, j1 - j0);
    return true;
}

bool ABitMap2::OpRect(int x, int y, char op, const ABitMap2& src)
{
    if (width <= 0 || src.width <= 0)
        return false;
    if (op == '=')
        return AssignRect(x, y, src);
    if (!combining_op(op))
        return false;
    ABitMap2 tmp(src.width, src.height, false);
    if (!GetRect(&tmp, x, y))
        return false;
    combine(tmp, op, src);
    return AssignRect(x, y, tmp);
}

void ABitMap2::ClearRect(int x, int y, int w, int h, bool value)
{
    if (x < 0) {
        // The part left of the map is cut from the width: x -2 with w 5 leaves columns 0 to 2.
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x >= width || y >= height)
        return;
    w = min_of(w, width - x);
    h = min_of(h, height - y);
    if (w < 1 || h < 1)
        return;
    if (w == width) {
        bits.ClearBits(uint32_t(y) * uint32_t(width), uint32_t(h) * uint32_t(width), value);
        return;
    }
    for (int j = y; j < y + h; ++j)
        bits.ClearBits(bmi(x, j), uint32_t(w), value);
}

// A fill of 0 clears the vacated pixels, a positive one sets them, and a negative one leaves there
// whatever the bit shift put.
void ABitMap2::Shift(int dx, int dy, int fill)
{
    int adx = std::abs(dx), ady = std::abs(dy);
    if (adx >= width || ady >= height) {
        if (fill >= 0)
            ClearBitMap(fill != 0);
        return;
    }
    // The move is one shift of the whole bit string, so pixels leaving a row at one side reappear
    // in a neighbouring row. With width 10, dx -1 and dy 1 the shift is 9, and pixel (0, 0) lands
    // on (9, 0), which must then be overwritten.
    int64_t total = int64_t(dx) + int64_t(dy) * width;
    if (!total)
        return;
    if (total > 0)
        bits <<= uint32_t(total);
    else
        bits >>= uint32_t(-total);
    if (fill < 0)
        return;
    int y0 = max_of(dy, 0);
    int x0 = dx < 0 ? width - adx : 0;
    int h = height - ady;
    if (!fill) {
        // One row more above and below covers carry-over into vacated rows.
        ClearRect(x0, y0 - 1, adx, h + 2, false);
        return;
    }
    ClearRect(x0, y0, adx, h, true);
    ClearRect(0, dy < 0 ? height - ady : 0, width, ady, true);
}

// Grows the area holding value by a disc of the given radius, by merging in a copy of the map for
// each offset in the disc. A negative radius grows the opposite value, which shrinks the area.
void ABitMap2::Expand(double radius, bool value)
{
    if (radius < 0) {
        radius = -radius;
        value = !value;
    }
    // Written as a negation so that a NaN radius is turned away too.
    if (!(radius >= 1) || width <= 0)
        return;
    int pos[2], size[2];
    if (!GetBoundRect(pos, size, value))
        return;
    // Offsets off the map add nothing, so a huge radius costs no more
    // than one spanning the map.
    double reach = std::hypot(double(width), double(height)) + 1.0;
    if (radius > reach)
        radius = reach;
    const int R = static_cast<int>(radius + 0.5);
    const int fullW = width, fullH = height;
    int cx = 0, cy = 0;
    bool cut = false;
    if (width >= 128 && height >= 128) {
        int64_t gw = int64_t(size[0]) + 2 * int64_t(R), gh = int64_t(size[1]) + 2 * int64_t(R);
        // The work grows with map area times disc area, so a small figure is handled in a cut-out
        // with a margin of R on each side. A 20 by 30 box with R 5 needs only 30 by 40 pixels.
        if (gw <= width / 2 && gh <= height / 2) {
            ABitMap2 part(int(gw), int(gh), !value);
            cx = pos[0] - R;
            cy = pos[1] - R;
            if (GetRect(&part, cx, cy)) {
                Take(&part);
                cut = true;
            }
        }
    }
    // Offsets are applied to this unchanged copy; shifting the growing map would spread the area
    // further with each step.
    const ABitMap2 orig(*this);
    ABitMap2 moved;
    for (int dy = -R; dy <= R; ++dy) {
        int D = iSqrt(radius * radius - double(dy) * dy);
        for (int dx = -D; dx <= D; ++dx) {
            if (!dx && !dy)
                continue;
            moved = orig;
            // Vacated pixels get the value that is neutral for the merge: 0 before an OR, 1 before
            // an AND.
            moved.Shift(dx, dy, value ? 0 : 1);
            if (value)
                *this |= moved;
            else
                *this &= moved;
        }
    }
    if (cut) {
        // All pixels outside the cut-out held the opposite value, so a uniform map restores them.
        // AssignRect clips a margin that reaches over the edge.
        ABitMap2 full(fullW, fullH, !value);
        full.AssignRect(cx, cy, *this);
        Take(&full);
    }
}

bool ABitMap2::Take(ABitMap2* other)
{
    if (other == this)
        return false;
    // The sizes must be read before the other map's are zeroed. A null argument makes ok false, so
    // other is not dereferenced.
    bool ok = bits.Take(other ? &other->bits : nullptr);
    width = ok ? other->width : 0;
    height = ok ? other->height : 0;
    if (other)
        other->width = other->height = 0;
    return ok;
}
