// TIFF directory walking over a file stream or a private copy of a block.
#include "tiffin.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

// Bytes that one value takes in the file, indexed by type code. Codes must be checked against
// TDTdouble before they are used here; the eight-byte integer types lie beyond the table and go
// through wholeBytes.
const short TIFFbytes_comp[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

static bool IsBigendian()
{
    // The lowest byte of 1 comes first in memory on a little-endian machine, so a leading 0 means
    // big-endian.
    const int one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

bool TIFFin::nativeLE = !IsBigendian();

// Bytes of one value as delivered, not as stored: a rational takes 8 bytes in the file but becomes
// a 4-byte float by default. GetData also uses the 0 for other types as a test for real data.
int getRealSize(int type)
{
    switch (type) {
    case TDTrational:
    case TDTsrational:
    case TDTfloat:
        return 4;
    case TDTdouble:
        return 8;
    default:
        return 0;
    }
}

// Edits the text in place and returns false when it is null or nothing is left.
bool cleanString(char* text)
{
    if (text == nullptr)
        return false;
    char* p = text;
    while (*p && std::isspace((unsigned char)*p))
        ++p;
    size_t len = std::strlen(p);
    for (size_t i = 0; i < len; ++i) {
        // As a signed char, bytes from 128 up are negative and so count as below 32: 0xE9 becomes
        // -23 and is replaced by '?', like a control character.
        signed char c = (signed char)p[i];
        if (c < 32 || c == 127)
            p[i] = '?';
    }
    while (len > 0 && std::isspace((unsigned char)p[len - 1]))
        --len;
    std::memmove(text, p, len);
    text[len] = '\0';
    return len > 0;
}

// The state tells where the stream stands: 0 lent out by GrabStream, 1 at an unknown place, 2 just
// opened at the start, 3 at the beginning of an entry, 4 just past an entry's tag. The value
// getters need 4.
TIFFin::TIFFin()
    : stream(nullptr), state(1), dataSize(0), littleEndian(true), big(false), ifdEntries(0),
      ifdCount(0), entryIndex(0), lastBytes(0)
{
}

TIFFin::TIFFin(const char* data, int len) : TIFFin()
{
    UseBuffer(data, len);
}

TIFFin::~TIFFin()
{
    Close();
}

bool TIFFin::OpenFile(const char* path)
{
    Close();
    if (path == nullptr)
        return false;
    std::ifstream* f = new (std::nothrow) std::ifstream(path, std::ios::binary);
    if (f == nullptr)
        return false;
    if (!f->is_open()) {
        delete f;
        return false;
    }
    stream = f;
    state = 2;
    // On a bad header check closes the stream again, so a false result leaves nothing open.
    return check();
}

bool TIFFin::UseBuffer(const char* data, int len)
{
    Close();
    // The classic header alone takes 8 bytes, so a block this short cannot hold a directory.
    if (data == nullptr || len <= 8)
        return false;
    try {
        // The string stream keeps its own copy, so the caller may release the block after this
        // call.
        stream = new std::istringstream(std::string(data, (size_t)len));
    } catch (const std::bad_alloc&) {
        stream = nullptr;
        return false;
    }
    state = 2;
    return check();
}

void TIFFin::Close()
{
    // In state 0 the borrower holds the stream and deletes it by way of ReleaseStream, so it is
    // only forgotten here.
    if (state != 0)
        delete stream;
    stream = nullptr;
    state = 1;
    ifdEntries = 0;
    ifdCount = 0;
    entryIndex = 0;
}

bool TIFFin::check()
{
    if (stream == nullptr)
        return false;
    // A stream in state 2 already stands at its first byte and needs no seek.
    if (state != 2 && !seek(0)) {
        Close();
        return false;
    }
    char order[2];
    stream->read(order, 2);
    bool ok = stream->gcount() == 2 && (order[0] == 'I' || order[0] == 'M') &&
              order[1] == order[0];
    if (ok) {
        // The byte order must be set before the version is read, because getWord depends on it.
        littleEndian = order[0] == 'I';
        const uint32_t version = getWord(2);
        big = version == 43;
        // BigTIFF: the offset size (8) and a zero word follow
        ok = !stream->fail() && (version == 42 || (big && getWord(2) == 8 && getWord(2) == 0)) &&
             !stream->fail();
    }
    if (ok) {
        stream->clear();
        stream->seekg(0, std::ios::end);
        std::streamoff end = stream->tellg();
        ok = end > 0;
        dataSize = (long)end;
    }
    if (!ok) {
        Close();
        return false;
    }
    state = 1;
    ifdEntries = 0;
    return true;
}

// Reads n bytes, at most 4, in the file's byte order. A short read returns 0, which is also a
// valid value, so callers look at the stream's fail flag. The little-endian bytes 2A 00 are taken
// last to first and give 42.
uint32_t TIFFin::getWord(int n)
{
    unsigned char b[4] = {0, 0, 0, 0};
    stream->read((char*)b, n);
    if (stream->gcount() != n)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int k = littleEndian ? n - 1 - i : i;
        v = (v << 8) | b[k];
    }
    return v;
}

uint64_t TIFFin::getWord8()
{
    // The two halves are read in file order; in a little-endian file the first one is the low
    // half.
    const uint64_t a = getWord(4), b = getWord(4);
    return littleEndian ? (b << 32 | a) : (a << 32 | b);
}

bool TIFFin::seekOffset(uint64_t offset)
{
    // Compared in 64 bits before the cast, so a huge BigTIFF offset cannot wrap to a position
    // inside the file.
    return offset <= (uint64_t)dataSize && seek((long)offset);
}

bool TIFFin::seek(long pos)
{
    if (pos < 0 || pos > dataSize)
        return false;
    // Clears the end or failure flag left by an earlier read, which would otherwise make the seek
    // fail too.
    stream->clear();
    stream->seekg(pos);
    return stream->good();
}

bool TIFFin::selectAt(unsigned long offset)
{
    // Offset 0 marks the end of the directory chain, so asking for a directory past the last one
    // fails here.
    if (offset == 0 || offset > (unsigned long)dataSize || !seek((long)offset))
        return false;
    uint64_t count = big ? getWord8() : getWord(2);
    const long countBytes = big ? 8 : 2;
    if (stream->fail())
        return false;
    // no more entries than the file can hold, so the count fits an int
    const uint64_t most = (uint64_t)(dataSize - (long)offset) / (uint64_t)entryBytes();
    if (big && count > most)
        count = most;
    ifdCount = (int)count;
    ifdEntries = (long)offset + countBytes;
    entryIndex = 0;
    // The stream now stands at the first entry, so NextTag can read on without seeking.
    state = 3;
    return true;
}

bool TIFFin::SetIFD(unsigned n)
{
    // The header keeps the offset of the first directory at byte 4, or at byte 8 in BigTIFF.
    if (!Ready() || !seek(big ? 8 : 4))
        return false;
    uint64_t offset = getOffset();
    // A directory takes at least 6 bytes, so longer chains are loops.
    long visits = dataSize / 6 + 1;
    for (; n > 0; --n) {
        if (stream->fail() || offset == 0 || offset > (uint64_t)dataSize || --visits < 0 ||
            !seek((long)offset))
            return false;
        const uint64_t count = big ? getWord8() : getWord(2);
        const uint64_t room = (uint64_t)dataSize - offset;
        // The link to the next directory follows the entries. With 12-byte entries, a classic
        // directory at 8 holding 10 of them has its link at 8 + 2 + 120 = 130. The count is
        // checked first so that this sum stays near the file's size.
        if (stream->fail() || count > room / (uint64_t)entryBytes() ||
            !seek((long)(offset + (big ? 8 : 2) + (uint64_t)entryBytes() * count)))
            return false;
        offset = getOffset();
    }
    if (stream->fail())
        return false;
    return selectAt(offset);
}

bool TIFFin::SeekIFD(unsigned long offset)
{
    if (!Ready())
        return false;
    return selectAt(offset);
}

int TIFFin::FirstTag()
{
    entryIndex = 0;
    // Forces NextTag to seek back to the first entry, while a lent stream keeps its state 0.
    if (state != 0)
        state = 1;
    return NextTag();
}

int TIFFin::NextTag()
{
    if (!Ready() || entryIndex >= ifdCount)
        return -1;
    // After an inline value was read to its end the stream is already at the next entry; in other
    // states the place is worked out from entryIndex.
    if (state != 3) {
        if (ifdEntries == 0 || !seek(ifdEntries + entryBytes() * entryIndex))
            return -1;
    }
    uint32_t tag = getWord(2);
    if (stream->fail())
        return -1;
    state = 4;
    // entryIndex now points past the entry just opened, which is why GetRational and GetOffset
    // subtract 1 to find it again.
    ++entryIndex;
    return (int)tag;
}

// Searches from the first entry and does not rely on sorted tags. On success the stream stands at
// the entry's type field, ready for a getter.
bool TIFFin::FindTag(int tag)
{
    for (int t = FirstTag(); t != -1; t = NextTag())
        if (t == tag)
            return true;
    return false;
}

bool TIFFin::readTypeCount(int& type, uint32_t& count)
{
    type = (int)getWord(2);
    const uint64_t n = big ? getWord8() : getWord(4);
    count = n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
    // The entry is partly consumed from here on, so another getter cannot start on it until a tag
    // is read again or the position is restored.
    state = 1;
    return !stream->fail() && n <= UINT32_MAX;
}

// Moves to an out-of-line value; inline values are read where they stand.
bool TIFFin::toValue(int type, uint32_t count)
{
    // Multiplied in 64 bits, as a large count times 8 would overflow 32. Three SHORTs take 6
    // bytes: too many for the 4-byte slot of a classic entry, but inline in the 8 bytes of
    // BigTIFF.
    uint64_t bytes = (uint64_t)count * TIFFbytes_comp[type];
    if (bytes <= (uint64_t)slotBytes())
        return true;
    const uint64_t offset = getOffset();
    return !stream->fail() && seekOffset(offset);
}

void TIFFin::skipInline(int s, int n)
{
    // One SHORT in a 4-byte slot leaves 2 bytes to pass over. After that the stream is at the next
    // entry, which state 3 records.
    long rest = slotBytes() - (long)n * TIFFbytes_comp[s];
    if (rest > 0)
        stream->ignore(rest);
    if (!stream->fail())
        state = 3;
}

// Returns the first value of the tag, or of the current entry when tag is 0. A missing or
// unsuitable entry also gives 0; GetWhole tells the two apart.
int64_t TIFFin::GetInteger(int tag)
{
    if (!Ready() || (tag != 0 && !FindTag(tag)) || state != 4)
        return 0;
    int type;
    uint32_t count;
    if (!readTypeCount(type, count) || count == 0 || type == 0 || type > TDTslong ||
        type == TDTascii || type == TDTrational || type == TDTundefined)
        return 0;
    bool inlined = (uint64_t)count * TIFFbytes_comp[type] <= (uint64_t)slotBytes();
    if (!toValue(type, count))
        return 0;
    int size = TIFFbytes_comp[type];
    uint32_t w = getWord(size);
    if (stream->fail())
        return 0;
    int32_t v = (int32_t)w;
    if (type == TDTsbyte)
        v = (int8_t)w;
    else if (type == TDTsshort)
        v = (int16_t)w;
    if (inlined)
        skipInline(type, 1);
    return (int64_t)v;
}

static bool isNumber(int type)
{
    return type > 0 && type <= TDTdouble && type != TDTascii && type != TDTundefined;
}

// An integer value as its type stores it: signed kinds sign-extended.
static int64_t wholeValue(int type, uint64_t w)
{
    switch (type) {
    case TDTsbyte:
        return (int8_t)w;
    case TDTsshort:
        return (int16_t)w;
    case TDTslong:
        return (int32_t)(uint32_t)w;
    default:
        return (int64_t)w;
    }
}

// One number of the type at the stream position; false when the read
// fails or the number is a rational with a zero denominator (v is 0).
bool TIFFin::readNumber(int type, double* v)
{
    *v = 0;
    // For the eight-byte types this is the first half: the numerator of a rational or the first
    // word of a double. The second half is read in its own case.
    uint32_t w = getWord(TIFFbytes_comp[type] == 8 ? 4 : TIFFbytes_comp[type]);
    bool defined = true;
    switch (type) {
    case TDTbyte:
    case TDTshort:
    case TDTlong:
    case TDTsbyte:
    case TDTsshort:
    case TDTslong:
        *v = (double)wholeValue(type, w);
        break;
    case TDTrational:
    case TDTsrational: {
        uint32_t den = getWord(4);
        double num = type == TDTsrational ? (double)(int32_t)w : (double)w;
        defined = den != 0;
        *v = defined ? num / den : 0;
        break;
    }
    case TDTfloat: {
        float f;
        std::memcpy(&f, &w, 4);
        *v = f;
        break;
    }
    case TDTdouble: {
        uint32_t w2 = getWord(4);
        uint64_t bits = littleEndian ? ((uint64_t)w2 << 32 | w) : ((uint64_t)w << 32 | w2);
        std::memcpy(v, &bits, 8);
        break;
    }
    }
    if (stream->fail()) {
        *v = 0;
        return false;
    }
    return defined;
}

double TIFFin::GetReal(int tag)
{
    if (!Ready() || (tag != 0 && !FindTag(tag)) || state != 4)
        return 0;
    int type;
    uint32_t count;
    if (!readTypeCount(type, count) || count == 0 || !isNumber(type))
        return 0;
    bool inlined = (uint64_t)count * TIFFbytes_comp[type] <= (uint64_t)slotBytes();
    if (!toValue(type, count))
        return 0;
    double v;
    // The result is ignored on purpose: a zero denominator leaves v at 0, which is returned, and a
    // failed read is caught by the test of the stream.
    readNumber(type, &v);
    if (stream->fail())
        return 0;
    if (inlined)
        skipInline(type, 1);
    return v;
}

// Reads up to n values of the current entry, so FindTag or NextTag must come first. A failed read
// or a zero denominator makes the result 0, even though earlier elements of dst have been written.
int TIFFin::GetReals(double* dst, int n)
{
    if (!Ready() || state != 4 || dst == nullptr || n <= 0)
        return 0;
    int type;
    uint32_t count;
    if (!readTypeCount(type, count) || count == 0 || !isNumber(type))
        return 0;
    if ((uint32_t)n > count)
        n = (int)count;
    bool inlined = (uint64_t)count * TIFFbytes_comp[type] <= (uint64_t)slotBytes();
    if (!toValue(type, count))
        return 0;
    for (int i = 0; i < n; ++i)
        if (!readNumber(type, &dst[i]))
            return 0;
    if (inlined)
        skipInline(type, n);
    return n;
}

bool TIFFin::GetRational(uint32_t* num, uint32_t* den)
{
    if (!Ready() || state != 4 || num == nullptr || den == nullptr)
        return false;
    // Position of the current entry's type field, just after its 2-byte tag.
    const long entry = ifdEntries + entryBytes() * (entryIndex - 1) + 2;
    int type;
    uint32_t count;
    if (!readTypeCount(type, count))
        return false;
    if (type != TDTrational || count == 0) {
        // Going back to the type field and to state 4 lets the caller try another getter on the
        // same entry.
        if (seek(entry))
            state = 4;
        return false;
    }
    if (!toValue(type, count))
        return false;
    *num = getWord(4);
    *den = getWord(4);
    return !stream->fail();
}

// Bytes of one value of an integer type, 0 for other types.
static int wholeBytes(int type)
{
    switch (type) {
    case TDTbyte:
    case TDTsbyte:
        return 1;
    case TDTshort:
    case TDTsshort:
        return 2;
    case TDTlong:
    case TDTslong:
    case TDTifd:
        return 4;
    case TDTlong8:
    case TDTslong8:
    case TDTifd8:
        return 8;
    default:
        return 0;
    }
}

bool TIFFin::GetWhole(int64_t* v)
{
    if (!Ready() || state != 4 || v == nullptr)
        return false;
    int type;
    uint32_t count;
    if (!readTypeCount(type, count) || count == 0)
        return false;
    const int size = wholeBytes(type);
    if (size == 0)
        return false;
    // Worked out from size instead of calling toValue, whose table has no entries for the
    // eight-byte integer types.
    const bool inlined = (uint64_t)count * size <= (uint64_t)slotBytes();
    if (!inlined) {
        const uint64_t at = getOffset();
        if (stream->fail() || !seekOffset(at))
            return false;
    }
    const uint64_t w = size == 8 ? getWord8() : getWord(size);
    if (stream->fail())
        return false;
    // An unsigned eight-byte value beyond 63 bits has no int64_t.
    if ((type == TDTlong8 || type == TDTifd8) && w > (uint64_t)INT64_MAX)
        return false;
    *v = wholeValue(type, w);
    if (inlined) {
        stream->ignore(slotBytes() - size);
        if (!stream->fail())
            state = 3;
    }
    return true;
}

bool TIFFin::GetOffset(uint32_t* offset, int tag)
{
    if (!Ready() || offset == nullptr || (tag != 0 && !FindTag(tag)) || state != 4)
        return false;
    // Offsets are four or eight bytes wide; a SHORT is no pointer.
    const long entry = ifdEntries + entryBytes() * (entryIndex - 1) + 2;
    // Only a look ahead: the seek returns to the type field and the state is still 4, so GetWhole
    // can read the entry from its beginning.
    const uint32_t type = getWord(2);
    if (stream->fail() || wholeBytes((int)type) < 4 || !seek(entry))
        return false;
    int64_t v;
    if (!GetWhole(&v) || v < 0 || v > (int64_t)UINT32_MAX)
        return false;
    *offset = (uint32_t)v;
    return true;
}

bool TIFFin::copyValues(void* dst, int s, int n, int size)
{
    unsigned char* out = (unsigned char*)dst;
    switch (s) {
    case TDTascii:
        // The terminator goes after the n characters, so dst needs n + 1 bytes; GetData sets that
        // byte aside when it limits the count.
        out[n] = '\0';
        stream->read((char*)out, n);
        return stream->gcount() == n;
    case TDTbyte:
    case TDTsbyte:
    case TDTundefined:
        stream->read((char*)out, n);
        return stream->gcount() == n;
    case TDTshort:
    case TDTsshort:
        for (int i = 0; i < n; ++i) {
            uint16_t w = (uint16_t)getWord(2);
            // Values are copied bytewise because dst may not be aligned for their type.
            std::memcpy(out + 2 * i, &w, 2);
        }
        break;
    case TDTlong:
    case TDTslong:
    case TDTfloat:
        for (int i = 0; i < n; ++i) {
            uint32_t w = getWord(4);
            std::memcpy(out + 4 * i, &w, 4);
        }
        break;
    case TDTrational:
    case TDTsrational:
        // Rationals are delivered as their quotient, in a float or a double as size says; a zero
        // denominator gives 0.
        if (size != 4 && size != 8)
            return false;
        for (int i = 0; i < n; ++i) {
            uint32_t num = getWord(4), den = getWord(4);
            double v = (s == TDTsrational) ? (double)(int32_t)num : (double)num;
            v = den == 0 ? 0 : v / den;
            if (size == 4) {
                float f = (float)v;
                std::memcpy(out + 4 * i, &f, 4);
            } else {
                std::memcpy(out + 8 * i, &v, 8);
            }
        }
        break;
    case TDTdouble:
        for (int i = 0; i < n; ++i) {
            uint32_t w1 = getWord(4), w2 = getWord(4);
            uint64_t bits = littleEndian ? ((uint64_t)w2 << 32 | w1) : ((uint64_t)w1 << 32 | w2);
            std::memcpy(out + 8 * i, &bits, 8);
        }
        break;
    default:
        return false;
    }
    return !stream->fail();
}

int TIFFin::GetData(void* dst, TIFFdatatype type, int n, int size, long maxBytes)
{
    if (!Ready() || state != 4 || dst == nullptr)
        return 0;
    state = 1;
    if (type < TDTany || type > TDTdouble)
        return 0;
    if (size == 0)
        size = getRealSize(type);
    int s = (int)getWord(2);
    if (stream->fail() || s <= 0 || s > TDTdouble)
        return 0;
    // Real types may stand in for one another, so a request for TDTfloat accepts a stored
    // rational. Other types must match exactly unless TDTany is asked for.
    bool bothReal = getRealSize(type) != 0 && getRealSize(s) != 0;
    if (type != TDTany && !bothReal && type != s)
        return 0;
    // The element size must suit the stored type. A rational can be had in 4 or 8 bytes, but a
    // stored double is refused for a 4-byte request, since copyValues does not narrow it.
    if (size != 0 && size != TIFFbytes_comp[s] && size != getRealSize(s))
        return 0;
    if (size == 0)
        size = TIFFbytes_comp[s];
    const uint64_t wide = big ? getWord8() : getWord(4);
    if (stream->fail() || wide > UINT32_MAX)
        return 0;
    const uint32_t count = (uint32_t)wide;
    long want = n;
    if (s == TDTascii)
        --want;
    if ((uint64_t)want > count)
        want = (long)count;
    if (maxBytes >= 0) {
        // A negative maxBytes means no limit. With 64 bytes, a string gets at most 63 characters
        // besides its terminator, and 4-byte values at most 16.
        long room = (maxBytes - (s == TDTascii ? 1 : 0)) / size;
        if (want > room)
            want = room;
    }
    if (want <= 0)
        return 0;
    bool inlined = (uint64_t)count * TIFFbytes_comp[s] <= (uint64_t)slotBytes();
    if (!toValue(s, count) || !copyValues(dst, s, (int)want, size))
        return 0;
    if (inlined)
        skipInline(s, (int)want);
    // Counts the bytes of the values delivered, without the terminator of a string.
    lastBytes = want * size;
    return (int)want;
}

bool TIFFin::GetTagValue(int tag, void* dst, TIFFdatatype type, long dstSize)
{
    if (!Ready() || type < TDTany || type > TDTdouble || !FindTag(tag))
        return false;
    int size = getRealSize(type);
    if (size == 0)
        size = TIFFbytes_comp[type];
    // A string may have up to 511 characters and its terminator, cut further to fit dstSize; for
    // other types the first value is read.
    int n = type == TDTascii ? 512 : 1;
    return GetData(dst, type, n, size, dstSize) >= 1;
}

std::istream* TIFFin::GrabStream(unsigned long offset)
{
    if (!Ready() || offset > (unsigned long)dataSize || !seek((long)offset))
        return nullptr;
    // From now on Close will not delete the stream. The caller must hand it back through
    // ReleaseStream, and the getters, which need state 4, refuse to work until then.
    state = 0;
    return stream;
}

void TIFFin::ReleaseStream(std::istream* s)
{
    if (s == nullptr)
        return;
    // If the reader still holds this stream it takes it back, with state 1 because the borrower
    // may have moved it. Otherwise the reader was closed or reopened in the meantime, and the
    // stream is deleted here.
    if (s == stream)
        state = 1;
    else
        delete s;
}
