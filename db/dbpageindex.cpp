// Page indices of equality keys and distinct texts; sets of distinct texts.
#include "dbpageindex.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>

#include "dbase.h"
#include "dbblock.h"
#include "pstrings.h"

namespace {

const uint64_t kRecordBits = 0xffff;  // DB_BLOCKSLOTS records fit

// Slot field of record r as a borrowed value; unset when the record is
// narrower.
void slotValue(const DBRecordBlock* b, int r, int field, DBField* out)
{
    out->Clear();
    if (field >= 0 && field < b->width)
        *out = &b->GetRecordB(r)[field];
}

// The texts of slot field in b with their records.
void textRefs(const DBRecordBlock* b, int field, std::vector<std::pair<const char*, int>>* refs)
{
    if (field < 0 || field >= b->width)
        return;
    for (int r = 0; r < b->nrecords; r++) {
        const DBFieldS& slot = b->GetRecordB(r)[field];
        if (slot.type != DBDTstring || slot.count == 0)
            continue;
        // Read in order, as DBFieldS::GetPointer(i) would find them one
        // by one from the first.
        const char* text = static_cast<const char*>(slot.GetPointer());
        if (!text || (slot.count > 1 && !(slot.flags & DBFV_PACKED)))
            continue;
        for (int i = 0; i < slot.count; i++, text += std::strlen(text) + 1)
            refs->push_back({text, r});
    }
}

// The last text seen at each of 64 places chosen by its address: a block
// stores a repeated text once, so most repeats are met here again.
template <class T> class RecentTexts {
public:
    // The entry of text; *hit tells whether it held text already.
    T& Find(const char* text, bool* hit)
    {
        Slot& s = slots[((uintptr_t)text >> 2) & 63];
        *hit = s.text == text;
        s.text = text;
        return s.value;
    }

private:
    struct Slot {
        const char* text = nullptr;
        T value{};
    };
    Slot slots[64];
};

} // namespace

const DBPageIndex::Keys& DBPageIndex::KeysOf(const DBRecordBlock* b, int field)
{
    for (const Keys& k : keys)
        if (k.field == field)
            return k;
    std::vector<std::pair<const char*, int>> refs;
    textRefs(b, field, &refs);
    keys.push_back({field, {}});
    std::vector<uint64_t>& entries = keys.back().entries;
    entries.reserve(refs.size());
    RecentTexts<uint64_t> recent;
    for (const auto& ref : refs) {
        bool hit = false;
        uint64_t& key = recent.Find(ref.first, &hit);
        if (!hit)
            key = strkey_nc(ref.first) & ~kRecordBits;
        entries.push_back(key | (uint64_t)ref.second);
    }
    std::sort(entries.begin(), entries.end());
    return keys.back();
}

void DBPageIndex::Candidates(const DBRecordBlock* b, int field, uint64_t key,
                             std::vector<int>* out)
{
    out->clear();
    const std::vector<uint64_t>& entries = KeysOf(b, field).entries;
    const uint64_t lo = key & ~kRecordBits;
    for (auto it = std::lower_bound(entries.begin(), entries.end(), lo);
         it != entries.end() && (*it & ~kRecordBits) == lo; ++it)
        out->push_back((int)(*it & kRecordBits));
    // A record with two values of one key comes twice.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

const std::string& DBPageIndex::Texts(const DBRecordBlock* b, int field, int* count)
{
    for (const TextList& t : texts)
        if (t.field == field) {
            *count = t.count;
            return t.packed;
        }
    DBValueSet distinct;
    std::vector<std::pair<const char*, int>> refs;
    textRefs(b, field, &refs);
    RecentTexts<bool> recent;
    for (const auto& ref : refs) {
        bool hit = false;
        recent.Find(ref.first, &hit);
        if (!hit)
            distinct.Add(ref.first);
    }
    // Numbers are formatted as the List shows them.
    DBField value;
    for (int r = 0; r < b->nrecords; r++) {
        slotValue(b, r, field, &value);
        if (value.GetDT() == DBDTstring)
            continue;
        for (int i = 0; i < value.GetNV(); i++)
            if (const char* text = value.GetString(i))
                distinct.Add(text);
    }
    value.Clear();
    texts.push_back({field, (int)distinct.Size(), {}});
    for (const char* text : distinct.Sorted()) {
        texts.back().packed += text;
        texts.back().packed += '\0';
    }
    *count = texts.back().count;
    return texts.back().packed;
}

// ------------------------------------------------------------ value sets

size_t DBValueSet::Hash::operator()(std::string_view s) const
{
    *work += s.size() + 1;
    return std::hash<std::string_view>()(s);
}

bool DBValueSet::Equal::operator()(std::string_view a, std::string_view b) const
{
    *work += std::min(a.size(), b.size()) + 1;
    return a == b;
}

DBValueSet::DBValueSet() : seen(16, Hash{&work}, Equal{&work}) {}

void DBValueSet::Add(std::string_view text)
{
    if (seen.find(text) != seen.end())
        return;
    owned.emplace_back(text);
    seen.insert(owned.back());
}

std::vector<const char*> DBValueSet::Sorted()
{
    std::vector<const char*> out;
    out.reserve(seen.size());
    for (std::string_view s : seen)
        out.push_back(s.data());
    uint64_t* counter = &work;
    std::sort(out.begin(), out.end(), [counter](const char* a, const char* b) {
        ++*counter;
        return istrcmp(a, b) < 0;
    });
    return out;
}
