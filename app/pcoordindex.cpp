// The coordinate index of the open catalog.
#include "pcoordindex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumicorder.h"
#include "quorvex.h"

namespace {

// Records read at a time while building.
const int kBatch = 4096;

// Folds the eight bytes of v into h, lowest first. Each step multiplies after the xor, so the
// order of the values counts, not just which ones were mixed in. Overflow simply wraps, as
// unsigned arithmetic does.
uint64_t mix(uint64_t h, uint64_t v)
{
    for (int k = 0; k < 8; k++) {
        h ^= (v >> (8 * k)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

// A null text leaves h unchanged, as an empty one does. The cast keeps bytes above 127 from being
// sign-extended.
uint64_t mixText(uint64_t h, const char* text)
{
    for (const char* p = text; p && *p; p++)
        h = mix(h, (unsigned char)*p);
    return h;
}

uint64_t mixRecords(uint64_t h, const DBRecordList& list)
{
    h = mix(h, (uint64_t)list.GetSize());
    for (int i = 0; i < list.GetSize(); i++) {
        const DBRecord& r = list[i];
        // An absent field still mixes in a 0, so a value that moves to another slot changes the
        // hash.
        for (int k = 0; k < r.GetNAlloc(); k++) {
            const DBField* f = r.GetField(k);
            h = mix(h, f ? ((uint64_t)f->GetNV() << 32) ^ f->Hash(31) : 0);
        }
    }
    return h;
}

// The end mark is mixed in even for a null list. The undo, redo and pending lists are chained into
// one hash, and the mark keeps an entry that moves from one to the next from looking the same.
uint64_t mixChanges(uint64_t h, const DBChangeList* c)
{
    for (; c; c = c->next) {
        // The address tells apart changes with equal contents; it also means a signature holds
        // only within one run of the program.
        h = mix(h, (uint64_t)(uintptr_t)c);
        h = mixRecords(mixRecords(h, c->deleted), c->added);
    }
    return mix(h, 0x5eed);
}

// The one latitude or longitude of a record as a finite float.
bool oneCoordinate(const DBField& f, float* v)
{
    if (f.GetDT() != DBDTfloat || f.GetNV() != 1)
        return false;
    *v = f.GetFloat(0);
    // *v is already written when this is false, so the caller must drop the value, as Build does
    // with its entry.
    return std::isfinite(*v);
}

} // namespace

uint64_t catalogSignature(PContext* catalog)
{
    if (!catalog || !catalog->Ready())
        return 0;
    PDBAccess* db = catalog->GetDB();
    // Queued records are written first, as every read does.
    db->Checkpoint(nullptr, nullptr);
    uint64_t h = mixText(14695981039346656037ull, catalog->GetDBPath());
    struct stat st;
    // When stat fails, the path, the record count and the change lists still make up the
    // signature.
    if (stat(catalog->GetDBPath(), &st) == 0) {
        h = mix(h, (uint64_t)st.st_ino);
        h = mix(h, (uint64_t)st.st_size);
        h = mix(h, (uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec);
    }
    h = mix(h, (uint64_t)db->TotalRecords());
    h = mixChanges(h, db->UndoList());
    h = mixChanges(h, db->RedoName());
    return mixChanges(h, db->Pending());
}

// The old signature stays, but built = false alone makes the next Refresh rebuild.
void CoordIndex::Clear()
{
    entries.clear();
    irregular.clear();
    built = false;
    owner = nullptr;
}

// Reads the catalog in batches; position is both the number of the current record and the start of
// the next read. When the catalog's table lacks either field, nothing is read and the index counts
// as built, but empty. Refresh stores the signature afterwards.
void CoordIndex::Build(PContext* catalog)
{
    Clear();
    PDBAccess* db = catalog->GetDB();
    const DBFieldInfo* table = catalog->GetDBHeader();
    const int latField = table->XlateID(&PDBFInfo, PDBFlatitude);
    const int lonField = table->XlateID(&PDBFInfo, PDBFlongitude);
    std::vector<DBRecord> batch(kBatch);
    int32_t position = 0;
    for (int got; latField >= 0 && lonField >= 0 &&
                  (got = db->GetRecords(batch.data(), kBatch, position)) > 0;) {
        for (int k = 0; k < got; k++, position++) {
            const DBRecord& r = batch[k];
            // latField and lonField are valid only in the catalog's own table; a record with
            // another table is looked up by field ID.
            const DBField& lat = r.GetFieldInfo() == table ? r[latField] : PDBgetField(r, PDBFlatitude);
            const DBField& lon = r.GetFieldInfo() == table ? r[lonField] : PDBgetField(r, PDBFlongitude);
            // Two latitudes and one longitude, for example, make the record irregular; a latitude
            // alone leaves it out.
            Entry e = {0, 0, position};
            if (oneCoordinate(lat, &e.lat) && oneCoordinate(lon, &e.lon))
                entries.push_back(e);
            else if (lat.GetNV() > 0 && lon.GetNV() > 0)
                irregular.push_back(position);
        }
        for (int k = 0; k < got; k++)
            batch[k].Init();
    }
    // The binary search in Candidates needs this order. A NaN would break the comparison, but
    // oneCoordinate lets none in.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.lat < b.lat || (a.lat == b.lat && a.position < b.position);
    });
    entries.shrink_to_fit();
    owner = catalog;
    built = true;
    builds++;
}

bool CoordIndex::Refresh(PContext* catalog)
{
    if (!catalog || !catalog->Ready()) {
        Clear();
        return false;
    }
    // Taking the signature also writes queued records, so it must come before Build reads them.
    const uint64_t now = catalogSignature(catalog);
    if (!built || owner != catalog || now != signature) {
        Build(catalog);
        signature = now;
    }
    return true;
}

// Finds the first entry at or above lat0, then walks up to lat1, testing longitudes. With
// latitudes 10, 12, 12, 15 and a box from 11 to 12, it starts at the first 12 and stops at 15.
void CoordIndex::Candidates(const std::vector<CoordBox>& boxes,
                            std::vector<int32_t>* positions) const
{
    auto below = [](const Entry& e, float v) { return e.lat < v; };
    for (const CoordBox& b : boxes) {
        auto it = std::lower_bound(entries.begin(), entries.end(), b.lat0, below);
        for (; it != entries.end() && it->lat <= b.lat1; ++it)
            if (it->lon >= b.lon0 && it->lon <= b.lon1)
                positions->push_back(it->position);
    }
    positions->insert(positions->end(), irregular.begin(), irregular.end());
    // Overlapping boxes give a position twice. Find needs the positions ascending and distinct,
    // both to form its runs and to return a record once.
    std::sort(positions->begin(), positions->end());
    positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
}

int CoordIndex::Find(PContext* catalog, const std::vector<CoordBox>& boxes, const DBQuery* query,
                     DBRecordList* list)
{
    if (!list || !Refresh(catalog))
        return -1;
    std::vector<int32_t> positions;
    Candidates(boxes, &positions);
    if (list->Resize((int)positions.size()) != (int)positions.size())
        return list->Resize(0);
    PDBAccess* db = catalog->GetDB();
    int found = 0;
    // Runs of neighbouring positions are read together.
    for (size_t k = 0; k < positions.size();) {
        // Positions 4, 5, 6, 9 give one read of three records from 4 and one read of a single
        // record from 9.
        size_t run = 1;
        while (k + run < positions.size() && positions[k + run] == positions[k] + (int32_t)run)
            run++;
        // Each run is read in just behind the records kept so far, over slots already given up.
        // base stays fixed while found moves.
        const int base = found;
        const int got = db->GetRecords(list->Array() + base, (int)run, positions[k]);
        // Matches are moved down over the rejected ones. If the second of three fails at base 0,
        // the first stays, the second is emptied, and the third finds 2 != 1 and is taken into
        // slot 1. found goes up even when that comparison fails.
        for (int j = 0; j < got; j++) {
            DBRecord& r = (*list)[base + j];
            if (!r.MatchQuery(query))
                r.Init();
            else if (base + j == found++)
                continue;
            else
                (*list)[found - 1].Take(&r);
        }
        k += run;
    }
    return list->Resize(found);
}

// Callers share one index, made at the first call; Refresh notices another catalog by its owner
// pointer.
CoordIndex& catalogCoordIndex()
{
    static CoordIndex index;
    return index;
}
