// The coordinate index of the open catalog: every record's latitude and
// longitude sorted by latitude, so that Find Nearby's boxes are answered
// without reading every record.
//
// Rules:
//   1. An entry holds a record's catalog position (the order in which
//      DBAccess::GetRecords and DBSearch::FindAll give records) and its one
//      latitude and one longitude, both finite floats.
//   2. A record whose coordinates are anything else (several values,
//      another type, not finite) is kept by position alone and always
//      fetched; every fetched record is tested with the query itself, so
//      the result is exactly what a full search would give.
//   3. A record without a latitude or a longitude is left out: no box
//      matches it.
//   4. The index describes one state of the catalog. Before each use a
//      signature of the catalog (its file, its record count and the
//      contents of its undo, redo and pending changes) is compared with the
//      one it was built for, and any difference rebuilds it; so changes,
//      undo and redo are seen without the controller telling.
#ifndef BV_PCOORDINDEX_H
#define BV_PCOORDINDEX_H

#include <cstdint>
#include <vector>

class DBQuery;
class DBRecordList;
class PContext;

// Inclusive bounds in degrees; lat0 <= lat1 and lon0 <= lon1.
struct CoordBox {
    float lat0, lat1, lon0, lon1;
};

class CoordIndex {
public:
    // Fills list with the catalog records inside any box that also meet
    // query, in catalog order, rebuilding the index first when the catalog
    // changed; their number, or -1 when no catalog is open.
    int Find(PContext* catalog, const std::vector<CoordBox>& boxes, const DBQuery* query,
             DBRecordList* list);
    // Rebuilds when the catalog's signature changed; false when no catalog
    // is open.
    bool Refresh(PContext* catalog);
    // Times the index was built (tests see rebuilds).
    int Builds() const { return builds; }
    int Entries() const { return (int)entries.size(); }
    void Clear();

private:
    struct Entry {
        float lat;
        float lon;
        int32_t position;
    };
    void Build(PContext* catalog);
    void Candidates(const std::vector<CoordBox>& boxes, std::vector<int32_t>* positions) const;

    std::vector<Entry> entries;
    std::vector<int32_t> irregular;
    uint64_t signature = 0;
    const PContext* owner = nullptr;
    bool built = false;
    int builds = 0;
};

// A signature of the catalog's records: equal signatures, equal records.
uint64_t catalogSignature(PContext* catalog);

// The index of the controller's catalog.
CoordIndex& catalogCoordIndex();

#endif
