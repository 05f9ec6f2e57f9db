// The persistent thumbnail cache: one small picture of every image shown,
// kept across runs in a folder of contact sheets and a record database.
//
// Layout of the cache folder:
// 1. "tncache.qvc", a record database (catalog file format) with the six
//    fields of PTDBFInfo, one record per thumbnail, found by the image
//    file's identity (NBytes, HashVal), never by its path.
// 2. Contact sheets "C%09d.jpg" numbered from 1: 960 by 640 JPEG at
//    quality 75, 3 by 2 cells of 320, cell k at column k % 3, row k / 3,
//    a thumbnail at its cell's top left corner, grey 127 elsewhere.
// 3. A sheet is written as "C%09d.jpg.part" and renamed when complete, so
//    a sheet file is whole or absent.
//
// Invariants:
// 1. The sheet being filled has the next sheet number; its records are in
//    the database before its file exists, and it serves them from memory.
// 2. ImageBytes of one sheet's records add up to the sheet file's length
//    (the first record found takes the remainder); the current size is the
//    sum over database blocks of Kbytes(sum of ImageBytes).
// 3. A sheet and its records go together: a sheet found missing or
//    undecodable loses its records and its file; a purged or deleted
//    sheet loses its read-back copies in memory too.
// 4. The database is synced only after the sheets its records name were
//    written; at open, a sheet file with the next number (written before
//    a crash, its records never synced) is removed.
// 5. LastUse of a record outside the sheet being filled may lag its last
//    delivery until FlushLastUse; nothing reads LastUse before a flush,
//    and a crash loses only those minutes.
#ifndef BV_PTHUMB_H
#define BV_PTHUMB_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbaccess.h"
#include "dbheader.h"
#include "imgreader.h"
#include "pthumb_index.h"

enum {
    PThumbNCols = 3,
    PThumbNRows = 2,
    PThumbCell = 320,       // cell width and height
    PBigThumbWidth = 320,   // largest thumbnail a caller asks for
    PThumbIconWidth = 80,   // the generic icon is square
    PThumbQuality = 75,
    PThumbDirLen = 512,     // cache folder with its terminator
    PThumbMaxImageID = 999999999,
    PThumbMaxSwapped = 50   // swapped lists passed before a chain is pruned
};

extern const char QuorvexThumbnailDBFile[];   // "tncache.qvc"
extern const char QuorvexThumbnailerName[];   // "Quorvex Thumbnailer"

// Fields of a thumbnail record.
enum PTDBFieldID {
    PTDBFnbytes = 0,
    PTDBFhashval,
    PTDBFimageid,
    PTDBFimagebytes,
    PTDBFrectangle,  // x0, y0, x1, y1 in the full-size sheet
    PTDBFlastuse,    // minutes since 1970, low 31 bits
    PTDBnfields
};

class PTDBFieldInfo : public DBFieldInfo {
public:
    PTDBFieldInfo();
};
extern PTDBFieldInfo PTDBFInfo;

class PTDBHeader : public DBHeader {
public:
    PTDBHeader() {}
    ~PTDBHeader() override;
    // Our Software value, the same six field names, and the engine's checks.
    bool CheckValues() const override;
    void SetDefaults() override;
};

// Answers of thumbnail requests.
enum PTStatus {
    PTSreaderError = 0, // the reader failed with an error
    PTSdone = 1,        // found or made
    PTSnone = 2,        // nothing, without error (no cache, nothing rendered)
    PTSnoFile = 3       // the image file did not open
};

// The next whole kilobyte of a byte count; a negative count is 0.
long Kbytes(int64_t bytes);
// 0 <= x0 < x1 <= w and 0 <= y0 < y1 <= h.
bool PTcheckRect(const int rect[4], int w, int h);
// ImageBytes of the k-th of n records of a sheet of length bytes.
int PTshareBytes(int64_t length, int n, int k);
// The sheet's path into buf (size bytes); false (buf empty) when it does
// not fit or the number is out of range.
bool PcontactName(char* buf, size_t size, const char* folder, int sheet);
// Draws the 80 by 80 icon tinted by status (PTStatus) into im, which must
// be 8-bit RGB; a smaller im gets it scaled down. False when not drawn.
bool PgenericThumbnail(_ImgStruct* im, const DBRecord& rec, int status);
// The 80 by 80 grey levels of the icon.
const uchar* PThumbIconData();

// Reads of new pictures served from the decoding ahead, in this process
// so far.
uint64_t PThumbReadsAhead();

// The current time in seconds; tests replace it.
extern long (*PThumbClock)();
// Minutes since 1970 by PThumbClock, low 31 bits.
int PThumbMinute();

// Points at which PThumbHook (null normally) is called while a sheet is
// written: its temporary file complete but not yet renamed, and renamed
// but not yet in the synced database. Tests stop a child process there.
enum { PTHsheetWritten = 1, PTHsheetRenamed = 2 };
extern void (*PThumbHook)(int point, const char* path);

// Opens the database file's stream in that mode; errno says why not.
// Tests replace it to refuse writing, which root is never refused.
extern bool (*PThumbOpenStream)(std::fstream* stream, const char* path,
                                std::ios::openmode mode);

// The sheet being filled.
class PThumbImage {
public:
    PThumbImage();
    ~PThumbImage();
    PThumbImage(const PThumbImage&) = delete;
    PThumbImage& operator=(const PThumbImage&) = delete;

    // 3 by 2 cells of 320, all grey 127, none used; false without memory.
    bool ClearImage();
    // Renders the reader's picture into the next cell and a copy into im;
    // rect gets the placed rectangle. 1 done, 0 failure (full sheet, reader
    // error, copy failed), 2 nothing rendered without a reader error.
    int AddThumb(_ImgStruct* im, int rect[4], _ImgReader* reader);
    // A rectangle of the sheet resized into im; false outside the sheet.
    bool GetThumb(_ImgStruct* im, const int rect[4]);
    // Writes the sheet as JPEG (temporary name, then renamed): the file's
    // length, 0 for an empty sheet or a failed write.
    long WriteImage(const char* path);
    // im becomes a view of the rectangle, sharing the sheet's pixels.
    bool SetThumbnail(_ImgStruct* im, const int rect[4]);
    bool IsFull() const { return used >= ncols * nrows && ncols > 0; }
    bool IsEmpty() const { return used == 0; }
    int GetNThumbs() const { return used; }
    int Width() const { return ncols * cellw; }
    int Height() const { return nrows * cellh; }
    const _ImgColorSpace& WorkingSpace() const { return wcs; }

private:
    void AdoptPrimaries(const _ImgReader* reader);

    _ImgColorSpace wcs;
    int ncols = 1, nrows = 1;
    int cellw = 0, cellh = 0;
    _ImgStruct pix = {0, 0, nullptr, 0, nullptr, nullptr};
    int used = 0;
};

// What became of a request to a read-back sheet.
enum PTListResult {
    PTLok = 1,
    PTLlost = 0,     // missing, undecodable, wrong size, rectangle outside
    PTLbusy = -1     // no memory now: the sheet stays
};

// A sheet read back at 1/denominator, its pixels under the cache budget.
// A list owns the lists behind it.
class PThumbList : public CacheObject {
public:
    PThumbList(int sheet, const char* folder, int denom);
    PThumbList(int sheet, PThumbList* behind);
    ~PThumbList() override;

    const char* ClassName() const override { return "PThumbList"; }
    bool RestoreMemory() override;
    void FreeMemory() override;

    PTListResult GetThumb(_ImgStruct* im, const int rect[4]);
    int GetID() const { return id; }
    int GetDenom() const { return denom; }
    bool Swapped() const { return !IsResident(); }
    PThumbList* next = nullptr;
    // count (the chain's swapped lists) goes up and down as this list is
    // swapped in and out and goes, so that nobody walks a chain to count.
    void CountSwappedIn(int* count);

    // Bytes of a sheet of our shape read at 1/denom.
    static unsigned long SheetBytes(int denom);
    // Reads the sheet at 1/denom into block (SheetBytes) without the cache,
    // messages or anything shared but read-only data, so any thread may
    // while no other uses this list. False unless the file is a clean
    // sRGB sheet of our shape.
    bool ReadInto(uchar* block) const;
    // block (SheetBytes, not yet filled) becomes this swapped list's
    // memory: resident, so counted by the cache and never pruned.
    void Reserve(uchar* block);
    // The reserved block, filled by ReadInto, taken as a restore taking
    // seconds would have made it; or, not kept, given back.
    void SettleReserved(bool kept, double seconds);

private:
    bool Decode(_ImgReader* ir);
    // The block becomes the memory (null: none), counted.
    void SetBlock(void* block);

    int* swappedCount = nullptr;
    int id;
    const char* folder; // the thumbnailer's, not a copy
    int denom;
    int width = 0, height = 0;  // full sheet as the file says
    bool lost = false;          // last restore found the sheet unusable
    _ImgStruct pix = {0, 0, nullptr, 0, nullptr, nullptr};
};

class PThumbnailer;
struct PThumbAhead; // pictures decoded ahead (pthumb_ahead.cpp)

struct PThumbnailerStats {
    const PThumbnailer* thumbnailer;
    long sizeLimit;   // kilobytes, negative = none
    long curSize;     // kilobytes
    long nthumbs;
};

class PThumbnailer {
public:
    explicit PThumbnailer(const char* folder = nullptr);
    ~PThumbnailer();
    PThumbnailer(const PThumbnailer&) = delete;
    PThumbnailer& operator=(const PThumbnailer&) = delete;

    // ---- requests: answers are PTStatus values
    // Cached, else made and added, else the generic icon.
    int GetThumbnail(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader = nullptr);
    // 1 with the cached thumbnail; else 0 with the reader's embedded
    // preview or the icon. Never adds to the cache.
    int QuickThumb(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader = nullptr);
    bool LoadThumbnail(_ImgStruct* im, const DBRecord& rec);
    // 1 made and added, 0 failure, 2 nothing rendered.
    int NewThumbnail(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader);
    // True when the database holds a thumbnail of rec's file (into found).
    bool FindThumbnail(DBRecord* found, const DBRecord& rec);
    // Deliveries note their minute in memory; this writes those minutes
    // to the database (syncs, purges, deletions and closing call it
    // first). False when a record could not be rewritten.
    bool FlushLastUse();
    // Deliveries whose minute is still to be written.
    size_t PendingLastUse() const { return touched.size(); }
    // Cuts the record's crop out (when cutting is on) to fit side by side
    // (0: the thumbnail's own longer side), then turns it to the record's
    // orientation (when fixing is on).
    void FixThumb(_ImgStruct* im, const DBRecord& rec, int side = 0) const;
    // Scale index 0 to 3 (1/1 to 1/8) to read a sheet for im.
    static int DenomShift(const _ImgStruct* im, int cell = 0);

    // ---- maintenance
    // True when that folder is now open; false when the cache is closed.
    // A folder that cannot be written is opened to read what it holds;
    // one that cannot be opened at all leaves the cache closed. In both,
    // new thumbnails are made in memory only, and that is said once.
    bool SetCacheDirectory(const char* folder);
    // Writes the sheet being filled (unless written as it is), purges,
    // syncs; false on a failure. With nothing new since the last sync it
    // writes nothing.
    bool SyncCache();
    // Called (when set) as a thumbnail is added or a delivery's minute
    // waits to be written: what the next SyncCache would write grew.
    void SetChangeHook(std::function<void()> hook) { changeHook = std::move(hook); }
    // Kilobytes freed (0 when nothing was due or on failure).
    long PurgeCache();
    void DeleteThumbnail(const DBRecord& rec);
    // Kilobytes, negative = no limit; a stricter limit purges at once.
    void SetCacheSize(long kbytes);
    // False (nothing filled) when no folder is open.
    bool GetCacheStats(PThumbnailerStats* stats) const;

    bool IsOpen() const { return folder[0] != '\0'; }
    // New thumbnails go into the cache (false: made in memory only).
    bool KeepsNew() const { return IsOpen() && !readOnly && !unkept; }
    const char* GetFolder() const { return folder; }
    int NextSheet() const { return nextSheet; }
    void SetCropCutting(bool on) { cutCrop = on; }
    void SetOrientFixing(bool on) { fixOrient = on; }

    // What FindThumbnail answers, by a search of every record: what the
    // index must always agree with.
    bool SearchThumbnail(DBRecord* found, const DBRecord& rec);

    // Decodes at once, on the machine's cores, the sheets that quick
    // requests of request's size for these records (in this order) would
    // read, as far as the cache's budget allows, so that the requests find
    // them in memory and deliver what they would have one by one. The
    // number of sheets decoded.
    // Also starts decoding, on the machine's cores, the JPEG pictures of
    // these records that have no thumbnail yet, so that making theirs
    // (GetThumbnail, in any order) reads them from memory and delivers
    // what it would have without.
    int PrefetchSheets(const DBRecord* const* records, size_t n, const _ImgStruct& request);

private:
    friend class PThumbPrefetch;

    void StartAhead(const DBRecord* const* records, size_t n);
    // Stops and joins the decoding ahead, dropping what it decoded.
    void StopAhead();
    void ReapAhead(bool wait);
    // NewThumbnail, its read served from the decoding ahead where it can.
    int NewThumbnailAhead(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader);

    void CloseFolder();
    bool OpenDatabase(const char* path);
    bool OpenReadOnly(const char* path);
    // New thumbnails are no longer kept, for the reason given (said once).
    void StopKeeping(const char* fmt, const char* path, int err);
    // A thumbnail rendered as the cache would, without keeping it.
    int MakeUnkept(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader);
    bool CountCache(const char* dbpath);
    void RemoveUnsyncedSheet();
    void SettleLastSheet(const char* dbpath);
    bool SheetPath(char* buf, size_t size, int sheet) const;
    bool WriteSheet();
    void SettleShares(int sheet, int n, long length);
    int FindSheetRecords(DBRecord* out, int n, int sheet);
    int DropSheetRecords(int sheet, int64_t* bytes);
    void DropLost(int sheet);
    void TouchRecord(const DBRecord& found, int sheet);
    bool FindIdentity(DBRecord* found, const DBRecord& sel);
    bool AddUndeleted(const DBRecordList& renewed);
    // The cached thumbnail as stored, read for im's size; false without one.
    bool ReadCached(_ImgStruct* im, const DBRecord& rec);
    PTListResult ReadFromLists(_ImgStruct* im, int sheet, const int rect[4]);
    PThumbList* ListFor(int shift, int sheet);
    void PruneSwapped(int shift, int passed);
    void DestroyLists(int sheet);   // 0: every list
    bool NextCell();
    bool AddRecord(const DBRecord& rec, const int rect[4]);
    bool RemoveSheets(const int* ids, const long* kbytes, int n);
    void Restart();
    void DropDoomed(const int* sheets, int n);

    char folder[PThumbDirLen];
    long sizeLimit = -1;
    std::fstream stream;
    PTDBHeader header;
    DBAccess db;
    long curSize = 0;
    long nthumbs = 0;
    int nextSheet = 1;
    long writtenKB = 0;  // the sheet being filled, as last written
    int writtenCells = 0; // its cells in that file
    std::function<void()> changeHook;
    void NoteChange()
    {
        if (changeHook)
            changeHook();
    }
    PThumbList* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    int swappedLists[4] = {0, 0, 0, 0};  // in each chain
    // Each chain's lists by sheet number, so that a request finds its
    // list without walking a chain of thousands.
    std::unordered_map<int, PThumbList*> listIndex[4];
    PThumbImage sheet;
    PThumbImage loose;      // cells of thumbnails not kept
    bool readOnly = false;  // the database is open for reading only
    bool unkept = false;    // a folder was asked for, but nothing is kept
    bool cutCrop = true;
    bool fixOrient = false;
    // Last use minutes not yet written, by identity (NBytes, HashVal),
    // with the order of the deliveries: a flush rewrites the records in
    // that order, as writing each at once would have.
    struct Touch {
        int minute;
        uint64_t order;
    };
    std::unordered_map<uint64_t, Touch> touched;
    uint64_t touches = 0;
    // The file each thumbnail was made from or delivered for in this run,
    // by place (folder and name): its identity and modification time. A
    // file changed in place with its length and sampled hash kept has a
    // new time only, and its thumbnail is made again.
    struct MadeFrom {
        uint64_t identity;
        int modTime;
    };
    std::unordered_map<std::string, MadeFrom> madeFrom;
    bool MadeFromOtherTime(const DBRecord& rec);
    void NoteMadeFrom(const DBRecord& rec);

    // Every change to the records goes through these, which tell the index.
    bool AddToDB(const DBRecord& rec);
    int AddListToDB(const DBRecordList& list);
    int DeleteFromDB(const DBRecord* recs, int n);
    int SearchIdentity(DBRecord* found, const DBRecord& sel, int n);
    PThumbIndex index;
    PThumbAhead* ahead = nullptr;
    std::vector<PThumbAhead*> retired; // stopped, workers maybe still on a picture
};

#endif
