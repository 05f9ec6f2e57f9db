// Records: handles on shared field arrays read through a field table, with
// copying by name, equality, ordering, set operations and the hash index;
// and growable record lists.
#include "dbase.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "dmessage.h"
#include "hugepool.h"
#include "pstrings.h"

const DBField DBRecord::Efield;
DBRecord DBRecordList::dummy;

// ---- shared field arrays ----

namespace {

typedef DBFieldBlock FieldBlock;

// An array made by Own keeps the array it was copied from (its base): the
// fields marked borrowed hold the base's bytes, either its own values,
// read in place and never given back through this array, or values that
// hold no storage (unset, a number in place). Only the unmarked ones can
// have anything to give back. The base lives as long as such an array,
// as the undo history keeps it anyway for a record it changed.
struct DerivedBlock {
    FieldBlock* base;
    uint64_t borrowed[2];
    // The borrowed fields holding floats, which the field compare never
    // finds equal by their bytes alone (tolerance, NaN): bit i for field
    // i < 63, the top bit for any further one. In the 8 bytes the
    // allocator rounds a block up to anyway.
    uint64_t floats;
    FieldBlock head;
};

static_assert(sizeof(FieldBlock) == 8, "fields follow the block header aligned");
static_assert(sizeof(DerivedBlock) % alignof(DBField) == 0, "fields follow aligned");
static_assert(DB_MAXFIELDS <= 128, "one bit per field in two words");

DBField* fields_of(FieldBlock* b) { return reinterpret_cast<DBField*>(b + 1); }

FieldBlock* block_of(DBField* fields) { return reinterpret_cast<FieldBlock*>(fields) - 1; }

DerivedBlock* derived_of(FieldBlock* b)
{
    return reinterpret_cast<DerivedBlock*>(reinterpret_cast<char*>(b) -
                                           offsetof(DerivedBlock, head));
}

bool is_borrowed(const DerivedBlock* d, int i) { return (d->borrowed[i >> 6] >> (i & 63)) & 1; }

// Whether a value holds no storage: unset or a single number in place.
bool holds_nothing(const DBField& f)
{
    return f.GetNV() == 0 || (f.GetNV() == 1 && f.GetDT() != DBDTstring);
}

// Word w of a map of n fields with every field's bit set.
uint64_t all_fields(int n, int w)
{
    const int left = n - w * 64;
    if (left <= 0)
        return 0;
    return left >= 64 ? ~uint64_t(0) : (uint64_t(1) << left) - 1;
}

// The fields of a derived array not marked borrowed, word w of the map:
// those of its fields that may hold a value of its own.
uint64_t unborrowed(const DerivedBlock* d, int w)
{
    return ~d->borrowed[w] & all_fields(d->head.length, w);
}

// The bytes of an array of n fields, plain or made by Own.
size_t block_bytes(int n) { return sizeof(FieldBlock) + sizeof(DBField) * (size_t)n; }

size_t derived_bytes(int n) { return sizeof(DerivedBlock) + sizeof(DBField) * (size_t)n; }

// An array of n fields held by one link, its fields not yet made; null
// when out of memory.
FieldBlock* new_block(int n, bool allBorrowed)
{
    FieldBlock* b = static_cast<FieldBlock*>(hugepool_alloc(block_bytes(n)));
    if (!b)
        return nullptr;
    b->holders = 1;
    b->length = (int16_t)n;
    b->derived = 0;
    b->allBorrowed = allBorrowed ? 1 : 0;
    return b;
}

// n unset fields held by one link; null when out of memory.
DBField* new_fields(int n)
{
    FieldBlock* b = new_block(n, false);
    if (!b)
        return nullptr;
    DBField* f = fields_of(b);
    for (int i = 0; i < n; i++)
        new (&f[i]) DBField();
    return f;
}

// A stored record's view of n slots; null when out of memory.
DBField* view_fields(const DBFieldS* slots, int n)
{
    FieldBlock* b = new_block(n, true);
    if (!b)
        return nullptr;
    DBField::BorrowSlots(fields_of(b), slots, n);
    return fields_of(b);
}

// Drops one holder of b; the last one frees it and drops its hold on its
// base, which is never itself a derived array. A view's fields are not
// read at all: a list of them is dropped whole after a change, and its
// arrays are no longer in the cache.
void release_block(FieldBlock* b)
{
    while (b && --b->holders == 0) {
        DBField* f = fields_of(b);
        FieldBlock* base = nullptr;
        void* memory = b;
        size_t bytes = block_bytes(b->length);
        if (b->derived) {
            // Only its unmarked fields: a changed copy owns a value or
            // two, and the rest of its fields are not read at all.
            const DerivedBlock* d = derived_of(b);
            for (int w = 0; w < 2; w++)
                for (uint64_t own = unborrowed(d, w); own; own &= own - 1)
                    f[w * 64 + __builtin_ctzll(own)].~DBField();
            base = d->base;
            memory = derived_of(b);
            bytes = derived_bytes(b->length);
        } else {
            for (int i = b->allBorrowed ? b->length : 0; i < b->length; i++)
                f[i].~DBField();
        }
        hugepool_free(memory, bytes);
        b = base;
    }
}

} // namespace

DBRLink::DBRLink(int n) { Init(n); }

void DBRLink::Init(int n)
{
    ReleaseFields();
    fields = nullptr;
    allocated = used = 0;
    if (n > DB_MAXFIELDS)
        n = DB_MAXFIELDS;
    if (n > 0) {
        fields = new_fields(n);
        if (fields)
            allocated = used = (int16_t)n;
        else
            dmessage(DMCmemory, "new failed in DBRLink::Init", __FILE__, __LINE__);
    }
    state = 0;
    hashindex = -2;
}

void DBRLink::GrowTo(int n)
{
    if (state != 0 || n <= allocated)
        return;
    if (n > DB_MAXFIELDS)
        n = DB_MAXFIELDS;
    DBField* grown = new_fields(n);
    if (!grown) {
        dmessage(DMCmemory, "new failed in DBRLink::GrowTo", __FILE__, __LINE__);
        return;
    }
    for (int i = 0; i < allocated; i++)
        grown[i] = fields[i];
    ReleaseFields();
    fields = grown;
    allocated = used = (int16_t)n;
}

void DBRLink::ReleaseFields()
{
    if (state >= 0 && fields)
        release_block(block_of(fields));
    fields = nullptr;
}

void DBRLink::Share(DBRLink* source)
{
    fields = source->fields;
    allocated = source->allocated;
    used = source->used;
    hashindex = source->hashindex;
    if (fields)
        block_of(fields)->holders++;
}

// The new array is the shared one's slots as they are, each value set
// there borrowed rather than copied: from the shared array, or, when that
// one borrows too, from the same array it borrows from, so that no chain
// of arrays builds up; its own values are copied.
bool DBRLink::OwnCopy()
{
    FieldBlock* from = block_of(fields);
    const DerivedBlock* fromd = from->derived ? derived_of(from) : nullptr;
    FieldBlock* base = fromd ? fromd->base : from;
    const int n = from->length;
    DerivedBlock* d = static_cast<DerivedBlock*>(hugepool_alloc(derived_bytes(n)));
    if (!d) {
        dmessage(DMCmemory, "new failed in DBRLink::Own", __FILE__, __LINE__);
        return false;
    }
    d->base = base;
    d->head.holders = 1;
    d->head.length = (int16_t)n;
    d->head.derived = 1;
    d->head.allBorrowed = 0;
    DBField* own = fields_of(&d->head);
    std::memcpy(static_cast<void*>(own), fields, sizeof(DBField) * (size_t)n);
    // The map is built in registers: every field of a wide array passes.
    uint64_t marks[2] = {0, 0};
    uint64_t floats = 0;
    for (int i = 0; i < n; i++) {
        const DBField& f = own[i];
        const bool owned = f.GetFlags() & DBFV_OWNED;
        const bool mark = (!fromd || is_borrowed(fromd, i)) && (owned || holds_nothing(f));
        marks[i >> 6] |= uint64_t(mark) << (i & 63);
        if (mark && f.GetDT() == DBDTfloat && f.GetNV() > 0)
            floats |= uint64_t(1) << (i < 63 ? i : 63);
        if (mark || !owned)
            continue; // the base's, or nothing to give back
        own[i].Forget();
        own[i] = fields[i];
        if (own[i].GetNV() != fields[i].GetNV()) {
            for (int k = 0; k <= i; k++)
                if (!((marks[k >> 6] >> (k & 63)) & 1))
                    own[k].~DBField();
            hugepool_free(d, derived_bytes(n));
            return false;
        }
    }
    d->borrowed[0] = marks[0];
    d->borrowed[1] = marks[1];
    d->floats = floats;
    if (!d->borrowed[0] && !d->borrowed[1])
        d->head.derived = 2;
    // This link's hold on the shared array passes to the new one, which
    // holds its base instead when that is another array.
    if (base != from) {
        base->holders++;
        from->holders--;
    }
    fields = own;
    return true;
}

// A borrowed value is forgotten, or copied into one of the array's own
// when keepValue.
bool DBRLink::DetachBorrowed(int i, bool keepValue)
{
    FieldBlock* b = block_of(fields);
    if (i < 0 || i >= b->length)
        return true;
    DerivedBlock* d = derived_of(b);
    if (!is_borrowed(d, i))
        return true;
    DBField& f = fields[i];
    if (!(f.GetFlags() & DBFV_OWNED)) {
        // Unset or a number in place: the value is this array's already.
    } else if (keepValue) {
        DBField copy(f);
        if (copy.GetNV() != f.GetNV())
            return false;
        f.Forget();
        f = copy;
    } else {
        f.Forget();
    }
    d->borrowed[i >> 6] &= ~(uint64_t(1) << (i & 63));
    if (!d->borrowed[0] && !d->borrowed[1])
        b->derived = 2; // later changes in place need no look here
    return true;
}

// Every record handle of a list has a link of its own, and a copy of a
// 100,000-record list makes and drops as many: fixed-size slots from a
// free list cost a fraction of the general allocator's calls. Slots are
// kept for reuse, never given back. Sanitizer builds use the general
// allocator, which sees a link used after it was freed.
#if defined(__SANITIZE_ADDRESS__)
#define BV_LINK_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_LINK_POOL 0
#endif
#endif
#ifndef BV_LINK_POOL
#define BV_LINK_POOL 1
#endif

namespace {

union LinkSlot {
    LinkSlot* next;
    alignas(DBRLink) unsigned char bytes[sizeof(DBRLink)];
};

// Plain data: nothing to destroy at exit, when static records still free
// their links.
struct LinkPool {
    LinkSlot* free;
};
thread_local LinkPool linkPool = {nullptr};

bool grow_link_pool()
{
    const size_t n = 1024;
    LinkSlot* chunk = static_cast<LinkSlot*>(hugepool_alloc(n * sizeof(LinkSlot)));
    if (!chunk)
        return false;
    for (size_t i = 0; i + 1 < n; i++)
        chunk[i].next = &chunk[i + 1];
    chunk[n - 1].next = linkPool.free;
    linkPool.free = chunk;
    return true;
}

static_assert(sizeof(LinkSlot) == sizeof(DBRLink), "a slot holds one link");

} // namespace

void* DBRLink::operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    if (!BV_LINK_POOL)
        return ::operator new(size, tag);
    (void)size; // sizeof(DBRLink): nothing derives from it
    if (!linkPool.free && !grow_link_pool())
        return nullptr;
    LinkSlot* slot = linkPool.free;
    linkPool.free = slot->next;
    return slot;
}

void DBRLink::operator delete(void* p) noexcept
{
    if (!p)
        return;
    if (!BV_LINK_POOL) {
        ::operator delete(p);
        return;
    }
    LinkSlot* slot = static_cast<LinkSlot*>(p);
    slot->next = linkPool.free;
    linkPool.free = slot;
}

void DBRLink::operator delete(void* p, const std::nothrow_t&) noexcept
{
    DBRLink::operator delete(p);
}

// ---- handle management ----

void DBRecord::Empty()
{
    link = nullptr;
    table = nullptr;
    fixed = false;
    sort = nullptr;
}

void DBRecord::Free()
{
    if (link && --link->references <= 0)
        delete link;
    link = nullptr;
}

void DBRecord::Init()
{
    Free();
    Empty();
}

const DBFieldInfo* DBRecord::Init(const DBFieldInfo* t, bool fix)
{
    Free();
    if (!t) {
        Empty();
        return nullptr;
    }
    link = new (std::nothrow) DBRLink(0);
    if (!link) {
        dmessage(DMCmemory, "new failed in DBRecord::Init", __FILE__, __LINE__);
        Empty();
        return nullptr;
    }
    if (!(fixed && !fix && table)) {
        table = t;
        fixed = fix;
    }
    if (table->GetNFields() > 0)
        sort = &table->SortOrder();
    return table;
}

bool DBRecord::Link(DBRecord* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    Free();
    table = other->table;
    if (table && table->GetNFields() > 0)
        sort = &table->SortOrder();
    link = other->link;
    if (link)
        link->references++;
    return link != nullptr;
}

bool DBRecord::IsLinked(const DBRecord* other) const
{
    if (!link)
        return false;
    return other ? other->link == link : link->references > 1;
}

bool DBRecord::Take(DBRecord* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    Free();
    link = other->link;
    table = other->table;
    fixed = other->fixed;
    sort = other->sort;
    other->Empty();
    return link && link->allocated > 0;
}

bool DBRecord::ReadOnly() const { return !link || link->state != 0; }

bool DBRecord::SetReadOnly(bool flag)
{
    if (!link || link->state < 0)
        return flag;
    if (!flag && link->used < link->allocated && !Widen())
        return false;
    if (!flag && link->fields && link->state > 0) // changes will own values
        block_of(link->fields)->allBorrowed = 0;
    link->state = flag ? 1 : 0;
    return true;
}

// Gives a short read-only array its every field, so that it can be
// written.
bool DBRecord::Widen()
{
    DBField* wide = new_fields(link->allocated);
    if (!wide) {
        dmessage(DMCmemory, "new failed in DBRecord::Widen", __FILE__, __LINE__);
        return false;
    }
    for (int i = 0; i < link->used; i++)
        wide[i] = &link->fields[i];
    link->ReleaseFields();
    link->fields = wide;
    link->used = link->allocated;
    return true;
}

// ---- inspection ----

// Fields held in the array: the others are unset.
int DBRecord::Stored() const
{
    const int n = GetNAlloc();
    return n < link->used ? n : link->used;
}

int DBRecord::GetNAssigned() const
{
    int n = 0;
    const DBField* f = link ? link->fields : nullptr;
    for (int i = f ? Stored() : 0; i-- > 0;)
        n += f[i].GetNV() > 0;
    return n;
}

bool DBRecord::AnyAssigned() const
{
    const DBField* f = link ? link->fields : nullptr;
    for (int i = 0, n = f ? Stored() : 0; i < n; i++)
        if (f[i].GetNV() > 0)
            return true;
    return false;
}

const char* DBRecord::GetFieldName(int i) const { return table ? table->GetName(i) : nullptr; }

const DBFDetails* DBRecord::GetFieldDetails(int i) const
{
    return DBFieldInfo::GetDetails(table, i);
}

const DBField& DBRecord::operator[](int i) const
{
    if (!link || i < 0 || i >= link->used)
        return Efield;
    return link->fields[i];
}

long DBRecord::KnownHashIndex() const
{
    return link ? (long)link->hashindex : 0;
}

long DBRecord::HashIndex() const
{
    if (!link)
        return 0;
    if (link->hashindex == -2)
        link->hashindex = ComputeHashIndex();
    return (long)link->hashindex;
}

long DBRecord::ComputeHashIndex() const
{
    long index = 0;
    const int n = GetNAlloc();
    const int stored = n > 0 ? Stored() : 0;
    const DBFDetails* details = n > 0 ? table->GetDetails(0) : nullptr; // one array
    for (int j = 0; j < n; j++) {
        const DBFDetails* d = &details[j];
        if (!(d->flags & DBF_HASHKEY))
            continue;
        if (j >= stored || link->fields[j].GetNV() == 0)
            return -1;
        unsigned long v = link->fields[j].Hash(31);
        const unsigned s = (unsigned)table->KeyShift(j);
        index ^= (long)(((v << s) & DB_HASHMASK) | (v >> (31 - s)));
    }
    return index;
}

char* DBRecord::FormatField(int i, char* buffer, int size) const
{
    const DBField* f = GetField(i);
    const DBFDetails* d = GetFieldDetails(i);
    if (!f || !d)
        return nullptr;
    if (d->formatter)
        return d->formatter(buffer, size, *f);
    return f->GetNV() > 1 ? DBformatArray(buffer, size, *f) : DBformatUnknown(buffer, size, *f);
}

// ---- changing fields ----

void DBRecord::MarkHash(int i, int64_t value)
{
    const DBFDetails* d = GetFieldDetails(i);
    if (d && (d->flags & DBF_HASHKEY) && link)
        link->hashindex = value;
}

bool DBRecord::PrepField(int i, DBDataType type, int n)
{
    const DBFDetails* d = GetFieldDetails(i);
    if (ReadOnly() || !d || !link->Own() || !link->Detach(i, false))
        return false;
    if (i < link->allocated)
        link->fields[i].Clear();
    MarkHash(i, -2);
    if (type == DBDTunknown || (d->type != DBDTunknown && d->type != type) ||
        (n >= 2 && !(d->flags & DBF_ARRAY)))
        return false;
    if (i >= link->allocated)
        link->GrowTo(table->GetNFields());
    return n > 0 && i < link->allocated;
}

bool DBRecord::SetField(int i, int x)
{
    if (!PrepField(i, DBDTint, 1))
        return false;
    link->fields[i].Set(x);
    return true;
}

bool DBRecord::SetField(int i, float x)
{
    if (!PrepField(i, DBDTfloat, 1))
        return false;
    link->fields[i].Set(x);
    return true;
}

bool DBRecord::SetField(int i, const char* text)
{
    if (!text) {
        ClearField(i);
        return false;
    }
    DBField f;
    f = text;
    return SetField(i, f);
}

template <class T> bool DBRecord::SetValues(int i, DBDataType type, const T* v, int n)
{
    if (!v || n <= 0) {
        ClearField(i);
        return false;
    }
    if (!PrepField(i, type, n))
        return false;
    link->fields[i].Set(v, n);
    return true;
}

bool DBRecord::SetField(int i, const int* v, int n) { return SetValues(i, DBDTint, v, n); }

bool DBRecord::SetField(int i, const float* v, int n) { return SetValues(i, DBDTfloat, v, n); }

bool DBRecord::SetField(int i, const char* const* v, int n)
{
    return SetValues(i, DBDTstring, v, n);
}

bool DBRecord::SetField(int i, const DBField& value)
{
    if (value.GetNV() == 0) {
        ClearField(i);
        return false;
    }
    if (link && link->used > 0 &&
        std::less_equal<const DBField*>()(link->fields, &value) &&
        std::less<const DBField*>()(&value, link->fields + link->used)) {
        DBField copy(value); // our own field: PrepField clears it
        return SetField(i, copy);
    }
    if (!PrepField(i, value.GetDT(), value.GetNV()))
        return false;
    link->fields[i] = value;
    return true;
}

bool DBRecord::SetField(int i, const DBRecord& other)
{
    if (!other.table)
        return false;
    int j = DBFieldID::XlateID(other.table, table, i);
    return SetField(i, other[j]);
}

int DBRecord::SetText(int i, const char* text, char separator)
{
    if (!text || !*text) {
        ClearField(i);
        return 0;
    }
    const DBFDetails* d = GetFieldDetails(i);
    if (!d || !(d->flags & DBF_ARRAY)) {
        ClearField(i);
        return 0;
    }
    DBField pieces;
    int n = pieces.SetText(text, separator);
    return SetField(i, pieces) ? n : 0;
}

void DBRecord::ClearField(int i)
{
    if (ReadOnly() || i < 0 || i >= link->allocated || !link->Own() || !link->Detach(i, false))
        return;
    link->fields[i].Clear();
    MarkHash(i, -1);
}

void DBRecord::Clear()
{
    if (!ReadOnly())
        link->Init(0);
}

int DBRecord::FillFrom(const DBRecord& other)
{
    if (ReadOnly())
        return -1;
    if (!other.table || other.GetNAlloc() == 0)
        return 0;
    int map[DB_MAXFIELDS];
    DBFieldID::MapIDs(table, map, other.table);
    link->GrowTo(GetNFields());
    int filled = 0;
    for (int k = 0; k < other.Stored(); k++) {
        int i = map[k];
        if (i >= 0 && !GetField(i) && SetField(i, other.link->fields[k]))
            filled++;
    }
    return filled;
}

// ---- whole records ----

DBRecord& DBRecord::operator=(const DBRecord& other)
{
    if (&other == this)
        return *this;
    if (other.link == link && link) { // keep the shared values alive
        DBRecord copy(other);
        return *this = copy;
    }
    if (!Rebind(other.table) || other.GetNAlloc() == 0)
        return *this;
    const bool same = table == other.table;
    if (same && Shareable(other)) {
        link->Share(other.link);
        return *this;
    }
    int map[DB_MAXFIELDS];
    if (!same)
        DBFieldID::MapIDs(table, map, other.table);
    link->GrowTo(GetNFields());
    for (int k = 0; k < other.Stored(); k++) {
        const DBField& f = other.link->fields[k];
        if (f.GetNV() == 0)
            continue;
        if (same) {
            if (k < link->allocated)
                link->fields[k] = f;
            continue;
        }
        int i = map[k];
        const DBFDetails* d = GetFieldDetails(i);
        if (!d || i >= link->allocated || (d->type != DBDTunknown && d->type != f.GetDT()))
            continue;
        if (!(d->flags & DBF_ARRAY) && f.GetNV() >= 2)
            f.Get(&link->fields[i], 0);
        else
            link->fields[i] = f;
    }
    // A whole copy through the same table hashes as its source: keep the
    // index rather than have every later lookup recompute it.
    if (same && other.Stored() <= link->allocated)
        link->hashindex = other.link->hashindex;
    return *this;
}

// Whether a copy of other may hold other's array until either changes:
// a writable whole array whose values are all owned or inline, since a
// copy must not depend on storage it was not given.
bool DBRecord::Shareable(const DBRecord& other) const
{
    const DBRLink* from = other.link;
    if (from->state != 0 || from->used != from->allocated || from->allocated != GetNFields())
        return false;
    if (from->Shared()) // already shared, and unchanged since
        return true;
    // Values an array borrows are its base's, which it keeps; its own
    // are all owned or inline, as Own and every change make them.
    if (block_of(from->fields)->derived)
        return true;
    for (int k = 0; k < from->used; k++) {
        const DBField& f = from->fields[k];
        const int n = f.GetNV();
        const bool inline_number = n == 1 && f.GetDT() != DBDTstring;
        if (n > 0 && !inline_number && !(f.GetFlags() & DBFV_OWNED))
            return false;
    }
    return true;
}

bool DBRecord::operator==(const DBRecord& b) const
{
    if (&b == this || (link && link == b.link))
        return true;
    if (GetNAlloc() == 0)
        return b.GetNAlloc() == 0;
    if (b.GetNAlloc() == 0)
        return false;
    if (HashIndex() != b.HashIndex())
        return false;
    if (table == b.table)
        return SameFields(b);
    int map[DB_MAXFIELDS];
    DBFieldID::MapIDs(table, map, b.table);
    int matched = 0;
    for (int k = 0; k < b.Stored(); k++) {
        const DBField& fb = b.link->fields[k];
        if (fb.GetNV() == 0)
            continue;
        const DBField* fa = GetField(map[k]);
        if (!fa || *fa != fb)
            return false;
        matched++;
    }
    return matched == GetNAssigned();
}

namespace {

// One field of two records, as the field compare finds them; the
// commonest cases without the call. With undecided, a compare that would
// report is not made: *undecided is set instead.
inline bool same_value(const DBField& a, const DBField& b, bool* undecided)
{
    if (a.SameStorage(b))
        return true;
    const char* ta = a.OneText();
    const char* tb = ta ? b.OneText() : nullptr;
    if (tb)
        return ta == tb || std::strcmp(ta, tb) == 0;
    const int na = a.GetNV();
    if (na != b.GetNV())
        return false;
    if (na == 0)
        return true;
    const int type = a.GetDT();
    if (undecided && (na > DB_MAXARRAY || (type != DBDTstring && type != DBDTint &&
                                           type != DBDTfloat))) {
        *undecided = true;
        return false;
    }
    return a == b;
}

// The fields two arrays hold the same bytes in, as both borrow them from
// one base or one is the other's base, go in alike; false when no field
// is known so. Such fields hold equal values, unless floats, which are
// left to the field compare (all of them past the 63rd field).
bool borrowed_alike(const DBRLink* a, const DBRLink* b, uint64_t alike[2])
{
    if (a->state < 0 || b->state < 0 || !a->fields || !b->fields)
        return false;
    FieldBlock* ba = block_of(a->fields);
    FieldBlock* bb = block_of(b->fields);
    const DerivedBlock* da = ba->derived == 1 ? derived_of(ba) : nullptr;
    uint64_t floats = 0;
    if (da && da->base == bb) {
        alike[0] = da->borrowed[0];
        alike[1] = da->borrowed[1];
        floats = da->floats;
    } else {
        const DerivedBlock* db = bb->derived == 1 ? derived_of(bb) : nullptr;
        if (!db || (db->base != ba && (!da || da->base != db->base)))
            return false;
        alike[0] = db->borrowed[0];
        alike[1] = db->borrowed[1];
        floats = db->floats;
        if (db->base != ba) { // both borrow from one base
            alike[0] &= da->borrowed[0];
            alike[1] &= da->borrowed[1];
            floats |= da->floats;
        }
    }
    if (floats >> 63)
        return false;
    alike[0] &= ~floats;
    return true;
}

} // namespace

// Equality through one table: the same fields set, each to equal values;
// one walk over both arrays, or, for copies of one record, over the
// fields either changed.
bool DBRecord::SameFields(const DBRecord& b, bool* undecided) const
{
    const int sa = Stored(), sb = b.Stored();
    const DBField* fa = link->fields;
    const DBField* fb = b.link->fields;
    if (fa == fb && sa == sb) // copies not changed since
        return true;
    const int n = sa < sb ? sa : sb;
    uint64_t alike[2];
    if (sa == sb && borrowed_alike(link, b.link, alike)) {
        for (int w = 0; w < 2; w++) {
            for (uint64_t rest = ~alike[w] & all_fields(n, w); rest; rest &= rest - 1) {
                const int k = w * 64 + __builtin_ctzll(rest);
                if (!same_value(fa[k], fb[k], undecided))
                    return false;
            }
        }
        return true;
    }
    for (int k = 0; k < n; k++)
        if (!same_value(fa[k], fb[k], undecided))
            return false;
    // Past the shorter array the other may hold only unset fields.
    for (int k = n; k < sa; k++)
        if (fa[k].GetNV() != 0)
            return false;
    for (int k = n; k < sb; k++)
        if (fb[k].GetNV() != 0)
            return false;
    return true;
}

int DBRecord::EqualIfKnown(const DBRecord& b) const
{
    if (&b == this || (link && link == b.link))
        return 1;
    if (GetNAlloc() == 0 || b.GetNAlloc() == 0)
        return GetNAlloc() == b.GetNAlloc();
    if (link->hashindex == -2 || b.link->hashindex == -2 || table != b.table)
        return -1;
    if (link->hashindex != b.link->hashindex)
        return 0;
    bool undecided = false;
    const bool same = SameFields(b, &undecided);
    return undecided ? -1 : same;
}

bool operator!=(const DBRecord& a, const DBRecord& b) { return !(a == b); }

DBRecord& DBRecord::operator&=(const DBRecord& b)
{
    if (b.GetNAlloc() == 0 || &b == this)
        return *this;
    if (GetNAlloc() == 0)
        return *this = b;
    if (ReadOnly() || !link->Own())
        return *this;
    link->GrowTo(GetNFields());
    for (int i = 0; i < GetNAlloc(); i++) {
        DBField& fa = link->fields[i];
        int j = DBFieldID::XlateID(b.table, table, i);
        if (fa.GetNV() == 0 || j < 0)
            continue;
        const DBField& fb = b[j];
        const DBFDetails* d = table->GetDetails(i);
        if (fb.GetDT() != d->type || !link->Detach(i, true))
            continue;
        if (d->flags & DBF_ARRAY) {
            fa &= fb;
            MarkHash(i, -2);
        } else if (fb.GetNV() == 0 || fa != fb) {
            fa.Clear();
            MarkHash(i, -2);
        }
    }
    return *this;
}

DBRecord& DBRecord::operator|=(const DBRecord& b)
{
    if (b.GetNAlloc() == 0 || &b == this)
        return *this;
    if (GetNAlloc() == 0)
        return *this = b;
    if (ReadOnly() || !link->Own())
        return *this;
    link->GrowTo(GetNFields());
    for (int i = 0; i < GetNAlloc(); i++) {
        int j = DBFieldID::XlateID(b.table, table, i);
        if (j < 0)
            continue;
        const DBField& fb = b[j];
        const DBFDetails* d = table->GetDetails(i);
        if (fb.GetDT() != d->type || !link->Detach(i, true))
            continue;
        DBField& fa = link->fields[i];
        if (fa.GetNV() == 0)
            SetField(i, fb);
        else if (fb.GetNV() > 0 && (d->flags & DBF_ARRAY)) {
            fa |= fb;
            MarkHash(i, -2);
        }
    }
    return *this;
}

int DBRecord::Compare(const DBRecord& b) const
{
    if (!b.table)
        return table ? 1 : 0;
    if (!table)
        return -1;
    if (!sort)
        return 0;
    bool reverse = false;
    for (int k = 0; k < DB_MAXSORT; k++) {
        int i = sort->GetSort(k, &reverse);
        if (i < 0)
            break;
        const DBField* fa = GetField(i);
        const DBField* fb = b.GetField(DBFieldID::XlateID(b.table, table, i));
        int c;
        if (!fa && !fb)
            continue;
        if (!fa)
            c = -1;
        else if (!fb)
            c = 1;
        else
            c = fa->Compare(*fb);
        if (c)
            return reverse ? -c : c;
    }
    return 0;
}

int DBrecordCmp(const void* a, const void* b)
{
    return ((const DBRecord*)a)->Compare(*(const DBRecord*)b);
}

bool DBRecord::Pseudo(const DBFieldInfo* t, const DBField* fields, int n)
{
    if (n <= 0 || !t || !fields || !Init(t, false))
        return false;
    link->fields = const_cast<DBField*>(fields);
    link->allocated = link->used = (int16_t)(n < DB_MAXFIELDS ? n : DB_MAXFIELDS);
    link->state = -1;
    return true;
}

// As Init(t, false), keeping the link when this handle alone holds it:
// a block's records are made anew each time the block is read.
bool DBRecord::Rebind(const DBFieldInfo* t)
{
    if (!link || link->references != 1 || !t)
        return Init(t, false) != nullptr;
    link->Init(0);
    if (!(fixed && table)) {
        table = t;
        fixed = false;
    }
    if (table->GetNFields() > 0)
        sort = &table->SortOrder();
    return true;
}

// The array ends at the last stored value: most records use few fields
// of a wide table, and a block read anew touches only what it holds.
bool DBRecord::Pseudo(const DBFieldInfo* t, const DBFieldS* slots, int n)
{
    if (n <= 0 || !t || !slots || !Rebind(t))
        return false;
    if (n > DB_MAXFIELDS)
        n = DB_MAXFIELDS;
    int stored = n;
    while (stored > 4 && (slots[stored - 1].count | slots[stored - 2].count |
                          slots[stored - 3].count | slots[stored - 4].count) == 0)
        stored -= 4; // most of a wide row is unset: four at a time
    while (stored > 1 && slots[stored - 1].count == 0)
        stored--;
    link->fields = view_fields(slots, stored);
    if (!link->fields) {
        dmessage(DMCmemory, "new failed in DBRLink::Init", __FILE__, __LINE__);
        return false;
    }
    link->allocated = (int16_t)n;
    link->used = (int16_t)stored;
    link->state = 1;
    return true;
}

// ---- record lists ----

DBRecordList::DBRecordList(const DBFieldInfo* t, int n) { Init(t, n); }

void DBRecordList::Empty()
{
    table = nullptr;
    records = nullptr;
    size = capacity = 0;
    scanquery = nullptr;
    scanpos = 0;
    sortorder.Clear();
}

int DBRecordList::Init(const DBFieldInfo* t, int n)
{
    Resize(0);
    table = t;
    if (t)
        sortorder = t->SortOrder();
    else
        sortorder.Clear();
    return Resize(n);
}

namespace {

// Releases every handle and the array.
void drop_all(DBRecord* records, int capacity)
{
    for (int k = 0; k < capacity; k++)
        records[k].~DBRecord();
    std::free((void*)records);
}

} // namespace

// Handles to hold n: a growing list doubles, so that a loop of NewRecord
// reallocates a logarithmic number of times, but never adds more than
// kMaxGrowth spare handles at once; a list much larger than n shrinks.
// Returns -1 when no int or size_t counts the handles.
static int64_t capacity_for(int capacity, int n)
{
    const int64_t kMaxGrowth = 1 << 20;
    int64_t want = n + (int64_t)32;
    if (capacity < n) {
        int64_t doubled = capacity + std::min<int64_t>(capacity, kMaxGrowth);
        want = std::max(want, doubled);
    }
    if (want > INT_MAX)
        want = n;
    if ((uint64_t)want > SIZE_MAX / sizeof(DBRecord))
        return -1;
    return want;
}

// Dropping a long list (a page's records after a change) waits on each
// handle's link, then on its array's header, and for the last holder of a
// changed copy on the fields it owns and on its base's header, all long
// out of the cache: those of the handles a few steps ahead are fetched
// early, each step from what the one before fetched.
static inline void drop_ahead(const DBRecord* records, int size, int n)
{
    const int nearStep = 3, midStep = 8, farStep = 16;
    if (size - 1 - farStep >= n)
        __builtin_prefetch(records[size - 1 - farStep].LinkKey(), 1);
    if (size - 1 - midStep >= n) {
        const DBRLink* link = static_cast<const DBRLink*>(records[size - 1 - midStep].LinkKey());
        if (link && link->state >= 0 && link->fields) {
            const char* header = reinterpret_cast<const char*>(block_of(link->fields));
            __builtin_prefetch(header, 1);
            __builtin_prefetch(header - offsetof(DerivedBlock, head)); // a copy's map
        }
    }
    if (size - 1 - nearStep < n)
        return;
    const DBRLink* link = static_cast<const DBRLink*>(records[size - 1 - nearStep].LinkKey());
    if (!link || link->references != 1 || link->state < 0 || !link->fields)
        return;
    FieldBlock* b = block_of(link->fields);
    if (b->holders != 1 || b->derived == 0)
        return;
    const DerivedBlock* d = derived_of(b);
    __builtin_prefetch(d->base, 1);
    for (int w = 0; w < 2; w++)
        for (uint64_t own = unborrowed(d, w); own; own &= own - 1)
            __builtin_prefetch(&link->fields[w * 64 + __builtin_ctzll(own)]);
}

// A long list's handles are all written as soon as it is made.
static const size_t kHugeList = size_t(1) << 20;

int DBRecordList::Resize(int n)
{
    if (n < 0)
        n = 0;
    if (n == size)
        return size;
    if (!records) {
        if (capacity_for(0, n) < 0) {
            dmessage(DMCmemory, "too many records in Resize", __FILE__, __LINE__);
            return 0;
        }
        records = (DBRecord*)hugepool_array(sizeof(DBRecord) * (size_t)n);
        if (!records) {
            dmessage(DMCmemory, "malloc() failed in Resize", __FILE__, __LINE__);
            size = capacity = 0;
            return 0;
        }
        for (int k = 0; k < n; k++) {
            new (&records[k]) DBRecord();
            if (table)
                records[k].Init(table, true);
        }
        size = capacity = n;
        return size;
    }
    while (size > n) {
        drop_ahead(records, size, n);
        records[--size].Init();
    }
    if (size == 0 && n == 0) {
        drop_all(records, capacity);
        records = nullptr;
        capacity = 0;
        return 0;
    }
    if (capacity < n || capacity > 2 * (int64_t)n + 32) {
        const int64_t counted = capacity_for(capacity, n);
        if (counted < 0) {
            dmessage(DMCmemory, "too many records in Resize", __FILE__, __LINE__);
            return size;
        }
        const int want = (int)counted;
        for (int k = want; k < capacity; k++)
            records[k].~DBRecord(); // empty handles beyond the new end
        DBRecord* grown = (DBRecord*)std::realloc((void*)records, sizeof(DBRecord) * (size_t)want);
        if (!grown) {
            dmessage(DMCmemory, "realloc() failed in Resize", __FILE__, __LINE__);
            drop_all(records, capacity < want ? capacity : want);
            records = nullptr;
            size = capacity = 0;
            return 0;
        }
        records = grown;
        if (sizeof(DBRecord) * (size_t)want >= kHugeList)
            hugepool_advise(records, sizeof(DBRecord) * (size_t)want);
        for (int k = capacity; k < want; k++)
            new (&records[k]) DBRecord();
        capacity = want;
    }
    for (; size < n; size++)
        if (table)
            records[size].Init(table, true);
    return size;
}

DBRecord& DBRecordList::operator[](int i) { return i >= 0 && i < size ? records[i] : dummy; }

const DBRecord& DBRecordList::operator[](int i) const
{
    return i >= 0 && i < size ? records[i] : dummy;
}

DBRecord& DBRecordList::NewRecord()
{
    const int old = size;
    if (Resize(old + 1) != old + 1)
        return dummy;
    return records[old];
}

int DBRecordList::FindRecord(const DBRecord& r) const
{
    if (size == 0)
        return -1;
    if (std::less_equal<const DBRecord*>()(records, &r) &&
        std::less<const DBRecord*>()(&r, records + size))
        return (int)(&r - records);
    for (int i = size; i-- > 0;)
        if (records[i] == r)
            return i;
    return -1;
}

int DBRecordList::FindFirst(const DBQuery* q)
{
    scanquery = q;
    scanpos = 0;
    return q ? FindNext() : -1;
}

// A record, its field array and its values lie apart in memory, and a
// scan waiting on each in turn is bound by memory latency. A query on
// hash keys skips most records by the hash kept in the link alone; any
// other reads the first fields.
int DBRecordList::FindNext()
{
    const bool fields = scanquery && (scanquery->Next() || scanquery->HashIndex() < 0);
    while (scanquery && scanpos < size) {
        int i = scanpos++;
        DBFetchAhead(records, size, i, fields ? 2 : 0);
        if (records[i].MatchQuery(scanquery))
            return i;
    }
    scanquery = nullptr;
    return -1;
}

void DBRecordList::Intersection(DBRecord* r, bool accumulate) const
{
    if (!r)
        return;
    if (!accumulate)
        r->Init(table, false);
    for (int i = size; i-- > 0;)
        *r &= records[i];
}

int DBRecordList::Compact(bool dropEmpty)
{
    int w = 0;
    for (int i = 0; i < size; i++) {
        DBRecord& r = records[i];
        if (!r.GetFieldInfo() || (dropEmpty && !r.AnyAssigned())) {
            r.Init();
            continue;
        }
        if (w != i)
            records[w].Take(&r);
        w++;
    }
    // The handles past w are empty: shrinking must not re-bind them.
    const DBFieldInfo* t = table;
    table = nullptr;
    Resize(w);
    table = t;
    return size;
}

namespace {

// Whether n records of one table hold only whole numbers and texts (no
// more than a field compares) in the fields of keys: record compares are
// then a total preorder, which the floats' tolerance would break.
bool exact_keys(const DBRecord* recs, int n, const DBFieldSort& keys)
{
    const DBFieldInfo* table = recs[0].GetFieldInfo();
    for (int r = 0; r < n; r++) {
        if (recs[r].GetFieldInfo() != table)
            return false;
        for (int k = 0; k < DB_MAXSORT; k++) {
            const int i = keys.GetSort(k);
            if (i < 0)
                break;
            const DBField* f = recs[r].GetField(i);
            if (f && ((f->GetDT() != DBDTint && f->GetDT() != DBDTstring) ||
                      f->GetNV() > DB_MAXARRAY))
                return false;
        }
    }
    return true;
}

// Records already in order by exact keys: a stable sort would leave them
// as they are (equal records keep their order), and a catalog is mostly
// stored in its sort order.
bool in_order(const DBRecord* recs, int n, const DBFieldSort& keys)
{
    if (!exact_keys(recs, n, keys))
        return false;
    for (int r = 1; r < n; r++)
        if (recs[r - 1].Compare(recs[r]) > 0)
            return false;
    return true;
}

} // namespace

void DBRecordList::Sort()
{
    if (sortorder.GetSort(0) < 0) {
        if (size > 1)
            std::qsort((void*)records, (size_t)size, sizeof(DBRecord), DBrecordCmp);
        return;
    }
    for (int i = 0; i < size; i++)
        records[i].SetSort(&sortorder);
    // glibc's qsort is a stable merge sort whenever it can allocate its
    // copy of the records, as it can for any list held in memory.
    if (size > 1 && !in_order(records, size, sortorder))
        std::qsort((void*)records, (size_t)size, sizeof(DBRecord), DBrecordCmp);
}

int DBRecordList::LinkAll(DBRecordList* other)
{
    if (other == this)
        return size;
    if (!other) {
        Init(nullptr, 0);
        return 0;
    }
    if (Init(nullptr, other->size) == 0)
        return 0;
    table = other->table;
    for (int i = 0; i < size; i++) {
        if (!records[i].Link(&other->records[i])) {
            Init(nullptr, 0);
            return 0;
        }
        records[i].fixed = table != nullptr;
    }
    if (table)
        sortorder = table->SortOrder();
    return size;
}

bool DBRecordList::TakeAll(DBRecordList* other)
{
    if (!other || other == this || size != 0)
        return false;
    for (int i = 0; i < other->size; i++)
        if (other->records[i].table != table)
            return false;
    if (records)
        drop_all(records, capacity);
    records = other->records;
    size = other->size;
    capacity = other->capacity;
    other->records = nullptr;
    other->size = other->capacity = 0;
    other->scanquery = nullptr;
    other->scanpos = 0;
    return true;
}

DBRecordList& DBRecordList::operator=(const DBRecordList& other)
{
    if (&other == this)
        return *this;
    if (table)
        Resize(other.size);
    else
        Init(other.table, other.size);
    const int n = size < other.size ? size : other.size;
    for (int i = 0; i < n; i++) {
        DBFetchAhead(other.records, n, i, 1);  // the header: a copy counts itself there
        records[i] = other.records[i];
    }
    return *this;
}
