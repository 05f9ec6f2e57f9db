#include "dbaccess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "dbpageindex.h"
#include "dbworkers.h"
#include "dbstoredtexts.h"
#include "dmessage.h"
#include "hugepool.h"
#include "pstrings.h"

const uint32_t DB_HASHSETLEN = primeAbove(32000);

static bool expect(bool ok, const char* expr, int line)
{
    if (!ok)
        dmessagef(DMCassert, __FILE__, (unsigned)line, "assertion failed ! (%s)", expr);
    return ok;
}

DBFileFit DBFitOfLength(long header_size, long length)
{
    if (length <= 0)
        return DBFwhole;
    if (length < header_size)
        return DBFinHeader;
    return (length - header_size) % DB_BLOCKSIZE == 0 ? DBFwhole : DBFinBlock;
}

// ------------------------------------------------------------------ pages

DBAccess::DBAccess(DBHeader* h, std::iostream* stream, bool read_only)
    : blockPos(0), recWidth(1), recCount(0), recAvail(0), next(nullptr), state(DBPclean),
      header(nullptr), words(nullptr), pinned(false)
{
    Init(h, stream, read_only);
}

DBAccess::DBAccess(DBAccess* previous, long file_length) : DBAccess(previous, file_length, true)
{
}

DBAccess::DBAccess(DBAccess* previous, long file_length, bool chain)
    : blockPos(previous->blockPos + DB_BLOCKSIZE), recWidth(1), recCount(0), recAvail(0),
      next(nullptr), state(DBPclean), header(previous->header), words(nullptr), pinned(false)
{
    hashBits.NewBitMap(DB_HASHSETLEN, false);
    SetObjSize(DB_BLOCKSIZE);
    SetKind(file_length);
    // Pages are chained in a loop, not by recursion: files have thousands.
    if (chain)
        for (DBAccess* p = this; file_length > p->blockPos + DB_BLOCKSIZE; p = p->next)
            p->next = new DBAccess(p, file_length, false);
}

// A page whose block lies wholly inside the file is read when needed; a
// page at or past the end (or over a trailing partial block) starts empty.
void DBAccess::SetKind(long file_length)
{
    if (file_length < blockPos + DB_BLOCKSIZE)
        VirginBlock();
    else
        UnknownBlock();
}

// Changes still unwritten go to the file in one journaled sync, never
// page by page.
DBAccess::~DBAccess()
{
    bool changed = false;
    for (DBAccess* p = this; p && !changed; p = p->next)
        changed = p->state == DBPadded || p->state == DBPdeleted;
    if (changed && header && !ReadOnly())
        DBAccess::Sync();
    DeletePages();
    DropUses();
    if (IsResident())
        FreeMemory();
    records.Resize(0);
    DropWords();
}

void DBAccess::DropWords()
{
    delete words;
    words = nullptr;
}

void DBAccess::DeletePages()
{
    DBAccess* p = next;
    next = nullptr;
    while (p) {
        DBAccess* after = p->next;
        p->next = nullptr;
        p->header = nullptr;  // the first page syncs for all
        delete p;
        p = after;
    }
}

// Forgets every user without the free function deleting the page.
void DBAccess::DropUses()
{
    retainCount = 0;
    pinned = false;
}

// A changed page is held as if in use, so that the memory budget never
// purges (and so writes) it between syncs: the file would then hold a
// state no sync wrote.
void DBAccess::Pin()
{
    if (!pinned) {
        retainCount++;
        pinned = true;
    }
}

void DBAccess::Unpin()
{
    if (pinned) {
        pinned = false;
        if (retainCount > 0)
            retainCount--;
    }
}

void DBAccess::MarkChanged(int new_state)
{
    state = new_state;
    Pin();
}

void DBAccess::DropBlock()
{
    records.Resize(0);
    unlisted.clear();
    DropWords();
    DropIndex();
    std::free(Memory());
    SetObjMemory(nullptr);
}

bool DBAccess::Init(DBHeader* h, std::iostream* stream, bool read_only)
{
    if (!Close())
        dmessage(DMCdata, "Error closing previous database", __FILE__, __LINE__);
    blockPos = 0;
    recWidth = 1;
    recCount = 0;
    recAvail = 0;
    state = DBPclean;
    if (!h)
        return false;
    if (stream) {
        if (h->Attach(stream, read_only) < 1) {
            h->Attach(nullptr, read_only);
            return false;
        }
    } else if (h->GetSize() < 1 || !h->GetStream()) {
        return false;
    }
    header = h;
    hashBits.NewBitMap(DB_HASHSETLEN, false);
    std::iostream* s = header->GetStream();
    s->clear();
    s->seekg(0, std::ios::end);
    const long length = (long)s->tellg();
    SetObjSize(DB_BLOCKSIZE);
    blockPos = header->GetSize();
    SetKind(length);
    for (DBAccess* p = this; length > p->blockPos + DB_BLOCKSIZE; p = p->next)
        p->next = new DBAccess(p, length, false);
    return true;
}

bool DBAccess::ReadOnly() const
{
    return !header || header->ReadOnly();
}

bool DBAccess::Ready() const
{
    const DBAccess* p = this;
    for (; p->next; p = p->next)
        if (p->state == DBPfailed)
            return false;
    if (p->state == DBPfailed)
        return false;
    return header && header->GetStream() && header->GetSize() > 0;
}

void DBAccess::DropIndex()
{
    pageIndex.reset();
}

// The page's index, made when missing; ask after taking the block, whose
// reading drops it.
DBPageIndex* DBAccess::Index()
{
    if (!pageIndex)
        pageIndex.reset(new DBPageIndex);
    return pageIndex.get();
}

void DBAccess::VirginBlock()
{
    DropIndex();
    recWidth = header ? header->GetNFields() : 1;
    recCount = 0;
    recAvail = DB_BLOCKSLOTS / std::max(recWidth, 1);
    hashBits.ClearBitMap(false);
}

void DBAccess::UnknownBlock()
{
    DropIndex();
    recWidth = recCount = recAvail = -1;
    hashBits.ClearBitMap(true);
}

void DBAccess::FreeLoad()
{
    void* m = GetCacheObject();
    if (m)
        ReleaseObject(m);
}

int DBAccess::NRecords()
{
    if (recCount == -1)
        FreeLoad();
    return recCount;
}

int DBAccess::NRecordsAvail()
{
    if (recAvail == -1)
        FreeLoad();
    return recAvail;
}

int DBAccess::RecordWidth()
{
    if (recCount == -1)
        FreeLoad();
    if (recCount == 0 && header)
        return header->GetNFields();
    return recWidth;
}

long DBAccess::TotalRecords()
{
    long total = 0;
    for (DBAccess* p = this; p; p = p->next) {
        const int n = p->NRecords();
        if (n < 0 || p->state == DBPfailed)
            return -1;
        total += n;
    }
    return total;
}

// ----------------------------------------------------------- block in/out

void DBAccess::ListRecords()
{
    DBRecordBlock* b = Block();
    if (!expect(b != nullptr, "rb != NULL", __LINE__))
        return;
    DropIndex();
    unlisted.clear();
    records.Init(header, 0);
    records.Resize(b->nrecords);
    for (int r = 0; r < b->nrecords; r++)
        if (!records[r].Pseudo(header, b->GetRecordB(r), b->width))
            dmessage(DMCassert, "Pseudo() failed in ListRecords()", __FILE__, __LINE__);
}

// A record's hash index before it is computed.
static const int32_t kIndexUnknown = -2;

// A record stored whole keeps the index of the record it copies; any
// other view computes its own when asked.
void DBAccess::ListAdded()
{
    const DBRecordBlock* b = Block();
    const int first = records.GetSize();
    if (b && first < b->nrecords) {
        const bool known = first + (int)unlisted.size() == b->nrecords;
        if (records.Resize(b->nrecords) != b->nrecords)
            dmessage(DMCmemory, "Cannot list the records of a block", __FILE__, __LINE__);
        for (int r = first; r < records.GetSize(); r++) {
            DBRecord& view = records[r];
            if (!view.Pseudo(header, b->GetRecordB(r), b->width))
                dmessage(DMCassert, "Pseudo() failed in ListAdded()", __FILE__, __LINE__);
            else if (known)
                view.SetHashIndex(unlisted[(size_t)(r - first)]);
        }
    }
    std::vector<int32_t>().swap(unlisted);
}

DBRecordBlock* DBAccess::ListedBlock()
{
    DBRecordBlock* b = static_cast<DBRecordBlock*>(GetCacheObject());
    if (b)
        ListAdded();
    return b;
}

void DBAccess::IndexRecords()
{
    hashBits.ClearBitMap(false);
    for (int r = 0; r < records.GetSize(); r++) {
        const long h = records[r].HashIndex();
        if (h < 0) {
            hashBits.ClearBitMap(true);
            return;
        }
        hashBits.Set((uint32_t)(h % DB_HASHSETLEN));
    }
}

bool DBAccess::HashReject(long h) const
{
    return h >= 0 && !hashBits.Check((uint32_t)(h % DB_HASHSETLEN));
}

// Maps the fresh pages of a block to be read in one call: taking them one
// fault at a time as the read fills them costs more than the read.
static void prefault(void* memory, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    if (page == 0 || (page & (page - 1)) != 0)
        return;
    const uintptr_t first = ((uintptr_t)memory + page - 1) & ~(page - 1);
    const uintptr_t end = ((uintptr_t)memory + size) & ~(page - 1);
    if (end > first)
        madvise((void*)first, end - first, MADV_POPULATE_WRITE);  // a hint only
#else
    (void)memory;
    (void)size;
#endif
}

bool DBAccess::RestoreMemory()
{
    if (IsResident())
        return state != DBPfailed;
    if (!header || !header->GetStream())
        return false;
    DBRecordBlock* b = static_cast<DBRecordBlock*>(CacheMalloc(DB_BLOCKSIZE, __FILE__, __LINE__));
    if (!b)
        return false;
    if (recCount == 0) {
        b->Init();
        SetObjMemory(b);
        records.Init(header, 0);
        return true;
    }
    prefault(b, DB_BLOCKSIZE);
    std::iostream* s = header->GetStream();
    s->clear();
    const char* problem = nullptr;
    int cls = DMCsystem;
    if (!s->seekg(blockPos)) {
        problem = "Cannot seek to block in database";
    } else if (!s->read(reinterpret_cast<char*>(b), DB_BLOCKSIZE) ||
               s->gcount() != DB_BLOCKSIZE) {
        problem = "Database block read error";
    } else {
        if (b->IsSwapped() != header->NeedByteSwap())
            dmessage(DMCwarning, "Unexpected byte swap in database block", __FILE__, __LINE__);
        cls = DMCdata;
        if (b->IsSwapped() && !b->SwapBlock())
            problem = "Could not swap bytes in database block";
        else if (!b->Consistent(header))
            problem = "Corrupted database disk block";
    }
    if (problem) {
        dmessage(cls, problem, __FILE__, __LINE__);
        std::free(b);
        UnknownBlock();
        state = DBPfailed;
        return false;
    }
    SetObjMemory(b);
    if (b->width <= 0) {
        VirginBlock();
        records.Init(header, 0);
    } else {
        const bool unindexed = recCount == -1;
        recWidth = b->width;
        recCount = b->nrecords;
        recAvail = b->NRecordsFree();
        ListRecords();
        if (unindexed)
            IndexRecords();
    }
    state = DBPclean;
    return true;
}

// b as the file holds it: converted into *copy (freed by the caller) when
// the file's byte order is not the host's, so the block in memory stays
// usable; null when that fails.
const DBRecordBlock* DBAccess::FileImage(const DBRecordBlock* b, DBRecordBlock** copy) const
{
    *copy = nullptr;
    if (!header->NeedByteSwap())
        return b;
    *copy = static_cast<DBRecordBlock*>(std::malloc(DB_BLOCKSIZE));
    if (!*copy) {
        dmessage(DMCmemory, "malloc() failed in SyncPage", __FILE__, __LINE__);
        return nullptr;
    }
    std::memcpy(*copy, b, DB_BLOCKSIZE);
    if (!(*copy)->SwapBlock()) {
        std::free(*copy);
        *copy = nullptr;
        return nullptr;
    }
    return *copy;
}

// Writes b at this page's position in the file's byte order.
bool DBAccess::WriteBlock(const DBRecordBlock* b)
{
    DBRecordBlock* copy = nullptr;
    b = FileImage(b, &copy);
    if (!b)
        return false;
    std::iostream* s = header->GetStream();
    s->clear();
    s->seekp(blockPos);
    errno = 0;
    s->write(reinterpret_cast<const char*>(b), DB_BLOCKSIZE);
    if (!s->fail())
        s->flush();
    const bool ok = !s->fail();
    const int err = errno ? errno : EIO;
    std::free(copy);
    if (!ok)
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot write database block: %s",
                  std::strerror(err));
    return ok;
}

// Compacts a page with deletions and checks the block before it is written.
bool DBAccess::PrepareWrite()
{
    DBRecordBlock* b = Block();
    if (!expect(GetSize() == sizeof(DBRecordBlock), "objSize == sizeof(DBRecordBlock)", __LINE__) ||
        !expect(b != nullptr, "rb != NULL", __LINE__))
        return false;
    if (state == DBPdeleted) {
        records.Resize(0);
        b->Compact();
        if (words)
            words->Clear();
        ListRecords();
        IndexRecords();
        state = DBPadded;
    }
    if (!b->Consistent(header)) {
        dmessage(DMCdata, "Corrupted database memory block", __FILE__, __LINE__);
        state = DBPfailed;
        Unpin();
        return false;
    }
    return true;
}

// The blocks of pages (prepared, resident) and the header bytes head, when
// given, go first into the journal and only then into the file, so a kill
// at any moment leaves the file as it was or lets the next open finish the
// writes. A page whose write fails stays changed and is tried again.
bool DBAccess::WritePages(const std::vector<DBAccess*>& pages, const std::string* head,
                          long hash)
{
    bool begun = false;
    bool journaled = true;
    for (size_t k = 0; journaled && k < pages.size(); k++)
        journaled = JournalPage(pages[k], &begun);
    return WriteJournaled(pages, head, hash, journaled, begun);
}

// Adds page's block to the journal, begun here by the first page; true
// without a journal.
bool DBAccess::JournalPage(const DBAccess* page, bool* begun) const
{
    DBJournal* j = header->Journal();
    if (!j->Active())
        return true;
    if (!*begun && !(*begun = j->Begin(header->GetSize())))
        return false;
    DBRecordBlock* copy = nullptr;
    const DBRecordBlock* b = page->FileImage(page->Block(), &copy);
    const bool ok = b && j->Add(page->blockPos, b, DB_BLOCKSIZE);
    std::free(copy);
    return ok;
}

// Ends the journal of pages (journaled: all of them added) with head and
// writes them into the file; nothing is written when the journal failed.
bool DBAccess::WriteJournaled(const std::vector<DBAccess*>& pages, const std::string* head,
                              long hash, bool journaled, bool begun)
{
    DBJournal* j = header->Journal();
    if (j->Active()) {
        if (!journaled || (!begun && !j->Begin(header->GetSize())))
            return false;
        if (head && !j->Add(0, head->data(), head->size()))
            return false;
        if (!j->Commit())
            return false;
    }
    if (!WriteGrowth(pages))
        return false;
    bool written = true;
    for (DBAccess* p : pages) {
        if (p->state == DBPclean)
            continue;  // written as growth
        if (p->WriteBlock(p->Block())) {
            j->Written(p->blockPos, DB_BLOCKSIZE);
            p->state = DBPclean;
            p->Unpin();
        } else {
            written = false;
        }
    }
    if (head) {
        if (header->WriteBytes(*head))
            header->Written(hash);
        else
            written = false;
    }
    if (j->Active() && !j->Finish(written))
        written = false;
    return written;
}

// The pages past the file's end go first, before any of its own bytes
// are written over: when the disk fills on the way, cutting the growth
// off leaves the file as the last good sync did. false when so unwound
// (every page stays changed); the pages written are then clean.
bool DBAccess::WriteGrowth(const std::vector<DBAccess*>& pages)
{
    DBJournal* j = header->Journal();
    if (!j->Active() || j->FileEnd() < 0)
        return true;
    std::vector<DBAccess*> grown;
    bool ok = true;
    for (DBAccess* p : pages)
        if (p->blockPos >= j->FileEnd() && ok) {
            ok = p->WriteBlock(p->Block());
            grown.push_back(p);
        }
    if (!ok && j->Unwind())
        return false;
    if (!ok)
        grown.pop_back();  // the one that failed stays changed
    for (DBAccess* p : grown) {
        j->Written(p->blockPos, DB_BLOCKSIZE);
        p->state = DBPclean;
        p->Unpin();
    }
    return true;
}

bool DBAccess::SyncPage(bool stay)
{
    (void)stay;  // blocks are written from a copy when converted, see FileImage
    if (state == DBPclean)
        return true;
    if (state == DBPfailed || ReadOnly() || !PrepareWrite())
        return false;
    return WritePages(std::vector<DBAccess*>{this}, nullptr, 0);
}

// Only a page without changes is purgeable (a changed one is pinned until
// written); one whose pin was dropped loses its changes here.
void DBAccess::FreeMemory()
{
    if (!IsPurgeable())
        return;
    const bool lost = state == DBPadded || state == DBPdeleted;
    if (lost)
        dmessage(DMCdata, "Could not sync database block", __FILE__, __LINE__);
    DropBlock();
    if (lost || state == DBPfailed) {
        UnknownBlock();
        state = DBPfailed;
    }
}

// ------------------------------------------------------------- additions

void DBAccess::UndoRecord(DBRecordBlock* b, int32_t datasize)
{
    b->nrecords--;
    std::memset(&b->area.slot[b->nrecords * b->width], 0, sizeof(DBFieldS) * (size_t)b->width);
    b->datasize = datasize;
}

namespace {

// The n texts into slot, interned ones found through stored (may be null)
// when already stored; words indexes the block's data, made when first
// needed.
inline bool store_texts(DBRecordBlock* b, DBFieldS* slot, const char* const* texts, int n,
                        DBStoredTexts* stored, DBWordIndex*& words)
{
    if (const char* p = stored ? stored->Find(b, texts, n) : nullptr)
        return slot->SetOffsetArray(DBDTstring, n, p);
    if (!words)
        words = new DBWordIndex;
    const char* p = b->StrAlloc(texts, n, words);
    if (p && stored)
        stored->Note(b, texts, n, p);
    return p && slot->SetOffsetArray(DBDTstring, n, p);
}

// A list of texts, apart from the single text's way so that the latter
// needs no room for a list.
bool store_text_list(DBRecordBlock* b, DBFieldS* slot, const DBField& value, const DBRecord& rec,
                     int k, DBStoredTexts* stored, DBWordIndex*& words)
{
    int n = value.GetNV();
    if (n > DB_MAXARRAY) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Too many strings in field %s in PutRecord",
                  rec.GetFieldName(k));
        n = DB_MAXARRAY;
    }
    const char* texts[DB_MAXARRAY];
    if (value.Get(texts, n) != n)
        return false;
    return store_texts(b, slot, texts, n, stored, words);
}

} // namespace

bool DBAccess::StoreField(DBRecordBlock* b, DBFieldS* slot, DBDataType type,
                          const DBField& value, const DBRecord& rec, int k, DBStoredTexts* stored)
{
    int n = value.GetNV();
    switch (type) {
    case DBDTstring: {
        // Interned texts only: their addresses stand for their bytes.
        const int kind = value.GetFlags() & (DBFV_OWNED | DBFV_OFFSET | DBFV_PACKED);
        if (kind != DBFV_OWNED)
            stored = nullptr;
        if (const char* text = value.OneText())
            return store_texts(b, slot, &text, 1, stored, words);
        return store_text_list(b, slot, value, rec, k, stored, words);
    }
    case DBDTint:
    case DBDTfloat: {
        if (n == 1) {
            slot->Clear();
            slot->type = (uint8_t)type;
            slot->count = 1;
            if (type == DBDTint)
                slot->val.i = value.GetInt(0);
            else
                slot->val.f = value.GetFloat(0);
            return true;
        }
        void* m = b->Balloc(4 * n);
        if (!m)
            return false;
        const int got = type == DBDTint ? value.Get(static_cast<int*>(m), n)
                                        : value.Get(static_cast<float*>(m), n);
        if (words)
            words->Update(b);
        return got == n && slot->SetOffsetArray(type, n, m);
    }
    default:
        dmessage(DMCparameter, "Missing type in PutRecord", __FILE__, __LINE__);
        return true;
    }
}

bool DBAccess::PutRecord(const DBRecord& rec)
{
    return StoreRecord(rec, nullptr);
}

bool DBAccess::StoreRecord(const DBRecord& rec, DBStoredTexts* stored)
{
    if (!rec.AnyAssigned()) {
        dmessage(DMCwarning, "Pretending to add empty record to database", __FILE__, __LINE__);
        return true;
    }
    if (!header || rec.GetNFields() > RecordWidth() || NRecordsAvail() <= 0)
        return false;
    // The pin that keeps a changed page resident is ours, not a user's.
    if (Users() > 0)
        dmessage(DMCwarning, "Adding record to block in use", __FILE__, __LINE__);
    DBRecordBlock* b = static_cast<DBRecordBlock*>(GetCacheObject());
    if (!b)
        return false;
    expect(GetSize() == sizeof(DBRecordBlock), "objSize == sizeof(DBRecordBlock)", __LINE__);
    if (b->width == 0)
        b->width = (int16_t)std::min(RecordWidth(), (int)DB_BLOCKMAXWIDTH);
    DropIndex();
    const int32_t datasize = b->datasize;
    DBFieldS* slots = b->NewRecordB();
    if (!slots) {
        recAvail = 0;
        DropWords();
        ReleaseObject(b);
        return false;
    }
    expect(rec.GetFieldInfo() != NULL, "rec.GetFieldInfo() != NULL", __LINE__);
    // A record of the header's own table needs no map (field k goes to
    // slot k), and stored whole it hashes as the stored record will: its
    // index is kept, not computed again.
    const bool own = rec.GetFieldInfo() == header;
    int map[DB_MAXFIELDS];
    if (!own)
        DBFieldID::MapIDs(header, map, rec.GetFieldInfo());
    const int nfields = rec.GetNFields();
    bool whole = own && b->width >= nfields;
    int nstored = 0;
    const DBField* fields = rec.StoredFields(&nstored);
    for (int k = 0; k < nstored; k++) {
        const DBField* f = &fields[k];
        if (f->GetNV() == 0)
            continue;
        if (f->GetNV() > DB_MAXARRAY)
            whole = false;
        const int i = own ? k : map[k];
        // A field past this block's width needs a wider block elsewhere.
        if (i >= b->width) {
            UndoRecord(b, datasize);
            if (stored)
                stored->Clear();
            ReleaseObject(b);
            return false;
        }
        const DBFDetails* d = i >= 0 ? header->GetDetails(i) : nullptr;
        if (!d || (d->type != DBDTunknown && d->type != f->GetDT()) ||
            (f->GetNV() > 1 && !(d->flags & DBF_ARRAY))) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Cannot assign field %s in PutRecord",
                      rec.GetFieldName(k));
            whole = false;
            continue;
        }
        // A field of unknown type stores the value by its own type.
        const DBDataType type = d->type != DBDTunknown ? (DBDataType)d->type : f->GetDT();
        if (!StoreField(b, &slots[i], type, *f, rec, k, stored)) {
            UndoRecord(b, datasize);
            if (stored)
                stored->Clear();
            recAvail = 0;
            DropWords();
            ReleaseObject(b);
            return false;
        }
    }
    // A record stored whole hashes as the one given: its view waits until
    // the page's records are read. Any other view is made now, to learn
    // its index.
    long h = whole ? rec.HashIndex() : kIndexUnknown;
    unlisted.push_back((int32_t)h);
    if (!whole) {
        ListAdded();
        h = records[records.GetSize() - 1].HashIndex();
    }
    if (h < 0)
        hashBits.ClearBitMap(true);
    else
        hashBits.Set((uint32_t)(h % DB_HASHSETLEN));
    recWidth = b->width;
    recCount = b->nrecords;
    recAvail = b->NRecordsFree();
    MarkChanged(std::max(state, (int)DBPadded));
    ReleaseObject(b);
    return true;
}

int DBAccess::AddRecords(const DBRecord* recs, int n)
{
    return StoreRecords(recs, n, nullptr);
}

int DBAccess::StoreRecords(const DBRecord* recs, int n, DBSyncPages* sync)
{
    if (!recs || n < 1)
        return 0;
    if (ReadOnly()) {
        dmessage(DMCdata, "AddRecords called on read-only DB", __FILE__, __LINE__);
        return 0;
    }
    int stored = 0;
    DBAccess* p = this;
    DBStoredTexts texts; // the records stay alive, and so their texts
    DBStoredTexts* shared = n > 1 ? &texts : nullptr;
    int counted = -1; // the record whose assigned fields were counted
    bool assigned = false;
    while (stored < n) {
        const DBRecord& rec = recs[stored];
        if (counted != stored) {
            DBFetchAhead(recs, n, stored, DBFetchWhole);
            assigned = rec.AnyAssigned();
            counted = stored;
        }
        // Full pages are passed over without touching their blocks.
        if ((p->recAvail == 0 && assigned) || !p->StoreRecord(rec, shared)) {
            const bool empty = p->NRecords() == 0 && p->state != DBPfailed;
            if (empty && rec.GetNFields() <= p->RecordWidth()) {
                dmessage(DMCdata, "Record bigger than database block", __FILE__, __LINE__);
                return stored;
            }
            if (!p->next) {
                if (rec.GetNFields() > header->GetNFields()) {
                    dmessage(DMCparameter, "Too many fields in AddRecords", __FILE__, __LINE__);
                    return stored;
                }
                p->next = new DBAccess(p, 0);
            }
            // A page left behind takes no more of these records: its word
            // index (40 kB) would stay with every page filled until the
            // block leaves memory. A later add rebuilds it from the block.
            p->DropWords();
            p = p->next;
            continue;
        }
        stored++;
        if (sync && sync->next != p)
            CollectPages(sync, p, false);
    }
    return stored;
}

int DBAccess::AddRecordList(const DBRecordList& list)
{
    return AddRecords(list.GetArray(), list.GetSize());
}

// -------------------------------------------------------------- deletions

namespace {

struct Candidate {
    long hash;
    const DBRecord* record;
};

// One of each record changed: written whole, in fresh memory.
typedef std::vector<Candidate, HugeArrayAllocator<Candidate>> Candidates;

bool by_hash(const Candidate& a, const Candidate& b)
{
    return a.hash < b.hash;
}

bool share_a_bit(const ABitMap& a, const ABitMap& b)
{
    const uint32_t n = std::min(a.bmlen(), b.bmlen());
    for (uint32_t w = 0; w < n; w++)
        if (a.base()[w] & b.base()[w])
            return true;
    return false;
}

// Indices are 31 bits or -1: on a large delete two 16-bit counting passes
// put them in order, the unindexed first, in a fraction of a comparison
// sort's time. A pass clears and sums its 65,536 counters, which a small
// delete's sort costs less than. Candidates of one index may come in any
// order.
const size_t kCountingSort = 4096;

void sort_by_hash(Candidates* cands)
{
    const size_t n = cands->size();
    auto wide = [](const Candidate& c) { return c.hash > DB_HASHMASK; };
    if (n < kCountingSort || std::any_of(cands->begin(), cands->end(), wide)) {
        std::sort(cands->begin(), cands->end(), by_hash);
        return;
    }
    auto key = [](const Candidate& c) { return c.hash < 0 ? 0u : (uint32_t)c.hash + 1u; };
    Candidates spare(n);
    Candidates* from = cands;
    Candidates* to = &spare;
    std::vector<size_t> start(65537);
    for (unsigned shift = 0; shift < 32; shift += 16) {
        std::fill(start.begin(), start.end(), 0);
        for (const Candidate& c : *from)
            start[((key(c) >> shift) & 0xffff) + 1]++;
        for (size_t d = 1; d < start.size(); d++)
            start[d] += start[d - 1];
        for (const Candidate& c : *from)
            (*to)[start[(key(c) >> shift) & 0xffff]++] = c;
        std::swap(from, to);
    }
    // After an even number of passes the sorted candidates are back in place.
}

} // namespace

// The records to delete, sorted by hash index once for all pages: those
// without an index first. Equal records have equal indices, so a stored
// record is compared only with candidates of its own index.
struct DBDeleteSet {
    Candidates cands;
    size_t unindexed = 0;
    ABitMap hashes; // the candidates' indices as a page's hash bits hold them
};

namespace {

int deleteThreads = 0; // 0: chosen from the machine's cores

// A compare mostly waits on memory (the candidates' arrays and texts):
// eight threads still nearly halve four's time on eight cores.
int delete_threads()
{
    return deleteThreads > 0 ? deleteThreads : DBWorkers::Threads();
}

// Pages held resident together while their records are compared.
const size_t kDeleteBatch = 64;
// Fewer stored records than this are compared, and fewer records to
// delete looked up, on the caller's thread alone: starting threads would
// cost more.
const int kThreadedRecords = 4096;

// A record's hash index as a helper finds it, or that it is left out.
const long kLeftOut = -3;
const int kSetChunk = 2048;

// The records' indices are looked up on helpers too (their links and
// arrays are long out of the cache); one not known yet is computed on
// the caller's thread, which alone may store it.
static void make_delete_set(const DBRecord* recs, int n, DBDeleteSet* set, DBWorkers* helpers)
{
    std::vector<long, HugeArrayAllocator<long>> known((size_t)n);
    helpers->ShareRuns(n, kSetChunk, n >= kThreadedRecords ? delete_threads() : 1,
                       [&](int from, int to) {
                           for (int j = from; j < to; j++) {
                               DBFetchAhead(recs, to, j, DBFetchWhole);
                               known[(size_t)j] =
                                   recs[j].AnyAssigned() ? recs[j].KnownHashIndex() : kLeftOut;
                           }
                       });
    set->cands.reserve((size_t)n);
    set->hashes.NewBitMap(DB_HASHSETLEN, false);
    for (int j = 0; j < n; j++) {
        if (known[(size_t)j] == kLeftOut)
            continue;
        // Computed here, the index is only read while pages are compared.
        const long h = known[(size_t)j] == -2 ? recs[j].HashIndex() : known[(size_t)j];
        set->cands.push_back({h, &recs[j]});
        if (h >= 0)
            set->hashes.Set((uint32_t)(h % DB_HASHSETLEN));
    }
    sort_by_hash(&set->cands);
    set->unindexed = (size_t)(std::lower_bound(set->cands.begin(), set->cands.end(),
                                               Candidate{0, nullptr}, by_hash) -
                              set->cands.begin());
}

// One page's block and the marks of its records to delete. Its records
// past the views made so far are compared through a borrowed view, see
// LentView: making and dropping a view of each costs more than the
// compare.
struct PageMarks {
    DBAccess* page;
    DBRecordBlock* block;
    const DBRecordList* views;
    int listed;                    // records with a view in views
    const int32_t* hashes;         // of the records after them, or null
    ABitMap marks;
    int ndel;
    bool wide = false; // left by a helper to the caller, see holds_wide_values
};

// A view of one stored record after another, made over the same field
// array: on a helper thread it allocates nothing. Its array holds every
// field of the table, those past a block's row unset, which compares and
// hashes as a view trimmed to the row does.
class LentView {
public:
    bool Make(const DBFieldInfo* table)
    {
        width = std::min(table->GetNFields(), (int)DB_MAXFIELDS);
        return width > 0 && record.Pseudo(table, fields, width);
    }
    // Record r of b, with its hash index when known (else -2).
    const DBRecord& Of(const DBRecordBlock* b, int r, int32_t hash)
    {
        const int row = std::min((int)b->width, width);
        DBField::BorrowSlots(fields, b->GetRecordB(r), row);
        for (int k = row; k < filled; k++)
            new (&fields[k]) DBField();
        filled = row;
        record.SetHashIndex(hash);
        return record;
    }

private:
    DBField fields[DB_MAXFIELDS];
    DBRecord record;
    int width = 0;
    int filled = DB_MAXFIELDS;
};

} // namespace

namespace {

// A batch of pages being compared, handed out one page at a time.
struct Marking {
    std::vector<PageMarks> pages;
    std::atomic<size_t> taken{0};
};

} // namespace

// What a delete keeps from one batch to the next: its helper threads,
// started once for all batches, and the pages of the batch compared last,
// held resident until their marked records are dropped.
struct DBDeleteHeld {
    DBWorkers helpers;
    std::vector<PageMarks> pages;
};

int DBAccess::SetDeleteThreads(int n)
{
    const int before = deleteThreads;
    deleteThreads = n > 0 ? n : 0;
    return before;
}

int DBAccess::DeleteRecords(const DBRecord* recs, int n)
{
    if (n < 1 || !recs)
        return 0;
    if (ReadOnly()) {
        dmessage(DMCdata, "DeleteRecords called on read-only DB", __FILE__, __LINE__);
        return 0;
    }
    DBDeleteHeld marked;
    DBDeleteSet set;
    make_delete_set(recs, n, &set, &marked.helpers);
    int total = 0;
    std::vector<DBAccess*> batch;
    for (DBAccess* p = this; p; p = p->next) {
        if (!p->MayHold(set))
            continue;
        batch.push_back(p);
        if (batch.size() == kDeleteBatch) {
            total += DeleteInPages(batch, set, &marked);
            batch.clear();
        }
    }
    total += DeleteInPages(batch, set, &marked);
    return total + DropHeld(&marked);
}

// Whether a record of this page may be among the candidates, without
// reading its block.
bool DBAccess::MayHold(const DBDeleteSet& set) const
{
    if (recCount == 0 || set.cands.empty())
        return false;
    return set.unindexed > 0 || share_a_bit(set.hashes, hashBits);
}

static bool doomed(const DBRecord& stored, const DBDeleteSet& set)
{
    const long h = stored.HashIndex();
    auto lo = set.cands.begin(), hi = lo + (long)set.unindexed;
    if (h >= 0) {
        const auto range = std::equal_range(hi, set.cands.end(), Candidate{h, nullptr}, by_hash);
        lo = range.first;
        hi = range.second;
    }
    for (auto c = lo; c != hi; ++c)
        if (stored == *c->record)
            return true;
    return false;
}

static void mark_page(PageMarks* m, const DBDeleteSet& set, LentView* lent)
{
    const int n = m->block->nrecords;
    for (int r = 0; r < n; r++) {
        const bool viewed = r < m->listed;
        const int32_t hash = viewed || !m->hashes ? kIndexUnknown : m->hashes[r - m->listed];
        const DBRecord& stored = viewed ? (*m->views)[r] : lent->Of(m->block, r, hash);
        if (doomed(stored, set)) {
            m->marks.Set((uint32_t)r);
            m->ndel++;
        }
    }
}

// Whether a stored value holds more values than a compare takes: comparing
// it with an equal count reports that, which only the caller's thread may.
// Stored types are known (the block was checked), so nothing else reports.
static bool holds_wide_values(const DBRecordBlock* b)
{
    // The slots' bits OR-ed as words, four at a time, then the counts'
    // high bits looked at once.
    static_assert(sizeof(DBFieldS) == sizeof(uint64_t), "a slot is one word");
    static_assert(DB_MAXARRAY == 512, "counts above 511 have a bit above 8 set");
    DBFieldS high = {};
    high.count = 0xfe00;
    uint64_t mask;
    std::memcpy(&mask, &high, sizeof mask);
    const long n = (long)b->nrecords * b->width;
    uint64_t any = 0;
    long k = 0;
    for (; k + 4 <= n; k += 4) {
        uint64_t words[4];
        std::memcpy(words, &b->area.slot[k], sizeof words);
        any |= words[0] | words[1] | words[2] | words[3];
    }
    for (; k < n; k++) {
        uint64_t word;
        std::memcpy(&word, &b->area.slot[k], sizeof word);
        any |= word;
    }
    if (!(any & mask))
        return false;
    for (k = 0; k < n; k++)
        if (b->area.slot[k].count > DB_MAXARRAY)
            return true;
    return false;
}

// Marks the doomed records of the pages not yet taken, taking one page at
// a time. Reads blocks, views and candidates only: pages are compared on
// several threads at once. A helper leaves a page with wide values to the
// caller (its wide flag set).
static void mark_pages(Marking* held, const DBDeleteSet& set, LentView* lent, bool caller)
{
    std::vector<PageMarks>& pages = held->pages;
    for (size_t k; (k = held->taken.fetch_add(1)) < pages.size();) {
        PageMarks& m = pages[k];
        if (!caller && holds_wide_values(m.block))
            m.wide = true;
        else
            mark_page(&m, set, lent);
    }
}

// Deletes the candidates from pages: their blocks are read, their
// records' views made and indices known first, on this thread, so the
// compares read nothing that changes. The pages are compared on the
// pool's helpers while this thread drops the marked records of the batch
// before (held in *marked, which then holds these pages), and takes what
// is left.
int DBAccess::DeleteInPages(const std::vector<DBAccess*>& pages, const DBDeleteSet& set,
                            DBDeleteHeld* marked)
{
    Marking marking;
    Marking* held = &marking; // what the helpers share
    held->pages.reserve(pages.size());
    int stored = 0;
    // One lent view for each thread, made here: links come from a
    // thread's own pool.
    std::vector<std::unique_ptr<LentView>> lent;
    lent.emplace_back(new LentView);
    const bool lending = lent[0]->Make(header);
    for (DBAccess* p : pages) {
        if (p->Users() > 0)
            dmessage(DMCwarning, "Deleting records from block in use", __FILE__, __LINE__);
        DBRecordBlock* b = static_cast<DBRecordBlock*>(p->GetCacheObject());
        if (!b)
            continue;
        expect(p->GetSize() == sizeof(DBRecordBlock), "objSize == sizeof(DBRecordBlock)",
               __LINE__);
        if (!lending)
            p->ListAdded();
        const int listed = std::min(p->records.GetSize(), b->nrecords);
        for (int r = 0; r < listed; r++)
            p->records[r].HashIndex();
        const bool known = listed + (int)p->unlisted.size() == b->nrecords;
        held->pages.push_back({p, b, &p->records, listed, known ? p->unlisted.data() : nullptr,
                               ABitMap((uint32_t)b->nrecords, false), 0});
        stored += b->nrecords;
    }
    int threads = stored < kThreadedRecords
                      ? 1
                      : (int)std::min((size_t)delete_threads(), held->pages.size());
    // Out of memory for a helper's view: fewer helpers.
    for (int t = 1; t < threads; t++) {
        lent.emplace_back(new LentView);
        if (lending && !lent.back()->Make(header)) {
            lent.pop_back();
            threads = t;
        }
    }
    std::atomic<int> lentOut{1};
    marked->helpers.Start(threads - 1, [held, &set, &lent, &lentOut] {
        mark_pages(held, set, lent[(size_t)lentOut.fetch_add(1)].get(), false);
    });
    const int total = DropHeld(marked);
    mark_pages(held, set, lent[0].get(), true);
    marked->helpers.Wait();
    for (PageMarks& m : held->pages)
        if (m.wide)
            mark_page(&m, set, lent[0].get());
    marked->pages.swap(held->pages);
    return total;
}

// Drops the marked records of the pages held and lets their blocks go.
int DBAccess::DropHeld(DBDeleteHeld* held)
{
    int total = 0;
    for (PageMarks& m : held->pages)
        total += m.page->DropMarked(m.block, m.marks, m.ndel);
    held->pages.clear();
    return total;
}

int DBAccess::DropMarked(DBRecordBlock* b, const ABitMap& marks, int ndel)
{
    if (ndel > 0) {
        DropIndex();
        records.Resize(0);
        unlisted.clear();
        b->DeleteRecords(marks);
        if (b->nrecords == 0) {
            VirginBlock();
            MarkChanged(DBPadded);
            records.Init(header, 0);
        } else {
            recCount = b->nrecords;
            recAvail = b->NRecordsFree();
            MarkChanged(std::max(state, (int)DBPdeleted));
            ListRecords();
        }
    } else {
        // A page left whole makes the views it was compared through once,
        // as reading it would: the next delete (an edit at a time, each
        // synced) then compares them without lending a view again.
        ListAdded();
    }
    ReleaseObject(b);
    return ndel;
}

int DBAccess::DeleteRecordList(const DBRecordList& list)
{
    return DeleteRecords(list.GetArray(), list.GetSize());
}

// ------------------------------------------------------ finding, fetching

bool DBAccess::MaySearch(const DBQuery* q) const
{
    const ABitMap* set = q->GetHashSet();
    if (set && set->Length() == DB_HASHSETLEN)
        return share_a_bit(*set, hashBits);
    if (!q->Next())
        return !HashReject(q->HashIndex());
    return true;
}

namespace {

// A query of one term that no record hash index can prune, tested on a
// block's slots as MatchQuery tests the record's fields (views of those
// slots): the slots lie in order in the block, while each record's
// handle, link and field array lie apart in memory.
class SlotQuery {
public:
    // False when the records themselves must be matched.
    bool Prepare(const DBQuery* q, const DBFieldInfo* table);
    bool Matches(const DBFieldS* row, int width) const;
    // The one text a bound asks equality with (its lower and upper text
    // the same bytes): its slot field and strkey_nc key. false when the
    // query has no such bound or lets unset fields match.
    bool EqualText(int* field, uint64_t* key) const;
    // Matches among the records cands (ascending) from *pos on, as a scan
    // from *pos would find them, leaving *pos where that scan would.
    int FindAmong(const std::vector<int>& cands, const DBRecordBlock* b,
                  const DBRecordList& records, DBRecord* out, int n, long* pos) const;

private:
    struct Bound {
        int field;  // in the block's records, -1 when absent there
        const DBField* lo;
        const DBField* hi;
    };
    std::vector<Bound> bounds;
    bool allowUnset = false;
    bool any = false;
};

bool SlotQuery::Prepare(const DBQuery* q, const DBFieldInfo* table)
{
    const ABitMap* set = q->GetHashSet();
    if (q->Next() || (set && set->Length() > 0) || q->HashIndex() >= 0)
        return false;
    const DBRecord& low = q->Low();
    allowUnset = q->AllowUnset();
    any = low.AnyAssigned();
    if (!any)
        return true;
    int map[DB_MAXFIELDS];
    DBFieldID::MapIDs(table, map, low.GetFieldInfo());
    for (int k = 0; k < low.GetNAlloc(); k++) {
        const DBField* lo = low.GetField(k);
        if (!lo)
            continue;
        const DBField* hi = q->High().GetField(k);
        bounds.push_back({map[k], lo, hi ? hi : lo});
    }
    return true;
}

bool SlotQuery::Matches(const DBFieldS* row, int width) const
{
    if (!any)
        return false;
    for (const Bound& b : bounds) {
        const DBFieldS* slot = b.field >= 0 && b.field < width ? &row[b.field] : nullptr;
        if (!slot || slot->count == 0) {
            if (!allowUnset)
                return false;
            continue;
        }
        DBField value;
        value = slot;
        if (!value.MatchRange(*b.lo, *b.hi))
            return false;
    }
    return true;
}

bool SlotQuery::EqualText(int* field, uint64_t* key) const
{
    if (!any || allowUnset)
        return false;
    for (const Bound& b : bounds) {
        if (b.field < 0 || b.lo->GetDT() != DBDTstring || b.hi->GetDT() != DBDTstring ||
            b.lo->GetNV() != 1 || b.hi->GetNV() != 1)
            continue;
        const char* lo = b.lo->GetString(0);
        const char* hi = b.hi->GetString(0);
        if (lo && hi && std::strcmp(lo, hi) == 0) {
            *field = b.field;
            *key = strkey_nc(lo);
            return true;
        }
    }
    return false;
}

int SlotQuery::FindAmong(const std::vector<int>& cands, const DBRecordBlock* b,
                         const DBRecordList& records, DBRecord* out, int n, long* pos) const
{
    int found = 0;
    auto it = std::lower_bound(cands.begin(), cands.end(), (int)*pos);
    for (; it != cands.end() && found < n; ++it)
        if (Matches(b->GetRecordB(*it), b->width)) {
            out[found++] = records[*it];
            *pos = *it + 1;
        }
    if (found < n)
        *pos = records.GetSize();
    return found;
}

} // namespace

// Searches this page from *pos (relative to the page); returns matches.
int DBAccess::FindInPage(const DBQuery* q, DBRecord* out, int n, long* pos)
{
    if (!MaySearch(q)) {
        *pos = recCount;
        return 0;
    }
    DBRecordBlock* b = ListedBlock();
    if (!b) {
        *pos = std::max(recCount, 0);
        return 0;
    }
    SlotQuery slots;
    const bool direct = records.GetSize() == b->nrecords && slots.Prepare(q, header);
    int field = -1;
    uint64_t key = 0;
    // The index numbers records in 16 bits, as many as a block has slots.
    if (direct && b->nrecords <= DB_BLOCKSLOTS && slots.EqualText(&field, &key)) {
        std::vector<int> cands;
        Index()->Candidates(b, field, key, &cands);
        const int found = slots.FindAmong(cands, b, records, out, n, pos);
        ReleaseObject(b);
        return found;
    }
    int found = 0;
    while (found < n && *pos < records.GetSize()) {
        const int r = (int)(*pos)++;
        if (direct ? slots.Matches(b->GetRecordB(r), b->width) : records[r].MatchQuery(q))
            out[found++] = records[r];
    }
    ReleaseObject(b);
    return found;
}

int DBAccess::FindRecords(const DBQuery* q, DBRecord* out, int n, long* position)
{
    if (n < 1 || !q || !out || !header)
        return 0;
    long pos = position ? std::max(*position, 0L) : 0;
    long base = 0;  // overall position of the page's first record
    int found = 0;
    for (DBAccess* p = this; p && found < n; p = p->next) {
        const int count = std::max(p->NRecords(), 0);
        if (pos < base + count) {
            long local = pos - base;
            found += p->FindInPage(q, out + found, n - found, &local);
            pos = base + local;
        }
        base += count;
    }
    if (position)
        *position = pos;
    return found;
}

int DBAccess::GetRecords(DBRecord* out, int n, int start)
{
    if (!header || !out || n < 1 || start < 0)
        return 0;
    int got = 0;
    for (DBAccess* p = this; p && got < n; p = p->next) {
        const int count = p->NRecords();
        if (count <= start) {
            start -= std::max(count, 0);
            continue;
        }
        if (!p->ListedBlock())
            break;
        for (int r = start; r < count && got < n; r++)
            out[got++] = p->records[r];
        p->ReleaseObject(p->Memory());
        start = 0;
    }
    return got;
}

bool DBAccess::ListValues(int field, DBValueSet* set)
{
    if (!header || !set)
        return false;
    for (DBAccess* p = this; p; p = p->next) {
        if (p->NRecords() <= 0)
            continue;
        const DBRecordBlock* b = static_cast<const DBRecordBlock*>(p->GetCacheObject());
        if (!b)
            return false;
        int count = 0;
        const std::string& packed = p->Index()->Texts(b, field, &count);
        for (size_t at = 0; at < packed.size();) {
            const std::string_view text(packed.data() + at);
            set->Add(text);
            at += text.size() + 1;
        }
        p->ReleaseObject(p->Memory());
    }
    return true;
}

// ------------------------------------------------------ syncing, closing

// Every changed page and the header are written together, see WritePages.
// Each page goes into the journal as soon as it is checked: the journal's
// sum and writes, on worker threads, then run beside the checks of the
// pages after it (and, see StoreRecords, beside a change's stores).
bool DBAccess::Sync()
{
    DBSyncPages sync;
    sync.next = this;
    return FinishSync(&sync);
}

void DBAccess::CollectPages(DBSyncPages* sync, const DBAccess* stop, bool wait)
{
    DBAccess* p = sync->next;
    for (; p && p != stop; p = p->next) {
        if (p->state == DBPclean)
            continue;
        if (!wait && !header->Journal()->CanTake(DB_BLOCKSIZE))
            break;
        if (p->state == DBPfailed || ReadOnly() || !p->PrepareWrite()) {
            sync->ok = false;
        } else {
            sync->changed.push_back(p);
            sync->journaled = sync->journaled && JournalPage(p, &sync->begun);
        }
    }
    sync->next = p;
}

bool DBAccess::FinishSync(DBSyncPages* sync)
{
    if (!header)
        return true;
    CollectPages(sync, nullptr, true);
    bool ok = sync->ok;
    std::string head;
    long hash = 0;
    const int pending = header->Pending(&head, &hash);
    if (pending < 0)
        ok = false;
    // A journal whose writes may not all have reached the file is finished
    // first, even when nothing changed since: until then nothing is synced.
    if (!sync->changed.empty() || pending > 0 || header->Journal()->Unapplied())
        ok = WriteJournaled(sync->changed, pending > 0 ? &head : nullptr, hash, sync->journaled,
                            sync->begun) &&
             ok;
    return ok;
}

bool DBAccess::Close()
{
    if (!header)
        return true;
    bool ok = true;
    for (DBAccess* p = this; p; p = p->next) {
        if (p->Users() > 0) {
            p->DropUses();
            if (p->state == DBPadded || p->state == DBPdeleted)
                p->Pin();
            dmessage(DMCparameter, "Database still in use when closed!", __FILE__, __LINE__);
            ok = false;
        }
    }
    if (!DBAccess::Sync())
        ok = false;
    for (DBAccess* p = this; p; p = p->next) {
        p->Unpin();
        p->FreeMemory();
        if (p->IsResident() || p->state == DBPfailed)
            ok = false;
    }
    DeletePages();
    if (IsResident())
        DropBlock();
    header->Journal()->Close();
    header = nullptr;
    state = DBPclean;
    return ok;
}

// -------------------------------------------- iteration, text, statistics

int DBAccess::ForEachBlock(DBBlockCallback callback, void* data, const DBFieldSort* sort)
{
    if (!callback)
        return 0;
    if (!sort || sort->GetSort(0) < 0) {
        int sum = 0;
        for (DBAccess* p = this; p; p = p->next) {
            if (!p->ListedBlock())
                continue;
            const int r = callback(&p->records, data);
            p->ReleaseObject(p->Memory());
            if (r < 0)
                return r;
            sum += r;
        }
        return sum;
    }
    // One list linking every record; its pages stay in use meanwhile.
    std::vector<DBAccess*> held;
    DBRecordList all(header, 0);
    for (DBAccess* p = this; p; p = p->next) {
        if (!p->ListedBlock())
            continue;
        held.push_back(p);
        for (int r = 0; r < p->records.GetSize(); r++)
            all.NewRecord().Link(&p->records[r]);
    }
    all.SortOrder() = *sort;
    all.Sort();
    const int result = callback(&all, data);
    all.Resize(0);
    for (DBAccess* p : held)
        p->ReleaseObject(p->Memory());
    return result;
}

namespace {

struct RecordPair {
    DBRecordCallback callback;
    void* data;
};

struct WritePair {
    std::ostream* out;
    char separator;
    std::string text; // not yet written
};

} // namespace

int block2record(DBRecordList* list, void* pair)
{
    RecordPair* rp = static_cast<RecordPair*>(pair);
    int sum = 0;
    for (int r = 0; r < list->GetSize(); r++) {
        const int result = rp->callback(&(*list)[r], rp->data);
        if (result < 0)
            return result;
        sum += result;
    }
    return sum;
}

int write_blk(DBRecordList* list, void* pair)
{
    WritePair* wp = static_cast<WritePair*>(pair);
    if (!wp->out || wp->out->bad())
        return 0;
    for (int r = 0; r < list->GetSize(); r++) {
        appendRecordText(&wp->text, (*list)[r], wp->separator);
        writeText(wp->out, &wp->text, DB_TEXTCHUNK);
    }
    return list->GetSize();
}

int DBAccess::ForEachRecord(DBRecordCallback callback, void* data, const DBFieldSort* sort)
{
    RecordPair pair = {callback, data};
    return callback ? ForEachBlock(block2record, &pair, sort) : 0;
}

// The last page first, each page's records last first: the text reads
// back in reverse storage order.
void DBAccess::Write(std::ostream* out, char separator)
{
    if (!out || !header)
        return;
    std::vector<DBAccess*> pages;
    for (DBAccess* p = this; p; p = p->next)
        pages.push_back(p);
    header->DBFieldID::Write(out, separator);
    std::string text;
    for (size_t k = pages.size(); k-- > 0;) {
        DBAccess* p = pages[k];
        if (out->bad() || !p->ListedBlock())
            continue;
        for (int r = p->records.GetSize(); r-- > 0;) {
            appendRecordText(&text, p->records[r], separator);
            writeText(out, &text, DB_TEXTCHUNK);
        }
        p->ReleaseObject(p->Memory());
    }
    writeText(out, &text, 0);
}

void DBAccess::WriteSorted(std::ostream* out, char separator)
{
    if (!out || !header)
        return;
    header->DBFieldID::Write(out, separator);
    WritePair pair = {out, separator, std::string()};
    ForEachBlock(write_blk, &pair, &header->SortOrder());
    writeText(out, &pair.text, 0);
}

int DBAccess::Read(std::istream* in, char* separator, DBFieldInfo* table)
{
    if (!in)
        return 0;
    if (ReadOnly()) {
        dmessage(DMCparameter, "Cannot add records to read-only DB", __FILE__, __LINE__);
        return 0;
    }
    char local_separator = 0;
    if (!separator)
        separator = &local_separator;
    DBFieldInfo local_table;
    if (!table)
        table = &local_table;
    if (table->GetNFields() == 0) {
        const int n = table->Read(in, separator);
        if (n <= 0)
            return n;
    }
    DBRecord rec(table);
    int count = 0;
    while (in->good()) {
        const int n = rec.Read(in, *separator);
        if (n == 0)
            continue;
        if (n < 0) {
            if (!in->eof())
                dmessagef(DMCdata, __FILE__, __LINE__, "Read error at record %d", count + 1);
            break;
        }
        // Through the virtual slot, so a catalog queues what it reads like
        // any other addition; AddRecords finds the first page with room.
        // Bound to the file's own table: a queued copy must not outlive
        // the text's table.
        DBRecord own;
        own.Init(header, true);
        own = rec;
        if (!AddRecord(own))
            return -1;
        count++;
    }
    return count;
}

namespace {

struct FieldUse {
    long values = 0;
    long arrayBytes = 0;
};

void count_record(const DBRecord& rec, std::vector<FieldUse>& use)
{
    for (int k = 0; k < rec.GetNAlloc() && k < (int)use.size(); k++) {
        const DBField* f = rec.GetField(k);
        if (!f || f->GetNV() == 0)
            continue;
        use[(size_t)k].values += f->GetNV();
        if (f->GetDT() == DBDTstring) {
            const int n = std::min(f->GetNV(), (int)DB_MAXARRAY);
            for (int i = 0; i < n; i++) {
                const char* s = f->GetString(i);
                use[(size_t)k].arrayBytes += s ? (long)std::strlen(s) + 1 : 1;
            }
        } else if (f->GetNV() > 1) {
            use[(size_t)k].arrayBytes += 4L * f->GetNV();
        }
    }
}

} // namespace

void DBAccess::PrintStats(std::ostream* out)
{
    if (!header)
        return;
    const int nfields = header->GetNFields();
    std::vector<FieldUse> use((size_t)nfields);
    long blocks = 0, nrec = 0, avail = 0, freeBytes = 0, dataBytes = 0;
    for (DBAccess* p = this; p; p = p->next) {
        DBRecordBlock* b = p->ListedBlock();
        if (!b)
            continue;
        blocks++;
        nrec += p->recCount;
        avail += p->recAvail;
        freeBytes += b->NBytesFree();
        dataBytes += b->datasize;
        for (int r = 0; r < p->records.GetSize(); r++)
            count_record(p->records[r], use);
        p->ReleaseObject(b);
    }
    if (!out)
        return;
    long arrayBytes = 0, unsetWaste = 0;
    for (const FieldUse& u : use) {
        arrayBytes += u.arrayBytes;
        unsetWaste += (nrec - u.values) * 4;
    }
    std::ostream& o = *out;
    o << "==== Database Statistics ====\n";
    o << "Header size:\t\t\t" << header->GetSize() << " bytes\n";
    o << "Total record blocks:\t\t" << blocks << " (" << blocks * DB_BLOCKSIZE / 1024
      << " Kbytes)\n";
    o << "Total records used:\t\t" << nrec << "\n";
    o << "Total records free:\t\t" << avail << "\n";
    o << "Unused space:\t\t\t" << freeBytes / 1024 << " Kbytes\n";
    o << "Unset field waste:\t\t" << unsetWaste / 1024 << " Kbytes\n";
    o << "Used array space:\t\t" << dataBytes / 1024 << " Kbytes\n";
    if (arrayBytes > 0)
        o << "Array data sharing:\t\t" << (float)(100.0 - 100.0 * dataBytes / arrayBytes)
          << " %\n";
    o << "Fields set:\n";
    for (int k = 0; k < nfields; k++) {
        const FieldUse& u = use[(size_t)k];
        if (u.values == 0)
            continue;
        o << '\t' << u.values << ' ' << header->GetName(k) << " values";
        if (u.arrayBytes > 0)
            o << " (" << u.arrayBytes << " array bytes)";
        o << "\n";
    }
    o << "Unused fields:";
    for (int k = 0; k < nfields; k++)
        if (use[(size_t)k].values == 0)
            o << ' ' << header->GetName(k);
    o << "\n";
}
