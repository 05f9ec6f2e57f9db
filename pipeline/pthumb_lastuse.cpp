// Last use of thumbnails. Rewriting a record costs a deletion and an
// addition in a database of up to a hundred thousand records, too much
// for each thumbnail of a scrolled screen: a delivery notes its minute in
// memory and FlushLastUse writes the minutes together when the program is
// idle, and always before anything reads them or changes the records.
// A crash loses only the minutes not yet written, which steer the purge
// order and nothing else.
#include "pthumb.h"

#include <algorithm>
#include <vector>

#include "dmessage.h"

static uint64_t identityKey(const DBRecord& found)
{
    return PThumbKey((int)found[PTDBFnbytes].GetInt(0), (int)found[PTDBFhashval].GetInt(0));
}

static DBRecord keySelector(const DBFieldInfo* table, uint64_t key)
{
    DBRecord sel(table);
    sel.SetField(PTDBFnbytes, (int)(uint32_t)(key >> 32));
    sel.SetField(PTDBFhashval, (int)(uint32_t)key);
    return sel;
}

void PThumbnailer::TouchRecord(const DBRecord& found, int sheetNo)
{
    if (readOnly)
        return;
    const int minute = PThumbMinute();
    // The shares of the sheet being filled go to its records in their
    // order, which each rewrite changes: those few are written at once.
    if (sheetNo >= nextSheet) {
        DBRecord renewed = found;
        if (DeleteFromDB(&found, 1) <= 0 || !renewed.SetField(PTDBFlastuse, minute) ||
            !AddToDB(renewed))
            dmessage(DMCdata, "Cannot alter thumbnail last use value", __FILE__, __LINE__);
        NoteChange();
        return;
    }
    const uint64_t key = identityKey(found);
    const auto at = touched.find(key);
    if (at != touched.end()) {
        at->second = {minute, ++touches};
    } else if (found[PTDBFlastuse].GetInt(0) != minute) {
        touched.emplace(key, Touch{minute, ++touches});
        NoteChange();
    }
}

bool PThumbnailer::FlushLastUse()
{
    if (touched.empty())
        return true;
    struct Pending {
        uint64_t order, key;
        int minute;
    };
    std::vector<Pending> order;
    order.reserve(touched.size());
    for (const auto& t : touched)
        order.push_back({t.second.order, t.first, t.second.minute});
    std::sort(order.begin(), order.end(),
              [](const Pending& a, const Pending& b) { return a.order < b.order; });
    DBRecordList old, renewed;
    old.Init(&header, 0);
    renewed.Init(&header, 0);
    for (const auto& o : order) {
        DBRecord hit;
        if (!FindIdentity(&hit, keySelector(&header, o.key)))
            continue;  // dropped since
        old.NewRecord() = hit;
        DBRecord& r = renewed.NewRecord();
        r = hit;
        r.SetField(PTDBFlastuse, o.minute);
    }
    touched.clear();
    if (old.GetSize() == 0)
        return true;
    bool ok = DeleteFromDB(old.GetArray(), old.GetSize()) == old.GetSize()
                  ? AddListToDB(renewed) == renewed.GetSize()
                  : AddUndeleted(renewed);
    if (!ok)
        dmessage(DMCdata, "Cannot alter thumbnail last use value", __FILE__, __LINE__);
    return ok;
}

// After a deletion that did not take every old record: the renewed ones
// whose old record went are added, the others keep their old minute, so
// that no thumbnail is lost or found twice. False, as some were not
// rewritten.
bool PThumbnailer::AddUndeleted(const DBRecordList& renewed)
{
    for (int i = 0; i < renewed.GetSize(); i++) {
        const DBRecord& r = renewed[i];
        if (!FindIdentity(nullptr, keySelector(&header, identityKey(r))))
            AddToDB(r);
    }
    return false;
}
