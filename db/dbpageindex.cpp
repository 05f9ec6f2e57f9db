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

const uint32_t kRecordBits = 0xffff;  // DB_BLOCKSLOTS records fit

// The 16 bits of a text's key an entry keeps beside its record: the few
// texts they do not tell apart are told apart by matching each record.
uint32_t entryKey(uint64_t key)
{
    return (uint32_t)(key >> 48) << 16;
}

// Calls visit(text, record) for each text of slot field in b, in order.
template <class Visit> void forEachText(const DBRecordBlock* b, int field, Visit visit)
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
        for (int i = 0;; text += std::strlen(text) + 1) {
            visit(text, r);
            if (++i == slot.count)
                break;
        }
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
    keys.push_back({field, {}});
    std::vector<uint32_t>& entries = keys.back().entries;
    entries.reserve((size_t)b->nrecords);
    RecentTexts<uint32_t> recent;
    forEachText(b, field, [&](const char* text, int r) {
        bool hit = false;
        uint32_t& key = recent.Find(text, &hit);
        if (!hit)
            key = entryKey(strkey_nc(text));
        entries.push_back(key | (uint32_t)r);
    });
    return keys.back();
}

void DBPageIndex::Candidates(const DBRecordBlock* b, int field, uint64_t key,
                             std::vector<int>* out)
{
    out->clear();
    // A page holds a few hundred entries: one pass over them costs less
    // than sorting them when the page is first asked.
    const uint32_t want = entryKey(key);
    for (uint32_t e : KeysOf(b, field).entries) {
        const int r = (int)(e & kRecordBits);
        // A record with two values of one key comes twice, one after the other.
        if ((e & ~kRecordBits) == want && (out->empty() || out->back() != r))
            out->push_back(r);
    }
}

const std::string& DBPageIndex::Texts(const DBRecordBlock* b, int field, int* count)
{
    for (const TextList& t : texts)
        if (t.field == field) {
            *count = t.count;
            return t.packed;
        }
    DBValueSet distinct;
    RecentTexts<bool> recent;
    forEachText(b, field, [&](const char* text, int) {
        bool hit = false;
        recent.Find(text, &hit);
        if (!hit)
            distinct.Add(text);
    });
    // Numbers are formatted as the List shows them.
    DBField value;
    for (int r = 0; field >= 0 && field < b->width && r < b->nrecords; r++) {
        const DBFieldS& slot = b->GetRecordB(r)[field];
        if (slot.type == DBDTstring || slot.count == 0)
            continue;
        value = &slot;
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
