// Range queries: matching values and records against chains of bound
// pairs, with pruning by record hash indices.
#include "dbase.h"

#include <cmath>

#include "abitmap.h"
#include "pstrings.h"

// ---- range matching of values ----

bool betweenStrings(const char* lo, const char* text, const char* hi)
{
    int c = strcmp_nc(lo, text);
    if (c > 0)
        return false;
    // When both bounds are the same pointer, the first compare has settled it, so an exact match
    // costs one strcmp_nc instead of two.
    if (lo == hi)
        return c == 0;
    return strcmp_nc(text, hi) <= 0;
}

bool DBField::MatchRange(int lo, int hi) const
{
    if (type != DBDTint)
        return false;
    for (int i = 0; i < count; i++) {
        int x = *(const int*)GetPointer(i);
        if (lo <= x && x <= hi)
            return true;
    }
    return false;
}

bool DBField::MatchRange(float lo, float hi) const
{
    if (type != DBDTfloat)
        return false;
    // Nearly equal bounds mean one wanted value, which rounding could miss, so the range is
    // widened on both sides: 100 to 100 gives c = 0.0002 and accepts about 99.9998 to 100.0002.
    // Bounds of 0 and 0 give c = 0, hence the tiny fixed margin.
    if (RealClose(lo, hi, 1e-6f)) {
        float c = (float)(1e-6 * std::fabs((double)lo + (double)hi));
        if (c == 0)
            c = 1e-16f;
        lo -= c;
        hi += c;
    }
    for (int i = 0; i < count; i++) {
        float x = *(const float*)GetPointer(i);
        if (lo <= x && x <= hi)
            return true;
    }
    return false;
}

bool DBField::MatchRange(const char* lo, const char* hi) const
{
    if (type != DBDTstring || !lo || !hi)
        return false;
    const char* texts[DB_MAXARRAY];
    int n = Get(texts, DB_MAXARRAY);
    for (int i = 0; i < n; i++)
        if (texts[i] && betweenStrings(lo, texts[i], hi))
            return true;
    return false;
}

// The bounds are parallel arrays, and each pair must be met by some value of this field, not
// necessarily the same one: values 3 and 20 match lows 1, 15 with highs 5, 25. Differing types or
// counts never match.
bool DBField::MatchRange(const DBField& lo, const DBField& hi) const
{
    const int n = lo.GetNV();
    if (count == 0 || n == 0 || hi.GetNV() != n || lo.type != type || hi.type != type)
        return false;
    switch (type) {
    case DBDTint:
        for (int i = n; i-- > 0;)
            if (!MatchRange(lo.GetInt(i), hi.GetInt(i)))
                return false;
        return true;
    case DBDTfloat:
        for (int i = n; i-- > 0;)
            if (!MatchRange(lo.GetFloat(i), hi.GetFloat(i)))
                return false;
        return true;
    case DBDTstring: {
        const char* l[DB_MAXARRAY];
        const char* h[DB_MAXARRAY];
        int m = lo.Get(l, DB_MAXARRAY);
        hi.Get(h, m);
        for (int i = m; i-- > 0;)
            if (!MatchRange(l[i], h[i]))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// ---- query terms ----

DBQuery::DBQuery(const DBFieldInfo* table, bool allowUnset) : allowunset(allowUnset)
{
    // Both bounds use one table, so field k of low pairs with field k of high in term_matches.
    low.Init(table, true);
    high.Init(table, true);
}

DBQuery::DBQuery(DBQuery* following) : next(following)
{
    const DBFieldInfo* table = following ? following->low.GetFieldInfo() : nullptr;
    allowunset = following && following->allowunset;
    low.Init(table, true);
    high.Init(table, true);
}

DBQuery::~DBQuery()
{
    // One by one, so a long chain does not recurse.
    DBQuery* q = next;
    next = nullptr;
    while (q) {
        DBQuery* after = q->next;
        // Without this, the destructor of q would delete the rest of the chain and leave after
        // dangling.
        q->next = nullptr;
        delete q;
        q = after;
    }
}

long DBQuery::HashIndex() const
{
    long h = low.HashIndex();
    // Differing hashes mean a range over a key field; -1 then says that the term cannot be ruled
    // out by a record's hash.
    return (h < 0 || h == high.HashIndex()) ? h : -1;
}

// The map is all or nothing: one term without a hash could match any record, so the whole chain
// gives it up. A single term needs no map, as FirstPossible compares its hash directly. The chain
// does not own the map, which must outlive its use here.
bool DBQuery::HashSet(ABitMap* map)
{
    if (!map || map->Length() == 0 || !next) {
        if (map && !next)
            map->NewBitMap(0, false);
        for (DBQuery* q = this; q; q = q->next)
            q->hashset = nullptr;
        return false;
    }
    map->ClearBitMap(false);
    for (DBQuery* q = this; q; q = q->next) {
        long h = q->HashIndex();
        if (h < 0) {
            map->NewBitMap(0, false);
            for (DBQuery* r = this; r; r = r->next)
                r->hashset = nullptr;
            return false;
        }
        // Hashes may share a bit: with length 1000, both 1234 and 5234 set bit 234. A set bit
        // therefore means only maybe, while a clear one rules out every term.
        map->Set((uint32_t)(h % map->Length()));
        q->hashset = map;
    }
    return true;
}

bool DBQuery::HashReject(long h) const
{
    if (!hashset || hashset->Length() == 0)
        return false;
    // A negative hash marks a record with an unset key field, which can match these terms only if
    // unset fields are allowed.
    if (h < 0)
        return !allowunset;
    return !hashset->Check((uint32_t)(h % hashset->Length()));
}

const DBQuery* DBQuery::FirstPossible(long h) const
{
    if (allowunset && h < 0)
        return this;
    if (HashReject(h))
        return nullptr;
    long t = HashIndex();
    if (t >= 0 && t != h)
        return NextPossible(h);
    return this;
}

const DBQuery* DBQuery::NextPossible(long h) const
{
    if (allowunset && h < 0)
        return next;
    for (const DBQuery* q = next; q; q = q->next) {
        long t = q->HashIndex();
        if (t == h || t < 0)
            return q;
    }
    return nullptr;
}

// ---- matching records ----

namespace {

// Bound fields of a term mapped to a record's table, kept while
// consecutive terms share a table.
struct TermMap {
    // Null differs from the table of any term with an assigned bound, so map is filled before its
    // first use.
    const DBFieldInfo* from = nullptr;
    int map[DB_MAXFIELDS];
};

bool term_matches(const DBRecord& r, const DBQuery* q, TermMap& tm)
{
    const DBRecord& low = q->Low();
    // A term without low bounds matches nothing, rather than everything.
    if (!low.AnyAssigned())
        return false;
    if (tm.from != low.GetFieldInfo()) {
        tm.from = low.GetFieldInfo();
        DBFieldID::MapIDs(r.GetFieldInfo(), tm.map, tm.from);
    }
    const int n = low.GetNAlloc();
    for (int k = 0; k < n; k++) {
        const DBField* lo = low.GetField(k);
        if (!lo)
            continue;
        const DBField* hi = q->High().GetField(k);
        const DBField* v = r.GetField(tm.map[k]);
        // A missing high bound makes the low one an exact value.
        if (v ? !v->MatchRange(*lo, hi ? *hi : *lo) : !q->AllowUnset())
            return false;
    }
    return true;
}

} // namespace

bool DBRecord::MatchQuery(const DBQuery* q) const
{
    if (!table || !q)
        return false;
    const long h = HashIndex();
    TermMap tm;
    // Terms are alternatives, so the first match ends the walk; within a term every bounded field
    // must agree.
    for (const DBQuery* t = q->FirstPossible(h); t; t = t->NextPossible(h))
        if (term_matches(*this, t, tm))
            return true;
    return false;
}
