// Thumbnail cache housekeeping: opening and closing the folder, writing
// the sheet being filled, purging least recently used sheets, deleting
// one image's thumbnail, the size limit and statistics.
#include "pthumb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "dmessage.h"

PThumbnailer::PThumbnailer(const char* dir)
{
    // SetCacheDirectory closes whatever is open before it opens dir, so folder has to be a valid
    // empty string by then.
    folder[0] = '\0';
    SetCacheDirectory(dir);
}

PThumbnailer::~PThumbnailer()
{
    // Closing also syncs, so a partly filled sheet and the noted last-use minutes are written
    // here.
    CloseFolder();
}

bool PThumbnailer::SheetPath(char* buf, size_t size, int sheetNo) const
{
    return PcontactName(buf, size, folder, sheetNo);
}

// ------------------------------------------------------------ open, close

void PThumbnailer::CloseFolder()
{
    StopAhead();
    // Reset ahead of the IsOpen test because a failed open sets unkept while leaving no folder
    // open, and the next folder must start without it.
    unkept = false;
    if (!IsOpen())
        return;
    // Needs folder, header and stream still in place, hence before the teardown below. A failure
    // is only reported: closing goes on, and what was not written is lost.
    if (!SyncCache())
        dmessage(DMCdata, "Thumbnail cache sync failed", __FILE__, __LINE__);
    touched.clear();
    index.Clear();
    sheet.ClearImage();
    if (!db.Close())
        dmessage(DMCdata, "Cannot close thumbnail database", __FILE__, __LINE__);
    header.Attach(nullptr, true);
    stream.close();
    // Closing does not reset the stream's error flags, and the same stream object serves the next
    // folder.
    stream.clear();
    readOnly = false;
    // 0 stands for the lists of every sheet. Sheet numbers begin at 1 in each folder, so a list
    // left over could answer for another folder's sheet.
    DestroyLists(0);
    folder[0] = '\0';
    nthumbs = 0;
    writtenKB = 0;
    writtenCells = 0;
}

// Leaves a database we do not accept as it was: nothing is written back.
static void dropUnwritten(DBAccess* db, PTDBHeader* header, std::fstream* stream)
{
    // A header that took the defaults counts as changed, so the flag is cleared before db and
    // header let go of the stream.
    header->SetChangedFlag(false);
    db->Init(nullptr, nullptr, true);
    header->Attach(nullptr, true);
    stream->close();
    stream->clear();
}

static bool openStream(std::fstream* stream, const char* path, std::ios::openmode mode)
{
    stream->open(path, mode);
    return stream->is_open();
}

// Both OpenDatabase and OpenReadOnly open the database through this pointer, so a replacement
// takes effect for every mode tried.
bool (*PThumbOpenStream)(std::fstream*, const char*, std::ios::openmode) = openStream;

void PThumbnailer::StopKeeping(const char* what, const char* path, int err)
{
    // One message per spell: later calls are silent until CloseFolder or a successful SyncCache
    // resets unkept.
    if (unkept)
        return;
    unkept = true;
    dmessagef(DMCresource, __FILE__, __LINE__, "%s %s (%s): new thumbnails are not kept", what,
              path, err ? std::strerror(err) : "reason unknown");
}

// What a folder we may not write holds is still shown.
bool PThumbnailer::OpenReadOnly(const char* path)
{
    stream.clear();
    if (!PThumbOpenStream(&stream, path, std::ios::in | std::ios::binary)) {
        stream.clear();
        return false;
    }
    stream.seekg(0, std::ios::end);
    const long length = (long)stream.tellg();
    stream.seekg(0);
    // An empty file is refused here, since a new database cannot be started without writing; tellg
    // gives -1 on failure, which the same test catches. A changed header means that the file held
    // no database and the defaults were taken.
    if (length <= 0 || !stream || !db.Init(&header, &stream, true) || header.HasChanged()) {
        dropUnwritten(&db, &header, &stream);
        return false;
    }
    readOnly = true;
    return true;
}

// Tries three ways in turn: the existing file for reading and writing, a new file, then the
// existing file for reading only. The last still returns true, with readOnly and unkept set.
bool PThumbnailer::OpenDatabase(const char* path)
{
    index.Clear();
    stream.clear();
    const std::ios::openmode rw = std::ios::in | std::ios::out | std::ios::binary;
    // A stream need not set errno when opening fails; a zero left here makes StopKeeping say
    // "reason unknown" and not quote some earlier error.
    errno = 0;
    if (!PThumbOpenStream(&stream, path, rw)) {
        stream.clear();
        // Without trunc, a stream opened for both reading and writing does not create a missing
        // file.
        PThumbOpenStream(&stream, path, rw | std::ios::trunc);
    }
    if (!stream.is_open()) {
        // Saved at once, because the read-only attempt may overwrite errno before the message is
        // made.
        const int err = errno;
        stream.clear();
        if (OpenReadOnly(path)) {
            StopKeeping("Cannot write thumbnail database", path, err);
            return true;
        }
        StopKeeping("Cannot open thumbnail database", path, err);
        return false;
    }
    stream.seekg(0, std::ios::end);
    const long length = (long)stream.tellg();
    stream.seekg(0);
    // A file that is not empty but took the defaults was not a database.
    const bool ok = db.Init(&header, &stream, false) && !(length > 0 && header.HasChanged());
    if (!ok) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Corrupt thumbnail database %s", path);
        dropUnwritten(&db, &header, &stream);
        unkept = true;
    }
    return ok;
}

// Returns true at once when dir is already the open folder. Otherwise the open folder is closed
// first, even if dir is then refused as null, empty, too long or not openable.
bool PThumbnailer::SetCacheDirectory(const char* dir)
{
    char want[PThumbDirLen];
    if (dir && std::strlen(dir) < PThumbDirLen) {
        // "/cache/" names the folder "/cache" names: one slash before the file.
        std::strcpy(want, dir);
        // "/cache//" loses two characters and becomes "/cache"; "/" stays, as n stops at 1. The
        // copy also keeps dir readable if it points into folder, which CloseFolder empties.
        for (size_t n = std::strlen(want); n > 1 && want[n - 1] == '/'; n--)
            want[n - 1] = '\0';
        dir = want;
    }
    if (dir && *dir && IsOpen() && std::strcmp(dir, folder) == 0)
        return true;
    CloseFolder();
    if (!dir || !*dir)
        return false;
    char path[PThumbDirLen + 32];
    if (std::strlen(dir) >= PThumbDirLen) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Thumbnail cache folder too long: %.64s...",
                  dir);
        return false;
    }
    std::snprintf(path, sizeof path, "%s%s%s", dir, std::strcmp(dir, "/") == 0 ? "" : "/",
                  QuorvexThumbnailDBFile);
    if (!OpenDatabase(path))
        return false;
    std::strcpy(folder, dir);
    // SheetPath needs folder, so it is set before this. A failed count is undone by hand and not
    // by CloseFolder, which would sync to a database just found corrupt.
    if (!CountCache(path)) {
        folder[0] = '\0';
        readOnly = false;
        unkept = true;
        dropUnwritten(&db, &header, &stream);
        return false;
    }
    // The two repairs below remove files and rewrite records, and both rely on the nextSheet that
    // CountCache has just set.
    if (readOnly)
        return true;
    RemoveUnsyncedSheet();
    SettleLastSheet(path);
    return true;
}

namespace {

struct CacheCount {
    long kbytes = 0;
    int largest = 0;
    DBRecordList bad;  // ImageID out of range
};

int countBlock(DBRecordList* list, void* data)
{
    CacheCount* c = static_cast<CacheCount*>(data);
    int64_t bytes = 0;
    for (int r = 0; r < list->GetSize(); r++) {
        const DBRecord& rec = (*list)[r];
        const int64_t id = rec[PTDBFimageid].GetInt(0);
        // Compared as 64 bits, before the cast to int, so that an oversized number cannot wrap
        // into the valid range.
        if (id < 1 || id > PThumbMaxImageID) {
            c->bad.NewRecord() = rec;
            continue;
        }
        c->largest = std::max(c->largest, (int)id);
        bytes += std::max((int64_t)rec[PTDBFimagebytes].GetInt(0), (int64_t)0);
    }
    c->kbytes += Kbytes(bytes);
    return 0;
}

} // namespace

// Sets the size, the thumbnail count and the next sheet number from the records alone. Bad records
// are gathered during the pass and deleted after it, so the blocks do not change while they are
// walked.
bool PThumbnailer::CountCache(const char* dbpath)
{
    CacheCount count;
    count.bad.Init(&header, 0);
    db.ForEachBlock(countBlock, &count, nullptr);
    if (!db.Ready() || db.TotalRecords() < 0) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Corrupt thumbnail database %s", dbpath);
        return false;
    }
    if (count.bad.GetSize() > 0) {
        dmessagef(DMCdata, __FILE__, __LINE__,
                  "Dropped %d thumbnail records with a bad sheet number", count.bad.GetSize());
        DeleteFromDB(count.bad.GetArray(), count.bad.GetSize());
    }
    curSize = count.kbytes;
    // One past the highest number in use; an empty database gives 1. Gaps left by purged sheets
    // are not filled.
    nextSheet = count.largest + 1;
    nthumbs = db.TotalRecords();
    writtenKB = 0;
    writtenCells = 0;
    return true;
}

// A sheet written just before a crash, whose records never reached the
// database, would otherwise be overwritten later or counted by nobody.
void PThumbnailer::RemoveUnsyncedSheet()
{
    char path[PThumbDirLen + 32], part[PThumbDirLen + 40];
    if (!SheetPath(path, sizeof path, nextSheet))
        return;
    std::snprintf(part, sizeof part, "%s.part", path);
    unlink(path);
    unlink(part);
}

// The last sheet in the database may have been synced half full and
// written again, fuller, just before a crash that kept its new records
// out: its file is then longer than its records say, though their cells
// are unchanged in it, so they take the file's length. A temporary file
// of such a write, cut short, goes too.
void PThumbnailer::SettleLastSheet(const char* dbpath)
{
    char path[PThumbDirLen + 32], part[PThumbDirLen + 40];
    const int last = nextSheet - 1;
    if (last < 1 || !SheetPath(path, sizeof path, last))
        return;
    std::snprintf(part, sizeof part, "%s.part", path);
    unlink(part);
    struct stat st;
    if (stat(path, &st) != 0)
        return;
    std::vector<DBRecord> found((size_t)(PThumbNCols * PThumbNRows));
    const int got = FindSheetRecords(found.data(), (int)found.size(), last);
    int64_t sum = 0;
    for (int k = 0; k < got; k++)
        sum += std::max((int64_t)found[(size_t)k][PTDBFimagebytes].GetInt(0), (int64_t)0);
    // Equal sums mean that the records match the file. If three records say 1000 bytes each and
    // the file has 5200, 3000 differs from 5200 and the shares are dealt out anew.
    if (got == 0 || sum == (int64_t)st.st_size)
        return;
    SettleShares(last, got, (long)st.st_size);
    // curSize was summed from the old shares, so it is counted again.
    CountCache(dbpath);
}

// ------------------------------------------------------------ writing a sheet

void PThumbnailer::SettleShares(int sheetNo, int n, long length)
{
    std::vector<DBRecord> found((size_t)n);
    // All records are fetched before the first is rewritten, because a deletion and addition
    // changes their order in the database. Shares are split among the got records found, not the n
    // expected, so that missing ones leave no part of the length uncounted.
    const int got = FindSheetRecords(found.data(), n, sheetNo);
    if (got < n)
        dmessage(DMCwarning, "Missing thumbnail records in SyncCache", __FILE__, __LINE__);
    for (int k = 0; k < got; k++) {
        DBRecord updated = found[(size_t)k];
        // The deletion needs the record exactly as stored, hence the separate altered copy. If it
        // fails, nothing is added and the record keeps its old share.
        if (DeleteFromDB(&found[(size_t)k], 1) > 0 &&
            updated.SetField(PTDBFimagebytes, PTshareBytes(length, got, k)))
            AddToDB(updated);
    }
}

bool PThumbnailer::WriteSheet()
{
    char path[PThumbDirLen + 32];
    const long length = SheetPath(path, sizeof path, nextSheet) ? sheet.WriteImage(path) : 0;
    if (length <= 0) {
        // Reporting may change errno, so it is saved here and put back for the caller.
        const int err = errno;
        if (err)
            dmessagef(DMCdata, __FILE__, __LINE__, "Error writing contact image '%s': %s", path,
                      std::strerror(err));
        else
            dmessagef(DMCdata, __FILE__, __LINE__, "Error writing contact image '%s'", path);
        errno = err;
        return false;
    }
    // At this point the file is in place but its records still carry the old shares, the state
    // SettleLastSheet repairs after a crash.
    if (PThumbHook)
        PThumbHook(PTHsheetRenamed, path);
    SettleShares(nextSheet, sheet.GetNThumbs(), length);
    // A sheet written before (closing, then more thumbnails) is counted once.
    curSize += Kbytes(length) - writtenKB;
    writtenKB = Kbytes(length);
    writtenCells = sheet.GetNThumbs();
    return true;
}

// The order matters: minutes go in before the purge ranks sheets by them, and the sheet's file is
// written before the database is synced. A crash in between leaves a file without records, which
// the next opening removes.
bool PThumbnailer::SyncCache()
{
    if (!IsOpen() || readOnly)
        return true;
    FlushLastUse();
    // writtenCells is the cell count at the last write, so a sheet that gained nothing since is
    // not written again.
    if (!sheet.IsEmpty() && sheet.GetNThumbs() != writtenCells && !WriteSheet())
        return false;
    PurgeCache();
    if (!db.Sync())
        return false;
    // Room again: new thumbnails are kept again.
    unkept = false;
    return true;
}

// ------------------------------------------------------------ purging

namespace {

struct SheetUse {
    int sheet;
    int lastUse;
    int64_t bytes;
};

struct PurgeScan {
    int bound;  // the sheet being filled and later ones are left alone
    std::unordered_map<int, size_t> index;
    std::vector<SheetUse> sheets;
};

int accumBlock(DBRecordList* list, void* data)
{
    PurgeScan* scan = static_cast<PurgeScan*>(data);
    for (int r = 0; r < list->GetSize(); r++) {
        const DBRecord& rec = (*list)[r];
        const int64_t id = rec[PTDBFimageid].GetInt(0);
        if (id < 1 || id >= scan->bound)
            continue;
        // emplace leaves an existing entry alone, so at.first gives the sheet's position either
        // way. Positions are kept, not pointers, because the vector moves as it grows.
        auto at = scan->index.emplace((int)id, scan->sheets.size());
        if (at.second)
            scan->sheets.push_back({(int)id, INT32_MIN, 0});
        SheetUse& s = scan->sheets[at.first->second];
        s.bytes += std::max((int64_t)rec[PTDBFimagebytes].GetInt(0), (int64_t)0);
        // A sheet is as recent as its most recently used thumbnail, since it can only be removed
        // whole.
        s.lastUse = std::max(s.lastUse, (int)rec[PTDBFlastuse].GetInt(0));
    }
    return 0;
}

// Older last use first; at equal last use, the larger sheet first.
bool purgeOrder(const SheetUse& a, const SheetUse& b)
{
    if (a.lastUse != b.lastUse)
        return a.lastUse < b.lastUse;
    if (a.bytes != b.bytes)
        return a.bytes > b.bytes;
    return a.sheet < b.sheet;
}

struct DoomScan {
    const std::vector<int>* sheets;  // sorted
    DBRecordList doomed;
};

int gatherBlock(DBRecordList* list, void* data)
{
    DoomScan* scan = static_cast<DoomScan*>(data);
    for (int r = 0; r < list->GetSize(); r++) {
        const DBRecord& rec = (*list)[r];
        const int64_t id = rec[PTDBFimageid].GetInt(0);
        if (std::binary_search(scan->sheets->begin(), scan->sheets->end(), (int)id))
            scan->doomed.NewRecord() = rec;
    }
    return 0;
}

} // namespace

// Removes the chosen sheets' files, the last chosen first; false when one
// could not be removed (those removed before it keep their records, which
// go when next requested).
bool PThumbnailer::RemoveSheets(const int* ids, const long* kbytes, int n)
{
    for (int i = n; i-- > 0;) {
        char path[PThumbDirLen + 32];
        SheetPath(path, sizeof path, ids[i]);
        const int err = unlink(path) == 0 ? 0 : errno;
        if (err != 0 && err != ENOENT) {
            dmessagef(DMCresource, __FILE__, __LINE__, "Unlink '%s' failed", path);
            return false;
        }
        // A file already gone counts as removed, so its records are still dropped and a purge that
        // stopped halfway can be finished later.
        if (err == ENOENT)
            dmessagef(DMCwarning, __FILE__, __LINE__, "Sheet '%s' missing", path);
        curSize -= kbytes[i];
        DestroyLists(ids[i]);
    }
    return true;
}

// After the last record went, numbering starts again at 1, and no copy of
// an old sheet may answer for a new one of the same number.
void PThumbnailer::Restart()
{
    curSize = 0;
    sheet.ClearImage();
    nextSheet = 1;
    writtenKB = 0;
    writtenCells = 0;
    DestroyLists(0);
}

long PThumbnailer::PurgeCache()
{
    if (!IsOpen() || readOnly || sizeLimit < 0 || curSize <= sizeLimit)
        return 0;
    FlushLastUse();
    PurgeScan scan;
    scan.bound = nextSheet;
    db.ForEachBlock(accumBlock, &scan, nullptr);
    std::sort(scan.sheets.begin(), scan.sheets.end(), purgeOrder);
    // Frees more than the excess so that the next few thumbnails do not purge again. At 100000
    // Kbytes with a limit of 99000, e is 1000 and m is 4024, so 4024 are freed. With limit 0 the
    // target is 104024, above the whole size, so that every sheet before the one being filled
    // goes.
    const long m = curSize * 3 / 100 + 1024, e = curSize - sizeLimit;
    const long target = sizeLimit == 0 ? e + m : std::max(e, m);
    long chosenKB = 0;
    std::vector<int> ids;
    std::vector<long> kbytes;
    for (size_t i = 0; chosenKB < target && i < scan.sheets.size(); i++) {
        ids.push_back(scan.sheets[i].sheet);
        kbytes.push_back(Kbytes(scan.sheets[i].bytes));
        chosenKB += kbytes.back();
    }
    if (!RemoveSheets(ids.data(), kbytes.data(), (int)ids.size()))
        return 0;
    DropDoomed(ids.data(), (int)ids.size());
    // DropDoomed has refreshed nthumbs. Zero means that the sheet being filled has no records
    // either, so Restart may clear it.
    if (nthumbs <= 0)
        Restart();
    else if (curSize < 0)
        curSize = 0;
    dmessagef(DMCinfo, __FILE__, __LINE__, "%s %ld Kbytes from thumbnail cache",
              curSize == 0 ? "Emptied" : "Purged", chosenKB);
    return chosenKB;
}

void PThumbnailer::DropDoomed(const int* sheets, int n)
{
    std::vector<int> sorted(sheets, sheets + n);
    std::sort(sorted.begin(), sorted.end());
    DoomScan scan;
    scan.sheets = &sorted;
    scan.doomed.Init(&header, 0);
    db.ForEachBlock(gatherBlock, &scan, nullptr);
    DeleteFromDB(scan.doomed.GetArray(), scan.doomed.GetSize());
    // Read back from the database and not subtracted, so a deletion that took fewer records still
    // leaves the right count.
    nthumbs = db.TotalRecords();
}

// ------------------------------------------------------------ one thumbnail

void PThumbnailer::DeleteThumbnail(const DBRecord& rec)
{
    if (readOnly)
        return;
    FlushLastUse();
    DBRecord found;
    if (!FindThumbnail(&found, rec))
        return;
    const int64_t id = found[PTDBFimageid].GetInt(0);
    if (id < 1 || id > nextSheet)
        return;
    const int sheetNo = (int)id;
    int64_t bytes = 0;
    nthumbs -= DropSheetRecords(sheetNo, &bytes);
    // This sheet was not yet written, so there is no file to unlink and curSize holds nothing for
    // it.
    if (sheetNo == nextSheet && writtenKB == 0) {
        sheet.ClearImage();
        return;
    }
    char path[PThumbDirLen + 32];
    SheetPath(path, sizeof path, sheetNo);
    if (sheetNo == nextSheet) {
        // Written once already (the cache was synced while it filled).
        sheet.ClearImage();
        // curSize was raised by writtenKB, so that amount is taken off again, whatever the
        // records' shares add up to.
        bytes = (int64_t)writtenKB << 10;
        writtenKB = 0;
        writtenCells = 0;
    }
    if (unlink(path) != 0) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot remove '%s'", path);
        // The file still takes up room, so curSize keeps counting it although its records are
        // gone.
        return;
    }
    curSize = std::max(curSize - Kbytes(bytes), 0L);
    DestroyLists(sheetNo);
}

// ------------------------------------------------------------ limit, statistics

void PThumbnailer::SetCacheSize(long kbytes)
{
    const long old = sizeLimit;
    sizeLimit = kbytes;
    // Only a tighter limit can call for a purge: from 8000 to 5000, or from negative (no limit) to
    // any limit. The sync then stores the deletions, which PurgeCache leaves to its callers.
    if (kbytes >= 0 && (old < 0 || kbytes < old) && IsOpen()) {
        PurgeCache();
        db.Sync();
    }
}

bool PThumbnailer::GetCacheStats(PThumbnailerStats* stats) const
{
    if (!IsOpen() || !stats)
        return false;
    stats->thumbnailer = this;
    stats->sizeLimit = sizeLimit;
    stats->curSize = curSize;
    stats->nthumbs = nthumbs;
    return true;
}
