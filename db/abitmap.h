// Growable bit sets and two-dimensional bit maps.
#ifndef BV_ABITMAP_H
#define BV_ABITMAP_H

#include <cstdint>

// Copies count bits from bit srcBit of src to bit dstBit of dst; the
// ranges may overlap, and destination bits outside the range never change.
void moveBits(uint32_t* dst, uint32_t dstBit, const uint32_t* src, uint32_t srcBit,
              uint32_t count);
// Integer part of sqrt(x) + 0.5; 0 for x <= 0.
int iSqrt(double x);
// A prime near a power of two, at least n, for sizing hash bit sets
// (n itself above the table).
uint32_t primeAbove(uint32_t n);

class ABitMap {
public:
    ABitMap() = default;
    ABitMap(uint32_t n, bool value) { NewBitMap(n, value); }
    ABitMap(const ABitMap& other);
    ABitMap& operator=(const ABitMap& other);
    ~ABitMap();

    uint32_t Length() const { return count; }
    uint32_t bmlen() const { return static_cast<uint32_t>((uint64_t(count) + 31) / 32); }
    uint32_t* base() { return words; }
    const uint32_t* base() const { return words; }
    // Beyond the end this is a shared dummy word, so stray writes are lost.
    uint32_t* Word(uint32_t i) { return i < count ? &words[i >> 5] : &dummy; }
    uint32_t WordV(uint32_t i) const { return i < count ? words[i >> 5] : 0; }
    static uint32_t Bit(uint32_t i) { return uint32_t(1) << (i & 31); }

    bool Check(uint32_t i) const { return (WordV(i) & Bit(i)) != 0; }
    void Set(uint32_t i) { *Word(i) |= Bit(i); }
    void Reset(uint32_t i) { *Word(i) &= ~Bit(i); }
    void Toggle(uint32_t i) { *Word(i) ^= Bit(i); }
    void Set(uint32_t i, bool value) { value ? Set(i) : Reset(i); }
    // True when bit i was clear and is now set; false beyond the end.
    bool TestAndSet(uint32_t i);

    // Resizes to n bits, all set to value; false when there are no words.
    bool NewBitMap(uint32_t n, bool value);
    void ClearBitMap(bool value);
    void ClearBits(uint32_t start, uint32_t n, bool value);
    void Invert();
    uint32_t SumTotal(bool value = true) const;

    // First index >= start with the value, or Length() when none.
    uint32_t Find(uint32_t start, bool value = true) const;
    uint32_t Find(int start, bool value = true) const;
    bool Find(uint32_t* pos, bool value = true) const;

    bool operator==(const ABitMap& other) const;
    bool operator!=(const ABitMap& other) const { return !(*this == other); }
    ABitMap& operator|=(const ABitMap& other);
    ABitMap& operator&=(const ABitMap& other);
    ABitMap& operator^=(const ABitMap& other);
    bool ClearBitsFrom(const ABitMap& other);
    ABitMap& operator-=(const ABitMap& other)
    {
        ClearBitsFrom(other);
        return *this;
    }
    ABitMap& operator<<=(uint32_t n);
    ABitMap& operator>>=(uint32_t n);

    // Copies bits start.. into dst from bit 0 (sizing an empty dst).
    bool GetBits(ABitMap* dst, uint32_t start) const;
    // Writes src into this map from bit start.
    bool AssignBits(uint32_t start, const ABitMap& src);
    // Combines src with the bits from start on; op is one of "=&|^-><".
    bool OpBits(uint32_t start, char op, const ABitMap& src);
    // Moves other's words and size here, leaving other empty.
    bool Take(ABitMap* other);

private:
    uint32_t count = 0;
    uint32_t* words = nullptr;

    static uint32_t dummy;
    static unsigned char bitsIn[256];
};

class ABitMap2 {
public:
    ABitMap2() = default;
    ABitMap2(int w, int h, bool value) { NewBitMap(w, h, value); }
    ABitMap2(const ABitMap2& other) { *this = other; }
    ABitMap2& operator=(const ABitMap2& other);
    ~ABitMap2() = default;

    int Width() const { return width; }
    int Height() const { return height; }
    const ABitMap& Bits() const { return bits; }
    ABitMap& Bits() { return bits; }

    bool OffBitMap(int x, int y) const { return x < 0 || x >= width || y < 0 || y >= height; }
    // Index of bit (x, y); the bit count when off the map.
    uint32_t bmi(int x, int y) const
    {
        return OffBitMap(x, y) ? bits.Length() : uint32_t(x) + uint32_t(y) * uint32_t(width);
    }
    bool Check(int x, int y) const { return bits.Check(bmi(x, y)); }
    void Set(int x, int y) { bits.Set(bmi(x, y)); }
    void Reset(int x, int y) { bits.Reset(bmi(x, y)); }
    bool TestAndSet(int x, int y) { return bits.TestAndSet(bmi(x, y)); }

    // An invalid size gives 0 x 0; false when the map has no bits.
    bool NewBitMap(int w, int h, bool value);
    void ClearBitMap(bool value) { bits.ClearBitMap(value); }
    void Invert() { bits.Invert(); }
    uint32_t SumTotal(bool value = true) const { return bits.SumTotal(value); }

    // Next position at or after (*x, *y) in row-major order with the value.
    bool Find(int* x, int* y, bool value = true) const;
    // Smallest rectangle holding every bit with the value.
    bool GetBoundRect(int pos[2], int size[2], bool value = true) const;

    ABitMap2& operator|=(const ABitMap2& other);
    ABitMap2& operator&=(const ABitMap2& other);
    ABitMap2& operator^=(const ABitMap2& other);
    bool ClearBitsFrom(const ABitMap2& other);
    ABitMap2& operator-=(const ABitMap2& other)
    {
        ClearBitsFrom(other);
        return *this;
    }

    // dst(i, j) := this(x + i, y + j) where that lies on this map.
    bool GetRect(ABitMap2* dst, int x, int y) const;
    // this(x + i, y + j) := src(i, j) where that lies on this map.
    bool AssignRect(int x, int y, const ABitMap2& src);
    bool OpRect(int x, int y, char op, const ABitMap2& src);
    void ClearRect(int x, int y, int w, int h, bool value);
    // Moves bit (x, y) to (x + dx, y + dy); vacated bits get fill (0 or 1),
    // or hold carried-over bits when fill is negative.
    void Shift(int dx, int dy, int fill);
    // Grows the regions of value by a disc (shrinks for a negative radius).
    void Expand(double radius, bool value);
    bool Take(ABitMap2* other);

private:
    ABitMap bits;
    int width = 0;
    int height = 0;
};

#endif
