// Reconciling shown files that have no catalog record of their name and
// contents. A file whose length and hash are a catalog record's is that
// record renamed or moved, when the record's own place no longer holds
// those contents (else it is a copy). Only then, a file whose contents no
// record holds, lying where a catalog record's file lies (same folder,
// same name), is that record's file changed by another program, unless
// the record's contents lie elsewhere among the shown files: pictures that
// swapped names, or a folder renumbered, keep their own fields.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lumicorder.h"
#include "pfileid.h"
#include "quorvex.h"

struct PCPlaceWalk {
    std::unordered_map<std::string, int> unlinked;    // place -> unlinked shown record
    std::unordered_multimap<uint64_t, int> wanted;    // contents -> unlinked shown record
    std::unordered_map<std::string, uint64_t> here;   // place -> contents of every shown file
    std::unordered_set<uint64_t> shown;               // contents of every shown file
    std::unordered_set<std::string> taken;            // catalog records already linked
    std::unordered_map<int, DBRecord> atPlace;        // shown record -> record of its place
    std::unordered_map<int, std::vector<DBRecord>> byContents; // shown record -> its records
    std::unordered_set<uint64_t> held;                // wanted contents some record holds
    std::string place;
};

namespace {

const char* first_string(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

// The place of a record's file: its newest folder and its name.
bool place_of(const DBRecord& r, std::string* place)
{
    const char* folder = first_string(r, PDBFlocation);
    const char* name = first_string(r, PDBFfile);
    if (!folder || !name)
        return false;
    place->assign(folder);
    place->push_back('/');
    place->append(name);
    return true;
}

bool same_contents(const DBRecord& a, const DBRecord& b)
{
    uint64_t x = 0, y = 0;
    return PcontentsOf(a, &x) && PcontentsOf(b, &y) && x == y;
}

// A catalog record as one file's record: its place and contents.
std::string record_key(const DBRecord& r)
{
    std::string key;
    uint64_t contents = 0;
    if (!place_of(r, &key) || !PcontentsOf(r, &contents))
        return std::string();
    key.push_back('\0');
    key.append(std::to_string(contents));
    return key;
}

// Notes, for each unlinked shown file, the catalog records of its
// contents and the first catalog record of its place.
int place_block(DBRecordList* block, void* data)
{
    PCPlaceWalk* w = static_cast<PCPlaceWalk*>(data);
    for (int k = 0; k < block->GetSize(); k++) {
        const DBRecord& c = (*block)[k];
        uint64_t contents = 0;
        if (PcontentsOf(c, &contents)) {
            auto range = w->wanted.equal_range(contents);
            if (range.first != range.second)
                w->held.insert(contents);
            for (auto it = range.first; it != range.second; ++it)
                w->byContents[it->second].push_back(c);
        }
        if (!place_of(c, &w->place))
            continue;
        const auto it = w->unlinked.find(w->place);
        if (it != w->unlinked.end() && !w->atPlace.count(it->second))
            w->atPlace[it->second] = c;
    }
    return block->GetSize();
}

// Whether the record's own place no longer holds its contents: a shown
// file there says so, else the file's length and time, and only when
// those leave it open, its hash.
bool moved_away(const PCPlaceWalk& w, const DBRecord& c)
{
    std::string place;
    uint64_t contents = 0;
    if (!place_of(c, &place) || !PcontentsOf(c, &contents))
        return false;
    const auto shown = w.here.find(place);
    if (shown != w.here.end())
        return shown->second != contents;
    struct stat st;
    if (stat(place.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if ((uint32_t)st.st_size != (uint32_t)(contents >> 32))
        return true;
    const DBField& t = PDBgetField(c, PDBFmodtime);
    if (t.GetNV() > 0 && t.GetInt(0) == (int)st.st_mtime)
        return false;
    int hash = 0, length = 0;
    return !PhashFile(&hash, &length, place.c_str()) || PcontentsKey(length, hash) != contents;
}

} // namespace

// Links shown record i to catalog record c: c joins the common list.
void PContext::LinkFound(int i, const DBRecord& c, bool edited)
{
    DBRecord& r = rdisp[i];
    rcommon.NewRecord() = c;
    rdisp_link.NewRecord().Link(&r);
    if (edited)
        KeepOwnFields(&r, c);
    else
        TransferFields(&r, c);
}

// The walk's findings, by contents first: a renamed or moved file takes
// its own record before any file can take that record by its place.
void PContext::LinkFoundFiles(PCPlaceWalk* w)
{
    std::vector<int> order;
    for (const auto& u : w->unlinked)
        order.push_back(u.second);
    std::sort(order.begin(), order.end());
    std::unordered_set<int> linked;
    for (int i : order) {
        const auto found = w->byContents.find(i);
        if (found == w->byContents.end())
            continue;
        for (const DBRecord& c : found->second) {
            const std::string key = record_key(c);
            if (key.empty() || w->taken.count(key) || !moved_away(*w, c))
                continue;
            w->taken.insert(key);
            LinkFound(i, c, false);
            linked.insert(i);
            break;
        }
    }
    for (int i : order) {
        const auto at = w->atPlace.find(i);
        uint64_t contents = 0;
        if (linked.count(i) || at == w->atPlace.end() || !PcontentsOf(rdisp[i], &contents) ||
            w->held.count(contents))
            continue;
        const DBRecord& c = at->second;
        uint64_t own = 0;
        if (same_contents(rdisp[i], c) || w->taken.count(record_key(c)) ||
            (PcontentsOf(c, &own) && w->shown.count(own)))
            continue; // the same file under other own fields, or the record's file lies elsewhere
        w->taken.insert(record_key(c));
        LinkFound(i, c, true);
    }
}

void PContext::LinkByPlace(const std::vector<DBRecord>& folded)
{
    if (std::strcmp(source, "*DB") == 0 || !Ready() || db.TotalRecords() == 0)
        return;
    PCPlaceWalk w;
    std::unordered_set<const void*> linked;
    for (int j = 0; j < rdisp_link.GetSize(); j++)
        if (rdisp_link[j].IsLinked()) {
            linked.insert(rdisp_link[j].LinkKey());
            w.taken.insert(record_key(rcommon[j]));
        }
    std::string place;
    for (int i = 0; i < rdisp.GetSize(); i++) {
        uint64_t contents = 0;
        if (!place_of(rdisp[i], &place) || !PcontentsOf(rdisp[i], &contents))
            continue;
        w.here[place] = contents;
        w.shown.insert(contents);
        if (linked.count(rdisp[i].LinkKey()))
            continue;
        w.unlinked.emplace(place, i);
        w.wanted.emplace(contents, i);
    }
    if (w.unlinked.empty())
        return;
    for (const DBRecord& r : folded) {
        uint64_t contents = 0;
        if (place_of(r, &place) && PcontentsOf(r, &contents))
            w.here.emplace(place, contents);
    }
    if (!rcommon.GetFieldInfo())
        rcommon.Init(&dbHeader, 0);
    db.ForEachBlock(place_block, &w, nullptr);
    LinkFoundFiles(&w);
}
