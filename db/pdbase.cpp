/*
 * Queues edits to the catalog as a change, writes them to the file in one go at a checkpoint, and
 * keeps the written changes so that they can be undone and redone. Additions and deletions collect
 * in pending; Checkpoint writes them through DBAccess and moves the change to the head of
 * undoList, and Undo and Redo pass changes between that list, redoList and pending. The calls that
 * read the file checkpoint first, because the base class knows nothing of the queue. The rest
 * keeps the catalog headers, with their lists of recent values and their default field table, and
 * sets record fields from text.
 */
#include "pdbase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../compat/bvcompat.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "pfileid.h"
#include "pstrings.h"

// ------------------------------------------------------------ changes

DBChangeList::DBChangeList(const DBFieldInfo* fields, const char* text, PSnapshot* s)
    : deleted(fields), added(fields), snapshot(s), next(nullptr)
{
    name[0] = '\0';
    SetName(text);
}

// Deleting a change deletes its snapshot and every change chained behind it, so freeing a list's
// head frees the whole history. A change that is to be deleted alone must have next reset first.
DBChangeList::~DBChangeList()
{
    delete snapshot;
    // Histories can be long: unchain in a loop, not by recursion.
    DBChangeList* c = next;
    next = nullptr;
    while (c) {
        DBChangeList* after = c->next;
        // Without this, the destructor of c would free the rest of the chain, which the loop still
        // has to visit.
        c->next = nullptr;
        delete c;
        c = after;
    }
}

void DBChangeList::SetName(const char* text)
{
    strlcpy(name, text ? text : "", sizeof name);
}

void DBChangeList::SetSnapshot(PSnapshot* s)
{
    // Setting the snapshot already held must not free it. Any other one is replaced and deleted,
    // as the change owns its snapshot.
    if (s != snapshot)
        delete snapshot;
    snapshot = s;
}

// The next change if it is unnamed, as such a change belongs to the named one before it. Say the
// undo list holds an unnamed U, then the older N. Undo moves U and then N to the redo list, which
// becomes N, U, so the returned N reaches U through More().
DBChangeList* DBChangeList::More() const
{
    return next && !next->Named() ? next : nullptr;
}

int DBChangeList::GetSize() const
{
    int total = 0;
    for (const DBChangeList* c = this; c; c = c->More())
        total += c->deleted.GetSize() + c->added.GetSize();
    return total;
}

bool DBChangeList::Restore(bool undo)
{
    return snapshot ? snapshot->Restore(this, undo) : true;
}

// Brings a displayed list in line with this one change: undoing takes out what was added and puts
// back what was deleted, redoing does the reverse. Records without assigned fields are passed over
// on both sides.
bool DBChangeList::ReflectOne(DBRecordList* list, bool undo) const
{
    if (!list || (deleted.GetSize() == 0 && added.GetSize() == 0))
        return false;
    const DBRecordList& out = undo ? added : deleted;
    const DBRecordList& in = undo ? deleted : added;
    for (int k = 0; k < out.GetSize(); k++) {
        if (out[k].GetNAssigned() == 0)
            continue;
        // Searches from the end and stops at the first match, so each record of the change removes
        // one equal entry; with two equal entries shown, the earlier one stays.
        for (int i = list->GetSize(); i-- > 0;)
            if ((*list)[i].GetFieldInfo() && (*list)[i] == out[k]) {
                (*list)[i].Init();
                break;
            }
    }
    list->Compact(false);
    for (int k = 0; k < in.GetSize(); k++) {
        if (in[k].GetNAssigned() == 0)
            continue;
        DBRecord& slot = list->NewRecord();
        // NewRecord hands out the shared dummy record when the list cannot grow; it must not be
        // written to.
        if (&slot == &DBRecordList::dummy) {
            dmessage(DMCdata, "Resize failed in ReflectChange", __FILE__, __LINE__);
            return false;
        }
        slot = in[k];
    }
    return true;
}

// Applies the named change and then the unnamed ones that follow it. The result is that of the
// last change applied.
bool DBChangeList::ReflectChange(DBRecordList* list, bool undo) const
{
    bool result = ReflectOne(list, undo);
    if (!list)
        return false;
    for (const DBChangeList* c = More(); c; c = c->More())
        result = c->ReflectOne(list, undo);
    return result;
}

// ------------------------------------------------------------ catalog

PDBAccess::PDBAccess(DBHeader* h, std::iostream* stream, bool readOnly)
    : DBAccess(h, stream, readOnly)
{
}

// The queue is written out here, while the object is still a whole PDBAccess; what the file
// refused is then dropped.
PDBAccess::~PDBAccess()
{
    ClearChanges();
    delete pending;
    pending = nullptr;
}

DBChangeList* PDBAccess::NewChange(const char* name, PSnapshot* snapshot)
{
    return new DBChangeList(header, name, snapshot);
}

static bool grow_by(DBRecordList* list, int n)
{
    const int old = list->GetSize();
    return list->Resize(old + n) == old + n;
}

// Room for n more records at the end of list; the old size, or -1.
static int append_room(DBRecordList* list, int n, const char* caller)
{
    const int old = list->GetSize();
    if (grow_by(list, n))
        return old;
    list->Resize(old);
    dmessagef(DMCparameter, __FILE__, __LINE__, "Resize failed in %s", caller);
    return -1;
}

// Moves *r into slot; a record of another table is copied, as the copy
// maps its fields into the catalog's table.
static void take_record(DBRecord* slot, DBRecord* r)
{
    // Handles of the same field table can simply move, which leaves r without its record.
    if (r->GetFieldInfo() == slot->GetFieldInfo())
        slot->Take(r);
    else
        *slot = *r;
}

DBChangeList* PDBAccess::Queue()
{
    if (!pending)
        pending = NewChange(nullptr, nullptr);
    return pending;
}

// Only queues the records; the file is touched at the next checkpoint. Returns n, or 0 when there
// is nothing to add or no room for it.
int PDBAccess::AddRecords(const DBRecord* r, int n)
{
    if (!r || n <= 0)
        return 0;
    DBRecordList& list = Queue()->added;
    const int old = append_room(&list, n, "AddRecords");
    if (old < 0)
        return 0;
    for (int k = 0; k < n; k++)
        list[old + k] = r[k];
    return n;
}

// Clears the pending additions equal to records of r (the last equal one
// for each), bucketed by hash index so any number of records is handled;
// keep[k] tells whether r[k] still needs deleting.
int PDBAccess::CancelAdditions(const DBRecord* r, int n, bool* keep)
{
    DBRecordList& added = pending->added;
    std::unordered_multimap<long, int> buckets;
    buckets.reserve((size_t)added.GetSize());
    for (int i = 0; i < added.GetSize(); i++)
        buckets.emplace(added[i].HashIndex(), i);
    int cancelled = 0;
    for (int k = 0; k < n; k++) {
        keep[k] = true;
        auto range = buckets.equal_range(r[k].HashIndex());
        // range.second stands for no match yet. Equal hashes do not prove equal records, so the
        // records themselves are compared as well. With A, B, A queued and one A to delete, index
        // 2 is chosen.
        auto best = range.second;
        for (auto it = range.first; it != range.second; ++it)
            if ((best == range.second || it->second > best->second) && added[it->second] == r[k])
                best = it;
        if (best == range.second)
            continue;
        added[best->second].Init();
        // A used addition leaves the buckets, so a second equal record in r cancels another
        // addition or stays to be deleted from the file.
        buckets.erase(best);
        keep[k] = false;
        cancelled++;
    }
    if (cancelled)
        added.Compact(false);
    return cancelled;
}

// Whether each of r's n records is still to be deleted after cancelling
// pending additions.
std::unique_ptr<bool[]> PDBAccess::CancelQueued(const DBRecord* r, int n, int* queue)
{
    std::unique_ptr<bool[]> keep(new bool[(size_t)n]);
    for (int k = 0; k < n; k++)
        keep[(size_t)k] = true;
    if (pending->added.GetSize() > 0)
        CancelAdditions(r, n, keep.get());
    *queue = 0;
    for (int k = 0; k < n; k++)
        *queue += keep[(size_t)k] ? 1 : 0;
    return keep;
}

// A record added and deleted within the same pending change never reaches the file: its addition
// is cancelled and no deletion is queued. The result counts such records too, so it is n and not
// the length by which the list grew.
int PDBAccess::DeleteRecords(const DBRecord* r, int n)
{
    if (!r || n <= 0)
        return 0;
    Queue();
    int queue = 0;
    const std::unique_ptr<bool[]> keep = CancelQueued(r, n, &queue);
    DBRecordList& list = pending->deleted;
    int w = queue > 0 ? append_room(&list, queue, "DeleteRecords") : 0;
    if (w < 0)
        return 0;
    for (int k = 0; k < n; k++)
        if (keep[(size_t)k])
            list[w++] = r[k];
    return n;
}

// A change queued on an empty queue, as a change of many records is, takes
// the lists' arrays themselves: new handles for each record would be made
// only to be moved into.
void PDBAccess::TakeChange(DBRecordList* deleted, DBRecordList* added)
{
    const int ndel = deleted->GetSize();
    if (ndel > 0) {
        Queue();
        int queue = 0;
        const std::unique_ptr<bool[]> keep = CancelQueued(deleted->GetArray(), ndel, &queue);
        // The array can be taken whole only if no deletion was cancelled against a pending
        // addition; otherwise the kept records are moved one by one.
        if (queue < ndel || !pending->deleted.TakeAll(deleted)) {
            int w = queue > 0 ? append_room(&pending->deleted, queue, "DeleteRecords") : 0;
            for (int k = 0; w >= 0 && k < ndel; k++)
                if (keep[(size_t)k])
                    take_record(&pending->deleted[w++], &(*deleted)[k]);
        }
    }
    const int nadd = added->GetSize();
    if (nadd > 0 && !Queue()->added.TakeAll(added)) {
        const int w = append_room(&pending->added, nadd, "AddRecords");
        for (int k = 0; w >= 0 && k < nadd; k++)
            take_record(&pending->added[w + k], &(*added)[k]);
    }
    deleted->Resize(0);
    added->Resize(0);
}

// Counts the queue without writing it: 100 records in the file, 3 pending additions and 1 pending
// deletion give 102. A negative total from the base is passed on as it is.
long PDBAccess::TotalRecords()
{
    const long base = DBAccess::TotalRecords();
    if (base < 0 || !pending)
        return base;
    return base + pending->added.GetSize() - pending->deleted.GetSize();
}

// The records a partial write did store leave the pending change as a
// change of their own (with its name and snapshot), so they are never
// written twice and one undo still reverts them.
DBChangeList* PDBAccess::SplitStored(int stored)
{
    DBChangeList* done = NewChange(pending->GetName(), nullptr);
    // The snapshot changes owner; clearing the old pointer keeps it from being deleted twice.
    done->snapshot = pending->snapshot;
    pending->snapshot = nullptr;
    pending->SetName(nullptr);
    done->deleted.LinkAll(&pending->deleted);
    pending->deleted.Init(header, 0);
    DBRecordList& added = pending->added;
    done->added.Init(header, stored);
    for (int k = 0; k < stored; k++) {
        done->added[k].Take(&added[k]);
        added[k].Init();
    }
    added.Compact(false);
    return done;
}

// Deletions are written before additions. Records that could not be deleted only give a warning,
// but a refused addition makes the write fail and leaves pending in place. After success pending
// is null and the change heads the undo list.
bool PDBAccess::WritePending(DBSyncPages* sync)
{
    const int ndel = pending->deleted.GetSize();
    const int gone = DBAccess::DeleteRecords(pending->deleted.GetArray(), ndel);
    unsynced += gone;
    if (gone < ndel)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Unable to delete %d records in Checkpoint",
                  ndel - gone);
    const int nadd = pending->added.GetSize();
    const int stored = StoreRecords(pending->added.GetArray(), nadd, sync);
    unsynced += stored;
    if (stored < nadd) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Unable to add %d records in Checkpoint",
                  nadd - stored);
        // If nothing was stored and there were no deletions, the change stays queued whole, with
        // its name and snapshot.
        if (stored > 0 || ndel > 0) {
            DBChangeList* done = SplitStored(stored);
            done->next = undoList;
            undoList = done;
        }
        return false;
    }
    pending->next = undoList;
    undoList = pending;
    pending = nullptr;
    return true;
}

// Ends the current change by writing it, then opens a new one if a name or snapshot is given: the
// name belongs to the edits that follow, not to those just written. Takes ownership of the
// snapshot and deletes it on failure. After success without name and snapshot, pending is null,
// which Redo relies on.
bool PDBAccess::Checkpoint(const char* name, PSnapshot* snapshot, DBSyncPages* sync)
{
    if (pending && pending->deleted.GetSize() == 0 && pending->added.GetSize() == 0) {
        if (pending->Named())
            dmessagef(DMCwarning, __FILE__, __LINE__, "Empty change '%s' ignored",
                      pending->GetName());
        delete pending;
        pending = nullptr;
    }
    // A new named change starts a new branch of history, so the redo list no longer applies.
    // Checkpoints without a name, such as those before reads and inside Redo, must keep it.
    if (name)
        DropRedo();
    if (pending && !WritePending(sync)) {
        delete snapshot;
        return false;
    }
    if (name || snapshot)
        pending = NewChange(name, snapshot);
    return true;
}

namespace {

// A missing field and a field without values count as equal.
bool same_value(const DBField* a, const DBField* b)
{
    return (!a || a->GetNV() == 0) ? (!b || b->GetNV() == 0) : (b && *a == *b);
}

// A record as the record of one file: its name and folder (its contents
// apart).
std::string file_key(const DBRecord& r)
{
    const DBField& file = PDBgetField(r, PDBFfile);
    const DBField& folder = PDBgetField(r, PDBFlocation);
    std::string key;
    if (file.GetNV() > 0 && file.GetDT() == DBDTstring)
        key = file.GetString(0);
    // The separator keeps name and folder apart: without it "ab" in "c" and "a" in "bc" would give
    // the same key.
    key.push_back('\0');
    if (folder.GetNV() > 0 && folder.GetDT() == DBDTstring)
        key += folder.GetString(0);
    return key;
}

// The fields before -> after changed, where r still holds before's value,
// take after's: in r itself when inPlace (its other handles see it), else
// in a record of r's own that replaces r's handle. Whether r changed.
bool follow_one(DBRecord* r, const DBRecord& before, const DBRecord& after, bool inPlace)
{
    const DBFieldInfo* table = r->GetFieldInfo();
    if (!table || table != before.GetFieldInfo() || table != after.GetFieldInfo())
        return false;
    DBRecord copy;
    DBRecord* target = r;
    // The read-only mark is lifted for the writing and put back afterwards, on the copy as well.
    const bool readOnly = r->ReadOnly();
    bool changed = false;
    for (int f = 0; f < table->GetNFields(); f++) {
        const DBField* b = before.GetField(f);
        const DBField* a = after.GetField(f);
        if (same_value(b, a) || !same_value(r->GetField(f), b))
            continue;
        if (!changed) {
            // The copy is made at the first field that differs, so records needing no change cost
            // no allocation.
            if (!inPlace) {
                copy.Init(table, false);
                copy = *r;
                target = &copy;
            }
            target->SetReadOnly(false);
            changed = true;
        }
        if (a)
            target->SetField(f, *a);
        else
            target->ClearField(f);
    }
    if (!changed)
        return false;
    target->SetReadOnly(readOnly);
    if (!inPlace) {
        r->Init();
        r->Take(&copy);
    }
    return true;
}

// Finds the records of other lists that correspond to a rewritten one, by contents, file name and
// folder. It points to the caller's lists, so it must not outlive them.
struct Follower {
    const DBRecordList* before;
    const DBRecordList* after;
    std::unordered_set<uint64_t> contents;
    std::unordered_map<std::string, int> at; // file key -> index in before

    bool Follow(DBRecordList* list, bool inPlace) const
    {
        bool changed = false;
        for (int k = 0; list && k < list->GetSize(); k++) {
            DBRecord& r = (*list)[k];
            uint64_t key = 0;
            // The set of contents keys is a quick filter; the longer text key is built only for
            // records that pass it.
            if (!r.GetFieldInfo() || !PcontentsOf(r, &key) || !contents.count(key))
                continue;
            const auto it = at.find(file_key(r) + '\0' + std::to_string(key));
            if (it != at.end())
                changed |= follow_one(&r, (*before)[it->second], (*after)[it->second], inPlace);
        }
        return changed;
    }
};

} // namespace

// Brings the undo and redo lists up to date with records changed outside the history, pairing
// before[k] with after[k]. Without this, a later undo or redo would still work with the old
// values.
void PDBAccess::FollowRewrite(const DBRecordList& before, const DBRecordList& after)
{
    Follower f{&before, &after, {}, {}};
    for (int k = 0; k < before.GetSize() && k < after.GetSize(); k++) {
        uint64_t key = 0;
        if (!PcontentsOf(before[k], &key))
            continue;
        f.contents.insert(key);
        // When two records share a key, emplace keeps the first.
        f.at.emplace(file_key(before[k]) + '\0' + std::to_string(key), k);
    }
    if (f.at.empty())
        return;
    for (DBChangeList* list : {undoList, redoList})
        for (DBChangeList* c = list; c; c = c->next) {
            // Records of the history get a copy of their own, so other handles to them stay
            // unchanged; the snapshots' lists below are changed in place, so handles sharing those
            // records follow.
            f.Follow(&c->deleted, false);
            f.Follow(&c->added, false);
            // The callback refers to the local f, so a snapshot must use it during the call and
            // not keep it.
            if (PSnapshot* s = c->GetSnapshot())
                s->FollowRewrite([&f](DBRecordList* l) { f.Follow(l, true); });
        }
}

// Replaces records in the file without making an undo step. The queue is written first, so the
// history that is adjusted afterwards includes it; if that fails, nothing is rewritten. Only pairs
// count: the longer list's surplus is ignored.
bool PDBAccess::Rewrite(const DBRecordList& before, const DBRecordList& after)
{
    if (!Checkpoint(nullptr, nullptr))
        return false;
    const int n = before.GetSize() < after.GetSize() ? before.GetSize() : after.GetSize();
    const int gone = DBAccess::DeleteRecords(before.GetArray(), n);
    unsynced += gone;
    if (gone < n)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Unable to delete %d records in Rewrite",
                  n - gone);
    const int stored = DBAccess::AddRecords(after.GetArray(), n);
    unsynced += stored;
    if (stored < n)
        dmessagef(DMCdata, __FILE__, __LINE__, "Unable to add %d records in Rewrite", n - stored);
    FollowRewrite(before, after);
    return stored == n;
}

// Reads go on after a failed checkpoint: the records that were stored
// are in the file and the refused ones stay queued.
int PDBAccess::GetRecords(DBRecord* out, int n, int start)
{
    Checkpoint(nullptr, nullptr);
    return DBAccess::GetRecords(out, n, start);
}

// Like the other reads, this closes the current change. Edits made after it go into a new unnamed
// change, which Undo reverts together with the named one before it.
bool PDBAccess::ListValues(int field, DBValueSet* set)
{
    Checkpoint(nullptr, nullptr);
    return DBAccess::ListValues(field, set);
}

int PDBAccess::FindRecords(const DBQuery* q, DBRecord* out, int n, long* position)
{
    Checkpoint(nullptr, nullptr);
    return DBAccess::FindRecords(q, out, n, position);
}

int PDBAccess::ForEachBlock(DBBlockCallback callback, void* data, const DBFieldSort* sort)
{
    Checkpoint(nullptr, nullptr);
    return DBAccess::ForEachBlock(callback, data, sort);
}

void PDBAccess::Write(std::ostream* out, char separator)
{
    Checkpoint(nullptr, nullptr);
    DBAccess::Write(out, separator);
}

// The base is synced even after a failed checkpoint: what was stored
// belongs on disk.
bool PDBAccess::Sync()
{
    DBSyncPages sync;
    sync.next = this;
    const bool written = Checkpoint(nullptr, nullptr, &sync);
    const bool synced = FinishSync(&sync);
    unsynced = 0;
    return written && synced;
}

// Writes the queue and then forgets the history, so nothing can be undone afterwards. Additions
// that the file refused remain in pending.
bool PDBAccess::ClearChanges()
{
    const bool ok = Sync();
    delete undoList;
    undoList = nullptr;
    DropRedo();
    return ok;
}

bool PDBAccess::Close()
{
    const bool cleared = ClearChanges();
    const bool closed = DBAccess::Close();
    // Records no write could take have nowhere to go once the file is shut.
    delete pending;
    pending = nullptr;
    return cleared && closed;
}

// Tells a change's snapshot when the display shows more than its result.
static void restore_undone(DBChangeList* c, bool* unreflected)
{
    PSnapshot* s = c->GetSnapshot();
    if (s && *unreflected)
        s->DisplayMixed();
    if (!s)
        *unreflected = true;
    c->Restore(true);
}

// Reverts the head of the undo list in the file; null when there is none
// or its deletions cannot be put back.
DBChangeList* PDBAccess::UndoOne(DBChangeList** result, bool* unreflected)
{
    DBChangeList* c = undoList;
    *result = nullptr;
    if (!c)
        return nullptr;
    const int nadd = c->added.GetSize();
    const int gone = DBAccess::DeleteRecords(c->added.GetArray(), nadd);
    unsynced += gone;
    if (gone < nadd)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Unable to unadd %d records in Undo",
                  nadd - gone);
    // Deleted records return only after the added ones are gone. If some cannot be put back, the
    // change stays at the head of the undo list and is not restored.
    const int ndel = c->deleted.GetSize();
    const int back = DBAccess::AddRecords(c->deleted.GetArray(), ndel);
    unsynced += back;
    if (back < ndel) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Unable to undelete %d records in Undo",
                  ndel - back);
        return nullptr;
    }
    undoList = c->next;
    c->next = redoList;
    redoList = c;
    restore_undone(c, unreflected);
    if (c->Named())
        *result = c;
    return c;
}

// Reverts changes back to and including the nearest named one, which it returns. Returns null if
// none was reached, though unnamed changes may have been reverted on the way.
DBChangeList* PDBAccess::Undo()
{
    bool unreflected = false;
    // A pending change was never written, so it moves to the redo list without touching the file.
    if (pending) {
        DBChangeList* c = pending;
        pending = nullptr;
        c->next = redoList;
        redoList = c;
        restore_undone(c, &unreflected);
        if (c->Named())
            return c;
    }
    DBChangeList* named = nullptr;
    while (UndoOne(&named, &unreflected))
        if (named)
            return named;
    return nullptr;
}

// Puts changes back into the queue until a named one has been restored; the file gets each at the
// following checkpoint. That is why every round checkpoints first: pending must be free for the
// next change.
DBChangeList* PDBAccess::Redo()
{
    while (redoList) {
        if (!Checkpoint(nullptr, nullptr))
            return nullptr;
        DBChangeList* c = redoList;
        redoList = c->next;
        // A pending change must stand alone, or deleting it would also delete the remaining redo
        // list.
        c->next = nullptr;
        pending = c;
        c->Restore(false);
        if (c->Named())
            return c;
    }
    return nullptr;
}

DBChangeList* PDBAccess::UndoName() const
{
    if (pending && pending->Named())
        return pending;
    for (DBChangeList* c = undoList; c; c = c->next)
        if (c->Named())
            return c;
    return nullptr;
}

void PDBAccess::DropRedo()
{
    delete redoList;
    redoList = nullptr;
}

DBChangeList* PDBAccess::RedoName() const
{
    for (DBChangeList* c = redoList; c; c = c->next)
        if (c->Named())
            return c;
    return nullptr;
}

// Counts deletions and additions alike, so a replaced record counts as two.
int PDBAccess::GetNUnsynced() const
{
    return unsynced + (pending ? pending->GetSize() : 0);
}

// ------------------------------------------------------------ headers

static const char kSoftware[] = "Quorvex Brevantoria";
// The order must match the sizes in the PDBHeader constructor, which are paired with these names
// by index.
static const char* const kRecentNames[4] = {"RecentSubject", "RecentAlbum", "RecentOwner",
                                            "RecentKeyword"};

// The recent lists share one buffer, cut into consecutive pieces, one for each name. Each new
// variable is put in front of vars, and the header size is taken once all are linked.
PDBHeader::PDBHeader() : uniqueFiles(1)
{
    std::memset(recent, 0, sizeof recent);
    vars = new DBHeaderLink("UniqueFiles", &uniqueFiles, 1, vars);
    char* at = recent;
    const int sizes[4] = {PDBH_RSUBJECT, PDBH_RALBUM, PDBH_ROWNER, PDBH_RKEYWORD};
    for (int k = 0; k < 4; k++) {
        vars = new DBHeaderLink(kRecentNames[k], at, sizes[k], vars);
        at += sizes[k];
    }
    vars->SetVal(&uniqueFiles, 1);
    headerSize = (int)vars->GetMaxLength();
}

PDBHeader::~PDBHeader()
{
    // Done here because vars points into this class's own members, which are gone by the time the
    // base destructor runs.
    Sync();
}

unsigned long PDBHeader::Hash() const
{
    return DBHeader::Hash() ^ (unsigned long)memhash(recent, sizeof recent, 31) ^
           (unsigned long)(2 * (Unique() ? 1 : 0));
}

// The software name serves as a signature: a header carrying another one is refused.
bool PDBHeader::CheckValues() const
{
    return std::strcmp(software, kSoftware) == 0 && DBHeader::CheckValues();
}

void PDBHeader::SetDefaults()
{
    DBHeader::SetDefaults();
    SetSoftware(kSoftware);
    // Assigns just the field table part of the header; the values set by DBHeader stay.
    static_cast<DBFieldInfo&>(*this) = PDBFInfo;
    std::memset(recent, 0, sizeof recent);
    for (const char* list : kRecentNames)
        vars->FindVar(list)->SetNValues(0);
    SetUnique(true);
}

void PDBHeader::SetUnique(bool flag)
{
    DBHeaderLink* link = vars->FindVar("UniqueFiles");
    link->SetNValues(0);
    vars->SetVal(&uniqueFiles, flag ? 1 : 0);
}

// Accepts the four recent lists only, so the methods below cannot reach other header variables,
// such as UniqueFiles, by name.
DBHeaderLink* PDBHeader::RecentVar(const char* list) const
{
    if (!list)
        return nullptr;
    for (const char* known : kRecentNames)
        if (std::strcmp(known, list) == 0)
            return vars->FindVar(list);
    return nullptr;
}

// Tells an unknown list, -1, from an empty one, 0.
int PDBHeader::GetNRecent(const char* list) const
{
    const DBHeaderLink* v = RecentVar(list);
    return v && v->GetKind() == DBHLstring ? v->NValues() : -1;
}

const char* PDBHeader::GetRecent(const char* list, int i) const
{
    const DBHeaderLink* v = RecentVar(list);
    return v ? v->GetSVal(i) : nullptr;
}

int PDBHeader::FindRecent(const char* list, const char* value) const
{
    const DBHeaderLink* v = RecentVar(list);
    return v ? v->FindSVal(value) : -1;
}

bool PDBHeader::InsertRecent(const char* list, const char* value, int i)
{
    DBHeaderLink* v = RecentVar(list);
    return v && v->InsertSVal(value, i);
}

void PDBHeader::DeleteRecent(const char* list, int i)
{
    DBHeaderLink* v = RecentVar(list);
    if (v)
        v->DeleteSVal(i);
}

SDBHeader::~SDBHeader()
{
    Sync();
}

// Uses the same field table as PDBHeader, except that Subject is not required. The details are
// read-only here, so a changed copy is set in their place.
void SDBHeader::SetDefaults()
{
    DBHeader::SetDefaults();
    SetSoftware(kSoftware);
    static_cast<DBFieldInfo&>(*this) = PDBFInfo;
    const int subject = GetID("Subject");
    const DBFDetails* d = GetDetails(subject);
    if (subject >= 0 && d) {
        DBFDetails copy = *d;
        copy.flags &= ~(uint32_t)DBF_REQUIRED;
        Field("Subject", &copy);
    }
}

// ------------------------------------------------------------ helpers

// Numeric fields take the numbers the texts spell.
static bool set_numbers(DBRecord* r, int i, DBDataType type, const DBField& texts)
{
    const int n = texts.GetNV();
    std::vector<int> ints((size_t)n);
    std::vector<float> reals((size_t)n);
    for (int k = 0; k < n; k++) {
        const char* t = texts.GetString(k);
        ints[(size_t)k] = (int)std::strtol(t ? t : "", nullptr, 10);
        reals[(size_t)k] = std::strtof(t ? t : "", nullptr);
    }
    return type == DBDTint ? r->SetField(i, ints.data(), n) : r->SetField(i, reals.data(), n);
}

// Takes the standard field id and translates it to the index in the record's own table, which may
// be ordered differently; returns false if the table lacks the field. Null or empty text clears
// the field and counts as success.
bool PDBsetText(DBRecord* r, PDBFieldID id, const char* text, char sep)
{
    if (!r || !r->GetFieldInfo() || id < 0 || id >= PDBnfields)
        return false;
    const int i = DBFieldID::XlateID(r->GetFieldInfo(), &PDBFInfo, id);
    if (i < 0)
        return false;
    if (!text || !*text) {
        r->ClearField(i);
        return true;
    }
    const DBFDetails* d = r->GetFieldDetails(i);
    DBField value;
    // Only array fields are split at sep; in other fields the separator is ordinary text.
    if (d && (d->flags & DBF_ARRAY))
        value.SetText(text, sep);
    else
        value.Set(text);
    if (!d || (d->type != DBDTint && d->type != DBDTfloat))
        return r->SetField(i, value);
    return set_numbers(r, i, (DBDataType)d->type, value);
}
