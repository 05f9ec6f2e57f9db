#include "pstrings.h"

#include <cstdlib>
#include <cstring>

#include "dmessage.h"

namespace {

// Hash step per bit count; values are part of the stored hash.
const unsigned char shiftinc[65] = {
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,               // 0-9
    3,  3,                                               // 10-11
    5,  5,  5,                                           // 12-14
    7,  7,  7,  7,  7,  7,                               // 15-20
    11, 13,                                              // 21-22
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11,              // 23-32
    13, 13, 13, 13, 13, 13,                              // 33-38
    17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,      // 39-50
    19, 19, 19, 19, 19, 19,                              // 51-56
    23, 23, 23, 23, 23, 23, 23, 23                       // 57-64
};

// Bytes lower-cased as the C library's tolower does in the "C" locale,
// taken as signed bytes: only ASCII letters change, and bytes above 127
// stay negative. A table, because this sits in every sort and scan, and
// because a catalog's order must not move with the user's locale.
struct FoldTable {
    int v[256];
    constexpr FoldTable() : v()
    {
        for (int b = 0; b < 256; ++b) {
            const int c = b < 128 ? b : b - 256;
            v[b] = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        }
    }
};
constexpr FoldTable fold;

inline int lowc(char c) { return fold.v[static_cast<unsigned char>(c)]; }

inline bool isdig(int c) { return c >= '0' && c <= '9'; }

// The order of equal or null pointers; false when both texts must be read.
inline bool pointer_order(const char* a, const char* b, int* result)
{
    if (a != b && a && b)
        return false;
    *result = a == b ? 0 : a ? 1 : -1;
    return true;
}

// Compares two digit runs by value, at any length: without their leading
// zeros the longer run is the greater, and runs of equal length compare
// digit by digit. Sets *alen and *blen to the runs' lengths.
int digit_run_cmp(const char* a, const char* b, size_t* alen, size_t* blen)
{
    size_t na = 0, nb = 0;
    while (isdig(a[na]))
        ++na;
    while (isdig(b[nb]))
        ++nb;
    *alen = na;
    *blen = nb;
    size_t za = 0, zb = 0;
    while (za < na && a[za] == '0')
        ++za;
    while (zb < nb && b[zb] == '0')
        ++zb;
    if (na - za != nb - zb)
        return na - za > nb - zb ? 1 : -1;
    int c = memcmp(a + za, b + zb, na - za);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

struct StrEntry {
    StrEntry* next;
    int count;
    char text[1];
};

const unsigned STAB_SIZE = 131071; // prime, not a power of two
StrEntry* stab[STAB_SIZE];
const char empty_text[1] = "";

unsigned bucket_of(const char* text) { return strhash(text, 32) % STAB_SIZE; }

} // namespace

const char strNoMemory[] = "OutOfMemory";

uint64_t memhash(const void* data, size_t length, int bits)
{
    if (bits < 1 || bits > 64)
        bits = 64;
    const int step = shiftinc[bits];
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0;
    int shift = 0;
    // Each byte lands rotated by `shift` within the low `bits` bits; the
    // bits that wrap (shift + 8 > bits) come back at the bottom. Up to 56
    // bits the shifted byte fits in 64 bits, so the wrapped part is simply
    // what lies above `bits`.
    if (bits <= 56) {
        for (size_t i = 0; i < length; ++i) {
            const uint64_t t = uint64_t((157u * p[i]) & 0xff) << shift;
            h ^= t ^ (t >> bits);
            shift += step;
            shift -= shift >= bits ? bits : 0;
        }
    } else {
        for (size_t i = 0; i < length; ++i) {
            const uint64_t v = (157u * p[i]) & 0xff;
            const int back = bits - shift;
            h ^= (v << shift) ^ (back < 64 ? v >> back : 0);
            shift += step;
            shift -= shift >= bits ? bits : 0;
        }
    }
    if (bits < 64)
        h &= (uint64_t(1) << bits) - 1;
    return h;
}

uint64_t strhash(const char* text, int bits) { return memhash(text, strlen(text), bits); }

uint64_t strhash_nc(const char* text, int bits)
{
    char buf[4096];
    uint64_t h = 0;
    while (*text) {
        size_t n = 0;
        while (n < sizeof buf && text[n]) {
            buf[n] = static_cast<char>(lowc(text[n]));
            ++n;
        }
        h ^= memhash(buf, n, bits);
        text += n;
    }
    return h;
}

int istrcmp(const char* a, const char* b)
{
    int r;
    if (pointer_order(a, b, &r))
        return r;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

int strcmp_nc(const char* a, const char* b)
{
    int r;
    if (pointer_order(a, b, &r))
        return r;
    const char* a0 = a;
    for (;;) {
        if (*a == *b) { // the common case: equal bytes fold alike
            if (!*b)
                return 0;
            ++a;
            ++b;
            continue;
        }
        int ca = lowc(*a), cb = lowc(*b);
        if (ca == cb) {
            if (!cb)
                return 0;
            ++a;
            ++b;
            continue;
        }
        bool da = isdig(ca), db = isdig(cb);
        if (!da && !db)
            return ca - cb;
        if (!db)
            return 1;
        if (!da)
            return -1;
        // Both texts agree before here, so back both up to the run start.
        while (a > a0 && isdig(a[-1])) {
            --a;
            --b;
        }
        size_t na, nb;
        if (int c = digit_run_cmp(a, b, &na, &nb))
            return c;
        a += na;
        b += nb;
        a0 = a; // digits before here belong to a finished run
    }
}

// FNV-1a over the folded bytes; a digit run counts as a mark, its value's
// digits and a mark, so "007" and "7" agree and "a0b" and "ab" do not.
uint64_t strkey_nc(const char* text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](unsigned v) {
        h ^= v;
        h *= 0x100000001b3ull;
    };
    for (const char* p = text; p && *p;) {
        if (!isdig(*p)) {
            mix((unsigned)(lowc(*p) & 0xff));
            ++p;
            continue;
        }
        mix(0x100);
        while (*p == '0')
            ++p;
        for (; isdig(*p); ++p)
            mix((unsigned)*p);
        mix(0x101);
    }
    return h;
}

const char* strstr_nc(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    if (!*pattern || text == pattern)
        return text;
    const int first = lowc(*pattern);
    for (; *text; ++text) {
        if (lowc(*text) != first)
            continue;
        const char* t = text + 1;
        const char* p = pattern + 1;
        while (*p && lowc(*t) == lowc(*p)) {
            ++t;
            ++p;
        }
        if (!*p)
            return text;
    }
    return nullptr;
}

const char* strlink(const char* text)
{
    if (!text)
        return nullptr;
    if (!*text)
        return empty_text;
    unsigned b = bucket_of(text);
    for (StrEntry* e = stab[b]; e; e = e->next)
        if (!istrcmp(e->text, text)) {
            ++e->count;
            return e->text;
        }
    size_t len = strlen(text);
    StrEntry* e = static_cast<StrEntry*>(malloc(offsetof(StrEntry, text) + len + 1));
    if (!e) {
        dmessage(DMCmemory, "malloc() failed in strlink", __FILE__, __LINE__);
        return strNoMemory;
    }
    memcpy(e->text, text, len + 1);
    e->count = 1;
    e->next = stab[b];
    stab[b] = e;
    return e->text;
}

void strunlink(const char* text)
{
    if (!text || !*text || text == strNoMemory)
        return;
    unsigned b = bucket_of(text);
    for (StrEntry** pp = &stab[b]; *pp; pp = &(*pp)->next) {
        StrEntry* e = *pp;
        if (e->text != text)
            continue;
        if (--e->count <= 0) {
            *pp = e->next;
            free(e);
        }
        return;
    }
    dmessage(DMCwarning, "Bogus call to strunlink()", __FILE__, __LINE__);
}

static StrEntry* entry_of(const char* interned)
{
    return reinterpret_cast<StrEntry*>(const_cast<char*>(interned) - offsetof(StrEntry, text));
}

const char* strrelink(const char* interned)
{
    if (!interned || !*interned || interned == strNoMemory)
        return interned;
    ++entry_of(interned)->count;
    return interned;
}

void strunlink_interned(const char* interned)
{
    if (!interned || !*interned || interned == strNoMemory)
        return;
    StrEntry* e = entry_of(interned);
    if (e->count > 1)
        --e->count;
    else
        strunlink(interned); // the last one leaves its chain
}

void strprinttab(FILE* fp)
{
    for (unsigned b = 0; b < STAB_SIZE; ++b) {
        if (!stab[b])
            continue;
        fprintf(fp, "%u:", b);
        for (StrEntry* e = stab[b]; e; e = e->next)
            fprintf(fp, " %d(%s)", e->count, e->text);
        fputc('\n', fp);
    }
}

PStringSet::PStringSet(const PStringSet& other) { *this = other; }

PStringSet& PStringSet::operator=(const PStringSet& other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.size <= 0)
        return *this;
    items = static_cast<const char**>(malloc(sizeof(*items) * (other.size + 1)));
    if (!items) {
        dmessage(DMCmemory, "malloc() failed in PStringSet::operator=()", __FILE__, __LINE__);
        return *this;
    }
    for (int i = 0; i < other.size; ++i)
        items[i] = strlink(other.items[i]);
    items[other.size] = nullptr;
    size = other.size;
    capacity = size + 1;
    return *this;
}

void PStringSet::Clear()
{
    while (size > 0)
        strunlink(items[--size]);
    free(items);
    items = nullptr;
    capacity = 0;
}

bool PStringSet::Insert(const char* text)
{
    if (!text || Find(text) >= 0)
        return false;
    if (size >= capacity - 1) {
        void* grown = realloc(items, sizeof(*items) * (capacity + 16));
        if (!grown) {
            dmessage(DMCmemory, "No more space in PStringSet::Insert", __FILE__, __LINE__);
            return false;
        }
        items = static_cast<const char**>(grown);
        capacity += 16;
    }
    const char* s = strlink(text);
    int i = size;
    while (i > 0 && istrcmp(items[i - 1], s) >= 0) {
        items[i] = items[i - 1];
        --i;
    }
    items[i] = s;
    items[++size] = nullptr;
    return true;
}

int PStringSet::Add(const char* const* texts, int count)
{
    int added = 0;
    for (int i = count; i-- > 0;)
        added += Insert(texts[i]);
    return added;
}

bool PStringSet::Delete(const char* text)
{
    int i = Find(text);
    if (i < 0)
        return false;
    strunlink(items[i]);
    // The terminator moves down with the rest.
    memmove(items + i, items + i + 1, sizeof(*items) * (size - i));
    --size;
    return true;
}

int PStringSet::Find(const char* text) const
{
    if (!text || size <= 0)
        return -1;
    if (size <= 11) {
        for (int i = size; i-- > 0;)
            if (!istrcmp(items[i], text))
                return i;
        return -1;
    }
    int lo = 0, hi = size, prev = -1;
    for (;;) {
        int mid = (lo + hi) / 2;
        if (mid == prev)
            return -1;
        prev = mid;
        int c = istrcmp(text, items[mid]);
        if (!c)
            return mid;
        if (c > 0)
            lo = mid;
        else
            hi = mid;
    }
}

const char* PStringSet::operator[](int i) const
{
    if (i < 0 || i >= size)
        return nullptr;
    return items[i];
}

namespace {

// Typing errors between text and member, counting stops at limit.
int typo_errors(const char* t, const char* s, int limit)
{
    int errs = 0;
    while (*t) {
        if (lowc(*t) == lowc(*s)) {
            ++t;
            ++s;
            continue;
        }
        if (!*s) {
            errs += static_cast<int>(strlen(t));
            break;
        }
        ++t;
        ++s;
        if (lowc(*t) != lowc(*s)) {
            bool a = lowc(t[-1]) == lowc(*s); // extra character in member
            bool b = lowc(s[-1]) == lowc(*t); // extra character in text
            if (a && b) {                     // transposition
                ++t;
                ++s;
            } else if (a) {
                --t;
            } else if (b) {
                --s;
            }
        }
        if (++errs >= limit)
            break;
    }
    return errs + static_cast<int>(strlen(s));
}

} // namespace

const char* typo_match(const char* text, const PStringSet& set)
{
    if (!text || set.GetSize() == 0)
        return nullptr;
    int len = static_cast<int>(strlen(text));
    if (len <= 3 || set.InSet(text))
        return nullptr;
    int limit = len / 10 + 2;
    const char* best = nullptr;
    for (int i = set.GetSize(); i-- > 0;) {
        const char* m = set[i];
        int mlen = static_cast<int>(strlen(m));
        if (abs(mlen - len) >= limit)
            continue;
        int errs = typo_errors(text, m, limit);
        if (errs < limit) {
            best = m;
            limit = errs;
        }
    }
    return best;
}
