// Field values: storage, setting, reading, copying, comparing, hashing and
// the combining operators of list fields.
#include "dbase.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "abitmap.h"
#include "bvcompat.h"
#include "dmessage.h"
#include "pstrings.h"

namespace {

// Shared tolerance of ==, Compare, the list operators and the float arrayMatches. It is relative:
// 2000001 and 2000000 differ by a ratio of about 5e-7 and count as equal, 1.00001 and 1 do not.
const float kFloatTol = 1e-6f;

// The file and line reported are those of this helper, so the text in where is what tells the
// callers apart.
void botched(const char* where)
{
    dmessagef(DMCparameter, __FILE__, __LINE__, "Botched type in %s", where);
}

bool bad_float(float x) { return std::isnan(x) || std::isinf(x); }

// Rounds halves away from zero; out-of-range values saturate.
int round_float(float x)
{
    // Written as a negated test so that NaN lands here too and becomes 0. Both range tests must
    // come before the cast, which is undefined for values an int cannot hold.
    if (!(x > (float)INT_MIN))
        return std::isnan(x) ? 0 : INT_MIN;
    // (float)INT_MAX rounds up to 2147483648, so the strict test lets through only floats that fit
    // an int.
    if (!(x < (float)INT_MAX))
        return INT_MAX;
    // The cast cuts toward zero, hence the extra step for negatives: 2.5 gives 3.0 and then 3;
    // -2.5 gives -2.0, then -2, then -3.
    int r = (int)(x + 0.5f);
    if (x <= -0.5f)
        r -= 1;
    return r;
}

int text_to_int(const char* s)
{
    // Parsing stops at the first character that is not part of a number: "12abc" gives 12, and a
    // text without a leading number gives 0. The clamps matter where long is wider than int.
    long x = std::strtol(s, nullptr, 10);
    if (x > INT_MAX)
        return INT_MAX;
    if (x < INT_MIN)
        return INT_MIN;
    return (int)x;
}

float text_to_float(const char* s)
{
    // Parsed as a double so that a number too large for a float can be recognised and turned into
    // an infinity of the same sign before the narrowing cast.
    double d = std::strtod(s, nullptr);
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return (float)d;
}

// Count stored in 16 bits.
int clamp_count(int n, const char* where)
{
    // The setters cast the count to uint16_t; without this limit 65536 values would be recorded as
    // 0 and the field would look empty while holding an array.
    if (n > 0xffff) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Too many values in %s", where);
        return 0xffff;
    }
    return n;
}

// Interned copies of n texts, in a new array; interned: the texts are
// already (an owned field's).
const char** intern_array(const char* const* v, int n, bool interned = false)
{
    // The array comes from malloc because Clear() releases it with free(), after unlinking each
    // text. A null entry stays null and still takes its place in the list. A failed malloc returns
    // before any text has been linked.
    const char** a = (const char**)std::malloc(sizeof(char*) * (size_t)n);
    if (!a)
        return nullptr;
    for (int i = 0; i < n; i++)
        a[i] = !v[i] ? nullptr : interned ? strrelink(v[i]) : strlink(v[i]);
    return a;
}

// Interned copies of n packed texts.
const char** intern_packed(const char* p, int n)
{
    // Turns a run of texts lying one after another, each with its zero byte, into an array of
    // pointers. The caller must therefore drop the packed flag from the result, as CopyFrom does.
    const char** a = (const char**)std::malloc(sizeof(char*) * (size_t)n);
    if (!a)
        return nullptr;
    for (int i = 0; i < n; i++) {
        a[i] = strlink(p);
        p += std::strlen(p) + 1;
    }
    return a;
}

void* copy_words(const void* src, int n)
{
    // Serves ints and floats alike, both being 4 bytes. A null result is passed on to
    // SetOwnedArray or CopyFrom, which report it.
    void* a = std::malloc(4 * (size_t)n);
    if (a)
        std::memcpy(a, src, 4 * (size_t)n);
    return a;
}

// Ring of buffers in which GetString formats numbers. A returned text stays intact until 32 more
// numbers have been formatted, by whatever field. Twenty bytes suffice: the longest float form,
// such as "-3.4028235e+38", takes 15 with its zero byte.
char cvbuf[32][20];
int freeb = 0;

char* next_cvbuf()
{
    char* b = cvbuf[freeb];
    freeb = (freeb + 1) % 32;
    return b;
}

} // namespace

// ---- stored slots ----

void DBFieldS::Clear() { std::memset(this, 0, sizeof *this); }

// A single number sits in the slot itself; texts and lists are reached through an offset. An
// offset of 0 would lead back to the slot, so it can stand for no value.
bool DBFieldS::HasPointer() const
{
    return count > 0 && (type == DBDTstring || count != 1) && val.offset != 0;
}

const void* DBFieldS::GetPointer() const
{
    // The offset counts from the slot's own address, so it holds only while the slot stays where
    // it is. Copying the raw slot elsewhere breaks it unless the offset is adjusted, as move_slot
    // does.
    return HasPointer() ? (const char*)this + val.offset : nullptr;
}

const void* DBFieldS::GetPointer(int i) const
{
    if (i < 0 || i >= count)
        return nullptr;
    if (count == 1 && !HasPointer())
        return &val;
    const char* p = (const char*)GetPointer();
    // Packed texts have no index, so reaching text i means stepping over the i texts before it.
    if (p && type == DBDTstring && (flags & DBFV_PACKED)) {
        while (i-- > 0)
            p += std::strlen(p) + 1;
        return p;
    }
    if (p && (type == DBDTint || type == DBDTfloat))
        return p + 4 * i;
    if (p && type == DBDTstring && count == 1)
        return p;
    // An index in range also ends here when a list has an offset of 0, not just when the type is
    // unknown.
    dmessage(DMCparameter, "Botched type in DBFieldS::Get", __FILE__, __LINE__);
    return nullptr;
}

// ---- construction and state ----

DBField::DBField(const char* text) { *this = text; }

// Makes a deep copy through the assignment operator, unlike the constructor from a text, which
// only borrows the pointer it is given.
DBField::DBField(const DBField& other) { *this = other; }

DBField::DBField(float x) { Set(x); }

// With DBFV_OFFSET set, the value lies v.i bytes from this field's own address; otherwise v.ptr is
// an ordinary pointer. Code that hands the address to another field must drop the flag, since the
// distance is valid from here only.
const void* DBField::ResolvedPointer() const
{
    if (flags & DBFV_OFFSET)
        return (const char*)this + v.i;
    return v.ptr;
}

// A lone int or float is held in the field and has no pointer. The setters keep to this by sending
// a list of one number to the scalar form; an array stored with a count of 1 would be neither read
// nor freed.
bool DBField::HasPointer() const
{
    if (count == 0 || (type != DBDTstring && count == 1))
        return false;
    return (flags & DBFV_OFFSET) ? v.i != 0 : v.ptr != nullptr;
}

const void* DBField::GetPointer() const
{
    return HasPointer() ? ResolvedPointer() : nullptr;
}

const void* DBField::GetPointer(int i) const
{
    if (i < 0 || i >= count)
        return nullptr;
    if (count == 1 && !HasPointer() && type != DBDTstring)
        return &v.i;
    const char* p = (const char*)GetPointer();
    if (p) {
        // Texts come in three layouts: one plain text, an array of pointers, or a packed run.
        // Packed must be tested before the array case, because a packed list carries DBFV_ARRAY as
        // well and its bytes would be taken for pointers.
        if (type == DBDTstring && (flags & DBFV_PACKED)) {
            while (i-- > 0)
                p += std::strlen(p) + 1;
            return p;
        }
        if (type == DBDTint || type == DBDTfloat)
            return p + 4 * i;
        if (type == DBDTstring && !(flags & DBFV_ARRAY))
            return p;
        if (type == DBDTstring)
            return ((const char* const*)p)[i];
    }
    // Reached for an unknown type, but also for a counted text or list whose pointer is missing.
    botched("DBField::Get");
    return nullptr;
}

void DBField::Clear()
{
    // Only an owned value is released; a borrowed one is merely forgotten. What is released
    // depends on the layout: a single text is unlinked, a number array or packed run is freed in
    // one piece, and an array of texts has each text unlinked before the array goes.
    if ((flags & DBFV_OWNED) && HasPointer()) {
        void* p = (void*)ResolvedPointer();
        if (type == DBDTstring && !(flags & DBFV_ARRAY))
            strunlink_interned((const char*)p);
        else if (type == DBDTstring && (flags & DBFV_PACKED))
            std::free(p);
        else if (type == DBDTint || type == DBDTfloat)
            std::free(p);
        else if (type == DBDTstring) {
            const char** a = (const char**)p;
            for (int i = 0; i < count; i++)
                strunlink_interned(a[i]);
            std::free(p);
        } else
            botched("DBField::Clear");
    }
    // Resetting everything makes a second Clear() harmless and leaves the state that the setters
    // build on.
    type = 0;
    flags = 0;
    count = 0;
    v.ptr = nullptr;
}

// Installs an owned out-of-line value (the array already built).
void DBField::SetOwnedArray(DBDataType t, int n, void* array)
{
    // The old value goes only now, when the new array is complete, so callers may build it from
    // this field's own data. If the array is null the field ends up empty, not with its former
    // value.
    Clear();
    if (!array) {
        dmessage(DMCmemory, "malloc() failed in DBField::Set()", __FILE__, __LINE__);
        return;
    }
    type = (uint8_t)t;
    count = (uint16_t)n;
    flags = DBFV_OWNED | DBFV_ARRAY;
    v.ptr = array;
}

// ---- setting ----

void DBField::Set(int x)
{
    Clear();
    type = DBDTint;
    count = 1;
    v.i = x;
}

void DBField::Set(float x)
{
    // NaN and infinities are replaced by 0 with a warning, so the field still gets a value and a
    // count of 1.
    if (bad_float(x)) {
        dmessage(DMCwarning, "Bad float zeroed in DBField::Set()", __FILE__, __LINE__);
        x = 0;
    }
    Clear();
    type = DBDTfloat;
    count = 1;
    v.f = x;
}

void DBField::Set(const char* text)
{
    if (!text) {
        Clear();
        return;
    }
    const char* s = strlink(text); // before Clear: text may be our own
    Clear();
    type = DBDTstring;
    count = 1;
    flags = DBFV_OWNED;
    v.ptr = (void*)s;
}

// Borrows the text without copying it: DBFV_OWNED stays off, so Clear() will not unlink it, and
// the caller must keep it alive while the field refers to it. Use Set(const char*) for a copy of
// its own.
DBField& DBField::operator=(const char* text)
{
    Clear();
    if (text) {
        type = DBDTstring;
        count = 1;
        v.ptr = (void*)text;
    }
    return *this;
}

void DBField::Set(const int* a, int n)
{
    // In the three array setters a null array leaves the field as it was, while a count of 0 or
    // less empties it.
    if (!a)
        return;
    if (n == 1)
        return Set(a[0]);
    if (n <= 0)
        return Clear();
    n = clamp_count(n, "DBField::Set()");
    // The copy is made while the arguments are evaluated, before SetOwnedArray clears the field,
    // so a may be the field's own array.
    SetOwnedArray(DBDTint, n, copy_words(a, n));
}

void DBField::Set(const float* a, int n)
{
    if (!a)
        return;
    if (n == 1)
        return Set(a[0]);
    if (n <= 0)
        return Clear();
    n = clamp_count(n, "DBField::Set()");
    // Bad floats are zeroed in the copy, never in the caller's array, and reported once with their
    // number. The loop also tests c, so a failed allocation passes straight on to SetOwnedArray.
    float* c = (float*)copy_words(a, n);
    int bad = 0;
    for (int i = 0; c && i < n; i++)
        if (bad_float(c[i])) {
            c[i] = 0;
            bad++;
        }
    if (bad)
        dmessagef(DMCwarning, __FILE__, __LINE__,
                  "%d bad float(s) zeroed in DBField::Set()", bad);
    SetOwnedArray(DBDTfloat, n, c);
}

void DBField::Set(const char* const* a, int n)
{
    if (!a)
        return;
    // A list of one becomes a plain text without DBFV_ARRAY; if that text is null, the field is
    // emptied. In longer lists null entries are kept.
    if (n == 1)
        return Set(a[0]);
    if (n <= 0)
        return Clear();
    n = clamp_count(n, "DBField::Set()");
    SetOwnedArray(DBDTstring, n, intern_array(a, n));
}

// Splits text at separator and stores the pieces, returning their number. "a,,b" gives "a", "" and
// "b"; "a,b," gives just "a" and "b". A text without the separator is stored as a single value,
// and an empty or null one clears the field and returns 0.
int DBField::SetText(const char* text, char separator)
{
    if (!text || !*text) {
        Clear();
        return 0;
    }
    // The split writes zero bytes over the separators, so it works on a copy. The pieces point
    // into this buffer, which must live until Set has interned them.
    std::vector<char> buf(text, text + std::strlen(text) + 1);
    const char* pieces[DB_MAXARRAY];
    int n = 1;
    pieces[0] = buf.data();
    // Once DB_MAXARRAY pieces exist the split stops, and the last piece keeps the rest of the
    // text, separators included.
    for (char* p = buf.data(); *p && n < DB_MAXARRAY; p++) {
        if (*p != separator)
            continue;
        *p = '\0';
        // A piece starts only if something follows the separator, which is why a trailing one adds
        // no empty text.
        if (p[1])
            pieces[n++] = p + 1;
    }
    Set(pieces, n);
    return n;
}

// Deep copy of n values of type t from resolved storage src.
void DBField::CopyFrom(DBDataType t, int n, int fl, const void* src, const char* what)
{
    // The copy is finished before Clear() runs, because src may belong to the value being
    // replaced. Plain text is tested before packed runs, and those before pointer arrays, so that
    // each layout is read in its own way.
    void* copy = nullptr;
    if (t == DBDTint || t == DBDTfloat)
        copy = copy_words(src, n);
    else if (t == DBDTstring && !(fl & DBFV_ARRAY))
        copy = (void*)((fl & DBFV_OWNED) ? strrelink((const char*)src) : strlink((const char*)src));
    else if (t == DBDTstring && (fl & DBFV_PACKED))
        copy = (void*)intern_packed((const char*)src, n);
    else if (t == DBDTstring)
        copy = (void*)intern_array((const char* const*)src, n, (fl & DBFV_OWNED) != 0);
    else {
        botched(what);
        Clear();
        return;
    }
    Clear();
    if (!copy) {
        dmessage(DMCmemory, "malloc() failed in DBField copy", __FILE__, __LINE__);
        return;
    }
    type = (uint8_t)t;
    count = (uint16_t)n;
    // The copy is reached by an ordinary pointer and its texts by a pointer array, so the offset
    // and packed flags go. A stored list flagged offset, array and packed ends as array and owned.
    flags = (uint8_t)((fl & ~(DBFV_OFFSET | DBFV_PACKED)) | DBFV_OWNED);
    v.ptr = copy;
}

DBField& DBField::operator=(const DBField& other)
{
    if (&other == this)
        return *this;
    if (other.count == 0) {
        Clear();
        return *this;
    }
    if (other.count == 1 && (other.type == DBDTint || other.type == DBDTfloat)) {
        int32_t w = other.v.i;
        DBDataType t = other.GetDT();
        Clear();
        type = (uint8_t)t;
        count = 1;
        // v.i and v.f share their storage, so copying the 32-bit word carries a float across bit
        // for bit.
        v.i = w;
        return *this;
    }
    if (!other.HasPointer()) {
        Clear();
        botched("DBField copy");
        return *this;
    }
    CopyFrom(other.GetDT(), other.count, other.flags, other.ResolvedPointer(), "DBField copy");
    return *this;
}

// Makes this field a view of another: it shares the storage, owns nothing, and is valid only as
// long as the other's value is. Assigning from a reference instead makes a deep copy.
DBField& DBField::operator=(const DBField* other)
{
    if (other == this)
        return *this;
    Clear();
    if (!other || other->count == 0)
        return *this;
    type = other->type;
    count = other->count;
    // The array and packed flags stay, since the layout is the same. The offset flag goes because
    // the pointer is taken already resolved, and the owned flag because the value would otherwise
    // be released twice.
    flags = other->flags & ~(DBFV_OWNED | DBFV_OFFSET);
    if (other->HasPointer())
        v.ptr = (void*)other->ResolvedPointer();
    else if (other->type == DBDTint || other->type == DBDTfloat)
        v.i = other->v.i;
    else {
        botched("DBField reference");
        type = flags = 0;
        count = 0;
    }
    return *this;
}

DBField& DBField::operator=(const DBFieldS& slot)
{
    if (slot.count == 0) {
        Clear();
        return *this;
    }
    if (slot.count == 1 && (slot.type == DBDTint || slot.type == DBDTfloat)) {
        Clear();
        type = slot.type;
        count = 1;
        v.i = slot.val.i;
        return *this;
    }
    // The pointer is resolved from the slot in its place in the block; CopyFrom then duplicates
    // the value, so the field no longer depends on the block.
    const void* ptr = slot.GetPointer();
    DASSERT(ptr != NULL);
    if (!ptr) {
        Clear();
        return *this;
    }
    CopyFrom((DBDataType)slot.type, slot.count, slot.flags, ptr, "DBFieldS assignment");
    return *this;
}

DBField& DBField::operator=(const DBFieldS* slot)
{
    // Stored records borrow every field of fresh arrays: nothing to give
    // back, so no call.
    if (flags & DBFV_OWNED)
        Clear();
    type = flags = 0;
    count = 0;
    v.ptr = nullptr;
    if (!slot || slot->count == 0)
        return *this;
    if (slot->count == 1 && (slot->type == DBDTint || slot->type == DBDTfloat)) {
        type = slot->type;
        count = 1;
        v.i = slot->val.i;
        return *this;
    }
    // Type and count are filled in only after the pointer proves usable, so a slot that leads
    // nowhere leaves an empty field.
    v.ptr = (void*)slot->GetPointer();
    DASSERT(v.ptr != NULL);
    if (!v.ptr)
        return *this;
    type = slot->type;
    count = slot->count;
    flags = slot->flags & ~(DBFV_OWNED | DBFV_OFFSET);
    return *this;
}

// A stored record's view borrows every slot of its row at once: one pass
// writing each field, rather than constructing them unset and then
// assigning each set one.
void DBField::BorrowSlots(DBField* out, const DBFieldS* slots, int n)
{
    for (int k = 0; k < n; k++) {
        const DBFieldS& s = slots[k];
        // Constructs each field in place without destroying what was there, so out must be raw
        // storage or hold fields that own nothing. The views point into the block and go stale
        // when its data moves, as in DBRecordBlock::Compact.
        DBField* f = new (&out[k]) DBField();
        if (s.count == 0)
            continue;
        if (s.count == 1 && (s.type == DBDTint || s.type == DBDTfloat)) {
            f->type = s.type;
            f->count = 1;
            f->v.i = s.val.i;
            continue;
        }
        const void* p = s.GetPointer();
        if (!p) { // reported as the assignment reports it
            *f = &s;
            continue;
        }
        f->v.ptr = const_cast<void*>(p);
        f->type = s.type;
        f->count = s.count;
        f->flags = s.flags & ~(DBFV_OWNED | DBFV_OFFSET);
    }
}

// ---- reading ----

template <class T> int DBField::GetNumbers(T* out, int n, DBDataType t) const
{
    // No conversion takes place: asking for the wrong type gives 0 and leaves out untouched.
    // GetInt and GetFloat are the converting readers.
    if (!out || count == 0 || n <= 0 || type != t)
        return 0;
    if (n > count)
        n = count;
    for (int i = 0; i < n; i++)
        out[i] = *(const T*)GetPointer(i);
    return n;
}

int DBField::Get(int* out, int n) const { return GetNumbers(out, n, DBDTint); }

int DBField::Get(float* out, int n) const { return GetNumbers(out, n, DBDTfloat); }

int DBField::Get(const char** out, int n) const
{
    // Hands out pointers into the field's storage, not copies; they last only as long as the value
    // does. Numbers are not converted to text here, and 0 is returned for them.
    if (!out || count == 0 || n <= 0 || type != DBDTstring || !HasPointer())
        return 0;
    if (n > count)
        n = count;
    const char* p = (const char*)ResolvedPointer();
    if (!(flags & DBFV_ARRAY))
        out[0] = p;
    else if (flags & DBFV_PACKED) {
        out[0] = p;
        // One walk collects the whole run; asking GetPointer(i) for each text would start again
        // from the first one every time.
        for (int i = 1; i < n; i++) {
            p += std::strlen(p) + 1;
            out[i] = p;
        }
    }
    else
        std::memcpy(out, p, sizeof(char*) * (size_t)n);
    return n;
}

int DBField::Get(char* buffer, int size, int i) const
{
    // A buffer must have room for at least one character and the zero byte. A longer text is cut
    // to fit and still returns 1; when 0 is returned the buffer has not been written.
    if (!buffer || size <= 1 || type != DBDTstring)
        return 0;
    const char* s = (const char*)GetPointer(i);
    if (!s)
        return 0;
    strlcpy(buffer, s, (size_t)size);
    return 1;
}

int DBField::Get(DBField* out, int i) const
{
    if (!out || i < 0 || i >= count)
        return 0;
    // The value is read before Set clears the target, and the text setter links its argument
    // first, so out may be this very field.
    switch (type) {
    case DBDTint:
        out->Set(GetInt(i));
        return 1;
    case DBDTfloat:
        out->Set(GetFloat(i));
        return 1;
    case DBDTstring:
        out->Set(GetString(i));
        return 1;
    default:
        botched("DBField::Get");
        return 0;
    }
}

// Converts whatever is stored: the float 2.5 gives 3, the text "12abc" gives 12. An index out of
// range gives 0, which cannot be told from a stored 0.
int DBField::GetInt(int i) const
{
    const void* p = GetPointer(i);
    if (!p)
        return 0;
    switch (type) {
    case DBDTint:
        return *(const int*)p;
    case DBDTfloat:
        return round_float(*(const float*)p);
    case DBDTstring:
        return text_to_int((const char*)p);
    default:
        botched("DBField::GetInt");
        return 0;
    }
}

float DBField::GetFloat(int i) const
{
    const void* p = GetPointer(i);
    if (!p)
        return 0;
    switch (type) {
    case DBDTint:
        return (float)*(const int*)p;
    case DBDTfloat:
        return *(const float*)p;
    case DBDTstring:
        return text_to_float((const char*)p);
    default:
        botched("DBField::GetFloat");
        return 0;
    }
}

// Gives "" rather than null for a missing value. A stored text is returned in place and lives as
// long as the value; a number is written into the shared ring, so 1.5 reads "1.5000000e+00" until
// its buffer is reused.
const char* DBField::GetString(int i) const
{
    const void* p = GetPointer(i);
    if (!p)
        return "";
    char* b;
    switch (type) {
    case DBDTstring:
        return (const char*)p;
    case DBDTint:
        b = next_cvbuf();
        std::snprintf(b, sizeof cvbuf[0], "%ld", (long)*(const int*)p);
        return b;
    case DBDTfloat:
        b = next_cvbuf();
        std::snprintf(b, sizeof cvbuf[0], "%.7e", (double)*(const float*)p);
        return b;
    default:
        botched("DBField::GetString");
        return "";
    }
}

bool DBField::Match(const char* text) const { return text && MatchRange(text, text); }

// ---- comparing and hashing ----

template <> bool RealClose<float>(float a, float b, float tol)
{
    // NaN and infinity are settled first because the ratio below cannot judge them: it would come
    // out as NaN, for which every comparison is false.
    if (std::isnan(a))
        return std::isnan(b);
    if (std::isinf(a))
        return std::isinf(b);
    // The difference is measured relative to b; when b is 0 there is no ratio, and a itself must
    // lie within tol of 0.
    float d = (b != 0) ? a / b - 1 : a;
    return -tol <= d && d <= tol;
}

// Equal texts, as istrcmp() == 0 finds them; only equality is asked, so
// the library's word-wide compare may do it.
static bool same_text(const char* a, const char* b)
{
    if (a == b)
        return true;
    return a && b && std::strcmp(a, b) == 0;
}

bool DBField::operator==(const DBField& b) const
{
    if (&b == this)
        return true;
    // Empty fields are equal whatever their type; otherwise both count and type must agree, so the
    // int 1 and the float 1.0 differ.
    if (count != b.count)
        return false;
    if (count == 0)
        return true;
    if (type != b.type)
        return false;
    switch (type) {
    case DBDTstring: {
        // The shortcut needs both fields free of DBFV_ARRAY, since only then does the resolved
        // pointer lead straight to the characters and not to a pointer array.
        if (count == 1 && !((flags | b.flags) & DBFV_ARRAY)) { // one text each: no lists
            const bool ha = HasPointer(), hb = b.HasPointer();
            if (!ha || !hb)
                return ha == hb;
            return same_text((const char*)ResolvedPointer(), (const char*)b.ResolvedPointer());
        }
        if (count > DB_MAXARRAY)
            dmessage(DMCparameter, "Too many strings in field compare", __FILE__, __LINE__);
        const char* sa[DB_MAXARRAY];
        const char* sb[DB_MAXARRAY];
        int n = Get(sa, DB_MAXARRAY);
        if (b.Get(sb, DB_MAXARRAY) != n)
            return false;
        for (int i = 0; i < n; i++)
            if (!same_text(sa[i], sb[i]))
                return false;
        return true;
    }
    case DBDTint:
    case DBDTfloat:
        if (count == 1)
            return type == DBDTint ? v.i == b.v.i : RealClose(v.f, b.v.f, kFloatTol);
        if (GetPointer() == b.GetPointer())
            return true;
        for (int i = 0; i < count; i++) {
            const void* pa = GetPointer(i);
            const void* pb = b.GetPointer(i);
            if (type == DBDTint ? *(const int*)pa != *(const int*)pb
                                : !RealClose(*(const float*)pa, *(const float*)pb, kFloatTol))
                return false;
        }
        return true;
    default:
        dmessage(DMCparameter, "Unknown data type in field compare", __FILE__, __LINE__);
        return false;
    }
}

bool operator!=(const DBField& a, const DBField& b) { return !(a == b); }

// Orders by presence, then type code, then the values both lists have, then length. An empty field
// comes first; {1,2} comes before {1,2,3} because 2 - 3 is negative, while {2} comes after {1,5}.
// Only the sign of the result carries meaning.
int DBField::Compare(const DBField& b) const
{
    if (&b == this)
        return 0;
    if (b.count == 0)
        return count;
    if (count == 0)
        return -1;
    if (type != b.type)
        return (int)type - (int)b.type;
    int n = count < b.count ? count : b.count;
    switch (type) {
    case DBDTstring: {
        if (n == 1) { // the common case, without gathering
            int c = strcmp_nc((const char*)GetPointer(0), (const char*)b.GetPointer(0));
            if (c)
                return c;
            break;
        }
        if (n > DB_MAXARRAY) {
            dmessage(DMCparameter, "Too many strings in field compare", __FILE__, __LINE__);
            n = DB_MAXARRAY;
        }
        const char* sa[DB_MAXARRAY];
        const char* sb[DB_MAXARRAY];
        Get(sa, n);
        b.Get(sb, n);
        for (int i = 0; i < n; i++) {
            int c = strcmp_nc(sa[i], sb[i]);
            if (c)
                return c;
        }
        break;
    }
    case DBDTint:
        for (int i = 0; i < n; i++) {
            int x = *(const int*)GetPointer(i), y = *(const int*)b.GetPointer(i);
            if (x != y)
                return x < y ? -1 : 1;
        }
        break;
    case DBDTfloat:
        for (int i = 0; i < n; i++) {
            float x = *(const float*)GetPointer(i), y = *(const float*)b.GetPointer(i);
            // Floats within tolerance are passed over as equal, so the next value or the list
            // length decides.
            if (!RealClose(x, y, kFloatTol))
                return x > y ? 1 : -1;
        }
        break;
    default:
        dmessage(DMCparameter, "Unknown data type in field compare", __FILE__, __LINE__);
        return 0;
    }
    return (int)count - (int)b.count;
}

unsigned long DBField::Hash(int bits) const
{
    if (count == 0)
        return 0;
    switch (type) {
    case DBDTint:
    case DBDTfloat:
        if (count == 1)
            return (unsigned long)memhash(&v.i, 4, bits);
        return (unsigned long)memhash(GetPointer(), 4 * (size_t)count, bits);
    case DBDTstring: {
        // Combining with XOR makes the result independent of the order of the texts; two equal
        // texts cancel out, so {"a","a"} hashes to 0.
        unsigned long h = 0;
        for (int i = 0; i < count; i++) {
            const char* s = (const char*)GetPointer(i);
            if (s)
                h ^= (unsigned long)strhash_nc(s, bits);
        }
        return h;
    }
    default:
        botched("DBField::GetHash");
        return 0;
    }
}

int cmp_int32(const void* a, const void* b)
{
    int x = *(const int32_t*)a, y = *(const int32_t*)b;
    // Subtracting instead would overflow for values far apart, such as INT_MIN and 1, and reverse
    // their order.
    return (x > y) - (x < y);
}

int cmp_float(const void* a, const void* b)
{
    float d = *(const float*)a - *(const float*)b;
    return (d > 0) - (d < 0);
}

int cmp_string(const void* a, const void* b)
{
    // qsort passes the addresses of the array's elements, which are themselves pointers, hence the
    // extra step.
    return istrcmp(*(const char* const*)a, *(const char* const*)b);
}

// Sorts the values in place. A single value counts as sorted and returns true; an empty field
// returns false.
bool DBField::SortArray()
{
    if (count < 2)
        return count > 0;
    if (type != DBDTint && type != DBDTfloat && type != DBDTstring) {
        botched("DBField::SortArray");
        return false;
    }
    // Sorting rearranges the storage, so the field must own it, and packed texts of different
    // lengths cannot be swapped at all. A round trip through a deep copy yields an owned array
    // with one pointer per text.
    if (!(flags & DBFV_OWNED) || (flags & DBFV_PACKED)) {
        DBField copy(*this);
        *this = copy;
    }
    void* p = (void*)GetPointer();
    // Null here when the copy above ran out of memory and left the field empty.
    if (!p)
        return false;
    if (type == DBDTint)
        std::qsort(p, count, 4, cmp_int32);
    else if (type == DBDTfloat)
        std::qsort(p, count, 4, cmp_float);
    else
        std::qsort(p, count, sizeof(char*), cmp_string);
    return true;
}

// ---- combining operators ----

namespace {

// Up to DB_MAXARRAY values of one field as 32-bit words or text pointers.
struct ValueList {
    // Stays 0 for a field of unknown type. Texts are held as pointers into the source field, so
    // that field must keep its value until the result has been stored.
    int n = 0;
    union {
        int32_t w[DB_MAXARRAY];
        const char* s[DB_MAXARRAY];
    };
    explicit ValueList(const DBField& f)
    {
        if (f.GetDT() == DBDTstring)
            n = f.Get(s, DB_MAXARRAY);
        else if (f.GetDT() == DBDTint || f.GetDT() == DBDTfloat) {
            // Values beyond DB_MAXARRAY are left out, which bounds what the list operators can
            // work on.
            n = f.GetNV() < DB_MAXARRAY ? f.GetNV() : DB_MAXARRAY;
            for (int i = 0; i < n; i++)
                w[i] = *(const int32_t*)f.GetPointer(i);
        }
    }
};

bool same_value(DBDataType t, const ValueList& a, int i, const ValueList& b, int j)
{
    switch (t) {
    case DBDTint:
        return a.w[i] == b.w[j];
    case DBDTfloat: {
        // The words hold raw float bits; memcpy reads them back as floats without breaking the
        // aliasing rules.
        float x, y;
        std::memcpy(&x, &a.w[i], 4);
        std::memcpy(&y, &b.w[j], 4);
        return RealClose(x, y, kFloatTol);
    }
    default:
        return istrcmp(a.s[i], b.s[j]) == 0;
    }
}

bool occurs(DBDataType t, const ValueList& a, int i, const ValueList& b)
{
    for (int j = 0; j < b.n; j++)
        if (same_value(t, a, i, b, j))
            return true;
    return false;
}

// Stores the first n values of list into f through the array setters.
void store(DBField& f, DBDataType t, const ValueList& list, int n)
{
    // The list may point at texts that f itself owns. That works because the setters take their
    // copies before clearing f; clearing first would release the texts too early.
    if (n <= 0)
        f.Clear();
    else if (t == DBDTint)
        f.Set((const int*)list.w, n);
    else if (t == DBDTfloat)
        f.Set((const float*)(const void*)list.w, n);
    else
        f.Set(list.s, n);
}

void append(DBDataType t, ValueList& to, const ValueList& from, int i)
{
    // A full list drops further values silently, so a union or sum holds at most DB_MAXARRAY.
    if (to.n >= DB_MAXARRAY)
        return;
    if (t == DBDTstring)
        to.s[to.n++] = from.s[i];
    else
        to.w[to.n++] = from.w[i];
}

bool mismatched(const DBField& a, const DBField& b, const char* op)
{
    if (a.GetDT() == b.GetDT())
        return false;
    dmessagef(DMCparameter, __FILE__, __LINE__, "Mismatched types in DBField::operator%s()", op);
    return true;
}

} // namespace

DBField& operator+=(DBField& a, const DBField& b)
{
    // Appending a field to itself goes through a separate copy, so {1,2} becomes {1,2,1,2}.
    // Repeated values are kept by this operator.
    if (&a == &b) {
        DBField copy(b);
        return a += copy;
    }
    if (b.GetNV() == 0)
        return a;
    if (a.GetNV() == 0)
        return a = b;
    if (mismatched(a, b, "+="))
        return a;
    DBDataType t = a.GetDT();
    ValueList la(a), lb(b);
    for (int j = 0; j < lb.n; j++)
        append(t, la, lb, j);
    store(a, t, la, la.n);
    return a;
}

DBField& operator-=(DBField& a, const DBField& b)
{
    if (a.GetNV() == 0 || b.GetNV() == 0)
        return a;
    if (mismatched(a, b, "-="))
        return a;
    DBDataType t = a.GetDT();
    // keep is built from a only because ValueList needs a field; it is emptied on the next line
    // and refilled in the order of a. {1,2,2,3} minus {2} leaves {1,3}.
    ValueList la(a), lb(b), keep(a);
    keep.n = 0;
    for (int i = 0; i < la.n; i++)
        if (!occurs(t, la, i, lb))
            append(t, keep, la, i);
    // When nothing was removed the field is left alone, so a borrowed value stays borrowed and is
    // not copied needlessly.
    if (keep.n < la.n)
        store(a, t, keep, keep.n);
    return a;
}

DBField& operator&=(DBField& a, const DBField& b)
{
    // Nothing can be shared with an empty list, so a is emptied. This has to precede the type
    // check, as an empty field need not have a matching type.
    if (b.GetNV() == 0) {
        a.Clear();
        return a;
    }
    if (a.GetNV() == 0 || &a == &b)
        return a;
    if (mismatched(a, b, "&="))
        return a;
    DBDataType t = a.GetDT();
    ValueList la(a), lb(b), keep(a);
    keep.n = 0;
    // The order and repeats of a survive: {1,2,2,3} with {2,3,4} gives {2,2,3}.
    for (int i = 0; i < la.n; i++)
        if (occurs(t, la, i, lb))
            append(t, keep, la, i);
    store(a, t, keep, keep.n);
    return a;
}

DBField& operator|=(DBField& a, const DBField& b)
{
    if (b.GetNV() == 0 || &a == &b)
        return a;
    if (a.GetNV() == 0)
        return a = b;
    if (mismatched(a, b, "|="))
        return a;
    DBDataType t = a.GetDT();
    // all starts as the values of a and grows by those of b that la lacks, so {1,2} with {2,3}
    // becomes {1,2,3}. The search runs against la, which does not change during the loop.
    ValueList la(a), lb(b), all(a);
    for (int j = 0; j < lb.n; j++)
        if (!occurs(t, lb, j, la))
            append(t, all, lb, j);
    store(a, t, all, all.n);
    return a;
}

// ---- matching positions ----

namespace {

// Counts the values that occur among others and marks their positions in map, if given. Values
// {1,2,2} against {2,3} mark positions 1 and 2 and return 2. With a null or empty list it returns
// 0 before touching map, whose old bits then remain.
template <typename T, typename Eq>
int mark_matches(const T* values, int n, ABitMap* map, const T* others, int m, Eq eq)
{
    if (!values || !others || n <= 0 || m <= 0)
        return 0;
    if (map)
        map->NewBitMap((uint32_t)n, false);
    int marked = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++)
            if (eq(values[i], others[j])) {
                if (map)
                    map->Set((uint32_t)i);
                marked++;
                // Leaving at the first hit counts a value once even if others repeats it.
                break;
            }
    return marked;
}

} // namespace

int arrayMatches(const int* values, int n, ABitMap* map, const int* others, int m)
{
    return mark_matches(values, n, map, others, m, [](int a, int b) { return a == b; });
}

int arrayMatches(const float* values, int n, ABitMap* map, const float* others, int m)
{
    // Uses the same tolerance as field comparison, so a float marked here is one that == would
    // accept in that position.
    return mark_matches(values, n, map, others, m,
                        [](float a, float b) { return RealClose(a, b, kFloatTol); });
}

int arrayMatches(const char* const* values, int n, ABitMap* map, const char* const* others, int m)
{
    return mark_matches(values, n, map, others, m,
                        [](const char* a, const char* b) { return istrcmp(a, b) == 0; });
}
