// The thumbnail database's records by identity, in memory.
#include "pthumb_index.h"

#include "dmessage.h"
#include "pthumb.h"

uint64_t PThumbKey(int nbytes, int hash)
{
    return (uint64_t)(uint32_t)nbytes << 32 | (uint32_t)hash;
}

namespace {

enum KeyState { KSnone, KSkey, KSodd };

// A record without NBytes or HashVal never matches a search; one holding
// several values or another type in either may match several keys.
KeyState keyState(const DBRecord& rec, uint64_t* key)
{
    const DBField& nbytes = rec[PTDBFnbytes];
    const DBField& hash = rec[PTDBFhashval];
    if (nbytes.GetNV() == 0 || hash.GetNV() == 0)
        return KSnone;
    if (nbytes.GetNV() != 1 || hash.GetNV() != 1 || nbytes.GetDT() != DBDTint ||
        hash.GetDT() != DBDTint)
        return KSodd;
    *key = PThumbKey(nbytes.GetInt(0), hash.GetInt(0));
    return KSkey;
}

// A field of exactly n integers, stored as a search would give it back.
bool plainInts(const DBField& f, int n)
{
    return f.GetDT() == DBDTint && f.GetNV() == n && ((f.GetFlags() & DBFV_ARRAY) != 0) == (n > 1);
}

int indexBlock(DBRecordList* list, void* data)
{
    auto* count = static_cast<std::pair<PThumbIndex*, long>*>(data);
    const int n = list->GetSize();
    count->first->Added(list->Array(), n, n);
    count->second += n;
    return 0;
}

} // namespace

bool PThumbRecordKey(const DBRecord& rec, uint64_t* key)
{
    return keyState(rec, key) == KSkey;
}

void PThumbIndex::Clear()
{
    built = usable = false;
    entries = {};
}

void PThumbIndex::Build(DBAccess* db)
{
    Clear();
    const long total = db ? db->TotalRecords() : -1;
    built = true;
    if (total < 0)
        return;
    usable = true;
    entries.reserve((size_t)total);
    std::pair<PThumbIndex*, long> count(this, 0);
    db->ForEachBlock(indexBlock, &count, nullptr);
    // A block skipped for want of memory could be read by a later search.
    if (count.second != db->TotalRecords())
        usable = false;
    if (!usable)
        entries = {};
    dmessagef(DMCtrace, __FILE__, __LINE__, "Indexed %zu thumbnail identities (%zu Kbytes)%s",
              Size(), MemoryBytes() >> 10, usable ? "" : ", lookups search");
}

bool PThumbIndex::Keep(const DBRecord& rec, Entry* e)
{
    for (int f : {PTDBFnbytes, PTDBFhashval, PTDBFimageid, PTDBFimagebytes, PTDBFlastuse})
        if (!plainInts(rec[f], 1))
            return false;
    const DBField& rect = rec[PTDBFrectangle];
    const int sheet = rec[PTDBFimageid].GetInt(0);
    if (!plainInts(rect, 4) || sheet < 1)
        return false;
    for (int i = 0; i < 4; i++) {
        const int v = rect.GetInt(i);
        if (v < INT16_MIN || v > INT16_MAX)
            return false;
        e->rect[i] = (int16_t)v;
    }
    e->sheet = sheet;
    e->bytes = rec[PTDBFimagebytes].GetInt(0);
    e->lastUse = rec[PTDBFlastuse].GetInt(0);
    return true;
}

bool PThumbIndex::Same(const Entry& a, const Entry& b)
{
    for (int i = 0; i < 4; i++)
        if (a.rect[i] != b.rect[i])
            return false;
    return a.sheet == b.sheet && a.bytes == b.bytes && a.lastUse == b.lastUse;
}

PThumbIndex::Answer PThumbIndex::Find(uint64_t key, DBRecord* out, const DBFieldInfo* table) const
{
    if (!usable)
        return PTIsearch;
    const auto at = entries.find(key);
    if (at == entries.end())
        return PTIabsent;
    const Entry& e = at->second;
    if (e.sheet == 0)
        return PTIsearch;
    if (out) {
        const int rect[4] = {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
        out->Init(table, false);
        out->SetField(PTDBFnbytes, (int)(uint32_t)(key >> 32));
        out->SetField(PTDBFhashval, (int)(uint32_t)key);
        out->SetField(PTDBFimageid, e.sheet);
        out->SetField(PTDBFimagebytes, e.bytes);
        out->SetField(PTDBFrectangle, rect, 4);
        out->SetField(PTDBFlastuse, e.lastUse);
    }
    return PTIknown;
}

void PThumbIndex::Searched(uint64_t key, const DBRecord* first, int n)
{
    if (!usable)
        return;
    if (n <= 0) {
        entries.erase(key);
        return;
    }
    Entry e;
    if (n > 1 || !Keep(*first, &e))
        e = Entry();
    entries[key] = e;
}

void PThumbIndex::AddOne(const DBRecord& rec)
{
    uint64_t key = 0;
    const KeyState ks = keyState(rec, &key);
    if (ks == KSodd)
        usable = false;
    if (ks != KSkey || !usable)
        return;
    const auto at = entries.try_emplace(key);
    if (!at.second || !Keep(rec, &at.first->second))
        at.first->second = Entry();
}

// The record's identity may now be held by any number of records.
void PThumbIndex::Doubt(const DBRecord& rec)
{
    uint64_t key = 0;
    const KeyState ks = keyState(rec, &key);
    if (ks == KSodd)
        usable = false;
    else if (ks == KSkey && usable)
        entries[key] = Entry();
}

void PThumbIndex::Added(const DBRecord* recs, int n, int added)
{
    if (!usable)
        return;
    for (int i = 0; i < n; i++) {
        if (added == n)
            AddOne(recs[i]);
        else
            Doubt(recs[i]);
    }
}

void PThumbIndex::Deleted(const DBRecord* recs, int n, int deleted)
{
    if (!usable || deleted <= 0)
        return;
    // Each record equal to a known one takes at most that one with it:
    // when all are and as many went, each took its own.
    bool each = deleted == n;
    for (int i = 0; i < n && each; i++) {
        uint64_t key = 0;
        Entry e;
        const auto at = keyState(recs[i], &key) == KSkey ? entries.find(key) : entries.end();
        each = at != entries.end() && at->second.sheet != 0 && Keep(recs[i], &e) &&
               Same(e, at->second);
    }
    for (int i = 0; i < n; i++) {
        uint64_t key = 0;
        if (!each)
            Doubt(recs[i]);
        else if (keyState(recs[i], &key) == KSkey)
            entries.erase(key);
    }
}

size_t PThumbIndex::MemoryBytes() const
{
    // A node holds the pair and the link to the next, and the allocator
    // adds its header and rounds to 16 bytes; a bucket is a pointer.
    const size_t pair = sizeof(std::pair<const uint64_t, Entry>);
    const size_t node = (pair + 2 * sizeof(void*) + 15) / 16 * 16;
    return entries.size() * node + entries.bucket_count() * sizeof(void*);
}
