// Records whose files were renamed among themselves by another program
// (two names swapped, a folder renumbered): a file whose length and hash
// are a record's is that record's file, whatever its name, so no record
// takes the facts of a file that holds another record's picture.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbaccess.h"
#include "pfileid.h"
#include "picache.h"

namespace {

// A record whose file's length or time changed, and what its place holds now.
struct ChangedPlace {
    int i;
    uint64_t own;
    uint64_t now;
    std::string path;
};

// Marks in reread the records whose file's length or time changed; those
// whose place holds other contents are listed.
std::vector<ChangedPlace> ChangedPlaces(DBRecord* recs, int n, std::vector<char>* reread)
{
    std::vector<ChangedPlace> changed;
    char path[PFM_PATHLEN];
    for (int i = 0; i < n; i++) {
        if (recs[i].ReadOnly() || !PfileFactsDiffer(recs[i]))
            continue;
        (*reread)[(size_t)i] = 1;
        uint64_t own = 0;
        int hash = 0, length = 0;
        if (!PcontentsOf(recs[i], &own) || !PcurrentFile(path, sizeof path, recs[i]) ||
            !PhashFile(&hash, &length, path))
            continue;
        const uint64_t now = PcontentsKey(length, hash);
        if (now != own)
            changed.push_back({i, own, now, path});
    }
    return changed;
}

struct HeldWalk {
    std::unordered_set<uint64_t> asked;
    std::unordered_set<uint64_t> held;
};

int HeldBlock(DBRecordList* block, void* data)
{
    HeldWalk* w = static_cast<HeldWalk*>(data);
    for (int k = 0; k < block->GetSize(); k++) {
        uint64_t key = 0;
        if (PcontentsOf((*block)[k], &key) && w->asked.count(key))
            w->held.insert(key);
    }
    return block->GetSize();
}

// The contents now at changed places that some record holds: one of the
// records given, else (one walk, only when needed) one of the catalog's.
std::unordered_set<uint64_t> HeldContents(DBRecord* recs, int n,
                                          const std::vector<ChangedPlace>& changed,
                                          DBAccess* catalog)
{
    std::unordered_set<uint64_t> owned;
    for (int i = 0; i < n; i++) {
        uint64_t key = 0;
        if (PcontentsOf(recs[i], &key))
            owned.insert(key);
    }
    HeldWalk w;
    for (const ChangedPlace& c : changed)
        (owned.count(c.now) ? w.held : w.asked).insert(c.now);
    if (!w.asked.empty() && catalog && catalog->TotalRecords() > 0)
        catalog->ForEachBlock(HeldBlock, &w, nullptr);
    return w.held;
}

// A file of the record's folder holding its contents under another name:
// only files of its length are read.
std::string FindInFolder(const DBRecord& rec, uint64_t own)
{
    const DBField& loc = PDBgetField(rec, PDBFlocation);
    if (loc.GetNV() == 0 || loc.GetDT() != DBDTstring)
        return std::string();
    const std::string folder = loc.GetString(0);
    DIR* d = opendir(folder.c_str());
    std::string found;
    while (dirent* e = d && found.empty() ? readdir(d) : nullptr) {
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        int hash = 0, length = 0;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (uint32_t)st.st_size == (uint32_t)(own >> 32) &&
            PhashFile(&hash, &length, path.c_str()) && PcontentsKey(length, hash) == own)
            found = path;
    }
    if (d)
        closedir(d);
    return found;
}

} // namespace

std::vector<char> PfollowRenamed(DBRecord* recs, int n, DBAccess* catalog)
{
    std::vector<char> reread((size_t)(n > 0 ? n : 0), 0);
    const std::vector<ChangedPlace> changed = ChangedPlaces(recs, n, &reread);
    if (changed.empty())
        return reread;
    const std::unordered_set<uint64_t> held = HeldContents(recs, n, changed, catalog);
    std::unordered_map<uint64_t, const ChangedPlace*> at;
    for (const ChangedPlace& c : changed)
        at.emplace(c.now, &c);
    for (const ChangedPlace& c : changed) {
        const auto elsewhere = at.find(c.own);
        std::string path;
        if (elsewhere != at.end())
            path = elsewhere->second->path; // another changed place holds it
        else if (held.count(c.now))
            path = FindInFolder(recs[c.i], c.own);
        else
            continue; // changed in place: read again as this record's
        // Found under another name, or its place holds another record's
        // file: not read from that place.
        reread[(size_t)c.i] = 0;
        if (!path.empty())
            recordFilePath(&recs[c.i], path.c_str());
    }
    return reread;
}
