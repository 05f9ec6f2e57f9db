// Searches over a database file.
#include "dbsearch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dbaccess.h"
#include "dmessage.h"
#include "pstrings.h"

// Builds a chain of range queries on the header of a database and runs it in batches to fetch or
// delete matching records. AddSelector writes bounds into the query at the head of the chain and
// sets position to -1. The next FindRecords or Reset sees that negative value, rebuilds the hash
// set from the query and starts at 0. FindAll and DeleteMatching reset first, then call
// FindRecords until it returns nothing more, relying on it to move position along.
DBSearch::DBSearch(DBAccess* d) { SetDB(d); }

DBSearch::~DBSearch() { Clear(); }

bool DBSearch::SetDB(DBAccess* d)
{
    Clear();
    db = d;
    return db && db->GetHeader();
}

// The query is owned here and deleted; the DBAccess is not, so it stays with the caller.
void DBSearch::Clear()
{
    delete query;
    query = nullptr;
    position = 0;
}

void DBSearch::Reset()
{
    // Only a chain changed by AddSelector needs its hashes again; otherwise a restart keeps the
    // set as it is.
    if (position < 0 && query)
        query->HashSet(&hashset);
    position = 0;
}

bool DBSearch::AddSelector(const DBRecord& r, bool allowUnset)
{
    return AddSelector(r, r, allowUnset);
}

namespace {

// Yields -1, 0 or 1 by comparing, since subtracting large ints of opposite sign could overflow.
int order(int a, int b) { return (a > b) - (a < b); }
int order(float a, float b) { return (a > b) - (a < b); }
int order(const char* a, const char* b) { return strcmp_nc(a, b); }

// Takes up to DB_MAXARRAY bound pairs and puts each pair in order.
template <typename T> int ordered_pairs(const DBField& lo, const DBField& hi, T* l, T* h)
{
    const int n = lo.Get(l, DB_MAXARRAY);
    hi.Get(h, n);
    // Each pair is ordered by itself: lows 5, 1 with highs 2, 9 become lows 2, 1 and highs 5, 9.
    for (int i = 0; i < n; i++)
        if (order(l[i], h[i]) > 0)
            std::swap(l[i], h[i]);
    return n;
}

// The bound pairs of one field.
struct BoundPairs {
    // Only the arrays for the low field's type are filled and the others stay uninitialised, so
    // readers must choose by that same type.
    int n = 0;
    int ilo[DB_MAXARRAY], ihi[DB_MAXARRAY];
    float flo[DB_MAXARRAY], fhi[DB_MAXARRAY];
    const char* slo[DB_MAXARRAY];
    const char* shi[DB_MAXARRAY];

    BoundPairs(const DBField& lo, const DBField& hi)
    {
        if (lo.GetDT() == DBDTint)
            n = ordered_pairs(lo, hi, ilo, ihi);
        else if (lo.GetDT() == DBDTfloat)
            n = ordered_pairs(lo, hi, flo, fhi);
        else
            n = ordered_pairs(lo, hi, slo, shi);
    }
};

} // namespace

bool DBSearch::AssignPair(int qi, const DBField& lo, const DBField& hi)
{
    BoundPairs p(lo, hi);
    DBRecord& qlo = query->Low();
    DBRecord& qhi = query->High();
    bool ok;
    switch (lo.GetDT()) {
    case DBDTint:
        ok = qlo.SetField(qi, p.ilo, p.n) && qhi.SetField(qi, p.ihi, p.n);
        break;
    case DBDTfloat:
        ok = qlo.SetField(qi, p.flo, p.n) && qhi.SetField(qi, p.fhi, p.n);
        break;
    default:
        ok = qlo.SetField(qi, p.slo, p.n) && qhi.SetField(qi, p.shi, p.n);
    }
    // If either side fails, both are cleared, so no half-open range is left in the query.
    if (!ok) {
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot assign query field %s",
                  qlo.GetFieldName(qi));
        qlo.ClearField(qi);
        qhi.ClearField(qi);
    }
    return ok;
}

bool DBSearch::AddSelector(const DBRecord& lo, const DBRecord& hi, bool allowUnset)
{
    int map[DB_MAXFIELDS];
    // Both records are read below with the same index k, so a non-zero result from mapping their
    // field layouts rejects the pair.
    if (lo.GetNAlloc() == 0 || !db || !db->GetHeader() ||
        DBFieldID::MapIDs(lo.GetFieldInfo(), map, hi.GetFieldInfo()))
        return false;
    position = -1;
    const DBFieldInfo* qtable = db->GetHeader();
    // A head query without assigned fields is filled again rather than chained, so a call that
    // assigned nothing adds no empty condition.
    if (!query)
        query = new DBQuery(qtable, false);
    else if (query->Low().GetNAssigned() > 0) {
        query = new DBQuery(query);
        if (hashset.Length() != DB_HASHSETLEN)
            hashset.NewBitMap(DB_HASHSETLEN, false);
    }
    query->SetAllowUnset(allowUnset);
    const DBFieldInfo* qt = query->Low().GetFieldInfo();
    // From here map[k] is the query's index for field k of lo, negative if the query has no such
    // field.
    DBFieldID::MapIDs(qt, map, lo.GetFieldInfo());
    int assigned = 0;
    for (int k = lo.GetNAlloc(); k-- > 0;) {
        const DBField* lov = lo.GetField(k);
        if (!lov || map[k] < 0)
            continue;
        const DBField* hiv = hi.GetField(k);
        // Without a high field the low one serves as both bounds, which asks for an exact match.
        if (!hiv)
            hiv = lov;
        if (lov->GetDT() == DBDTunknown) {
            dmessage(DMCparameter, "Missing type in AddSelector", __FILE__, __LINE__);
            return false;
        }
        const char* name = lo.GetFieldName(k);
        if (hiv->GetDT() != lov->GetDT()) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "Type mismatch for query field %s", name);
            continue;
        }
        if (hiv->GetNV() != lov->GetNV()) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "Pair mismatch in query field %s", name);
            continue;
        }
        assigned += AssignPair(map[k], *lov, *hiv);
    }
    return assigned > 0;
}

int DBSearch::FindRecords(DBRecord* out, int n)
{
    if (n < 1 || !db || !out)
        return 0;
    if (position < 0)
        Reset();
    return db->FindRecords(query, out, n, &position);
}

int DBSearch::FindAll(DBRecordList* list)
{
    if (!list)
        return 0;
    if (list->GetSize() == 0 && list->Resize(64) != 64)
        return 0;
    Reset();
    int found = 0;
    for (;;) {
        int got = FindRecords(list->Array() + found, list->GetSize() - found);
        if (got <= 0)
            break;
        found += got;
        // Room doubles: each call walks the pages from the first one.
        const int room = found + std::min(std::max(found, 128), 1 << 24);
        // With 64 records filling the first room, the list grows to 64 + 128 = 192, then to 192 +
        // 192 = 384. If it cannot grow, the search ends with what it has.
        if (found >= list->GetSize() && list->Resize(room) != room)
            break;
    }
    return list->Resize(found);
}

int DBSearch::DeleteMatching()
{
    if (!db)
        return 0;
    Reset();
    std::vector<DBRecord> found(DB_MAXARRAY);
    int deleted = 0, missing = 0;
    for (;;) {
        int got = FindRecords(found.data(), DB_MAXARRAY);
        if (got <= 0)
            break;
        int del = db->DeleteRecords(found.data(), got);
        // A failed call counts as none deleted: the whole batch goes to missing, and position
        // stays past it so the loop moves on.
        if (del < 0)
            del = 0;
        deleted += del;
        missing += got - del;
        // Steps back by the number deleted, as later records take the freed places: position 500
        // with 200 deleted resumes at 300.
        position -= del;
        if (position < 0)
            position = 0;
    }
    if (missing > 0)
        dmessagef(DMCwarning, __FILE__, __LINE__, "%d records missing in DeleteMatching", missing);
    return deleted;
}
