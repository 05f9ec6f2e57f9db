// The thumbnail database's table and header, and thumbnail requests:
// looking up, delivering, making and fixing thumbnails.
#include "pthumb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "dbsearch.h"
#include "dmessage.h"
#include "picache.h"
#include "pimagecache.h"
#include "quorvex.h"

// Keeps small pictures of image files on numbered contact sheets, with one table record per
// thumbnail, identified by the file's byte count and hash. A request first tries the cache: the
// identity is looked up through an in-memory index or a database search, and the record's sheet
// number and rectangle say which cell to read. On a miss the file is opened, its thumbnail is
// placed on the sheet being filled, and a record is added under that sheet's number. Additions and
// deletions made here go through small wrappers that also tell the index, so the two stay in step.
// Crop and orientation are applied to the delivered copy after the cell is read or made.
const char QuorvexThumbnailDBFile[] = "tncache.qvc";
const char QuorvexThumbnailerName[] = "Quorvex Thumbnailer";

static long systemClock()
{
    return (long)std::time(nullptr);
}

// Called through a pointer on each reading, so another clock can be put in its place at run time.
long (*PThumbClock)() = systemClock;
void (*PThumbHook)(int point, const char* path) = nullptr;

int PThumbMinute()
{
    // Whole minutes, masked to 31 bits so that the value fits an int and is not negative:
    // 1700000000 seconds give 28333333.
    return (int)((PThumbClock() / 60) & 0x7fffffff);
}

// ------------------------------------------------------------ table and header

namespace {

struct FieldDef {
    int id;
    const char* name;
    DBDataType type;
    const char* description;
    int flags;
};

// The order of the rows matters: PTDBFieldInfo expects each field to be given the id written in
// its row, and CheckValues compares names by position. The two hash key fields are the ones
// identityRecord fills in.
const FieldDef kFields[PTDBnfields] = {
    {PTDBFnbytes, "NBytes", DBDTint, "Original image size (bytes)", DBF_HASHKEY | DBF_REQUIRED},
    {PTDBFhashval, "HashVal", DBDTint, "Original hash value", DBF_HASHKEY | DBF_REQUIRED},
    {PTDBFimageid, "ImageID", DBDTint, "Contact image ID", DBF_REQUIRED},
    {PTDBFimagebytes, "ImageBytes", DBDTint, "Contact image subsize (bytes)", DBF_REQUIRED},
    {PTDBFrectangle, "Rectangle", DBDTint, "Contact image subregion", DBF_REQUIRED | DBF_ARRAY},
    {PTDBFlastuse, "LastUse", DBDTint, "Time at last usage", DBF_REQUIRED},
};

} // namespace

PTDBFieldInfo::PTDBFieldInfo()
{
    // Field hands out an id for each field as it is added. One that differs from the row's id
    // would make the PTDBF constants address the wrong column, so it is reported at once.
    for (const FieldDef& f : kFields)
        if (Field(f.name, f.type, f.description, f.flags, DBformatInteger) != f.id)
            dmessage(DMCassert, "Enumeration error in PTDBFieldInfo", __FILE__, __LINE__);
}

PTDBFieldInfo PTDBFInfo;

PTDBHeader::~PTDBHeader()
{
    Sync();
}

// Accepts a header only if its software name, field count and field names, in order, are those of
// this table; the general checks of DBHeader come last. A missing name counts as a mismatch.
bool PTDBHeader::CheckValues() const
{
    if (std::strcmp(software, QuorvexThumbnailerName) != 0 || GetNFields() != PTDBnfields)
        return false;
    for (int i = 0; i < PTDBnfields; i++) {
        const char* name = GetName(i);
        if (!name || std::strcmp(name, kFields[i].name) != 0)
            return false;
    }
    return DBHeader::CheckValues();
}

void PTDBHeader::SetDefaults()
{
    DBHeader::SetDefaults();
    SetSoftware(QuorvexThumbnailerName);
    // Assigns only the field table part of the header, so the software name set just above stays.
    static_cast<DBFieldInfo&>(*this) = PTDBFInfo;
}

// ------------------------------------------------------------ looking up

// The search record of rec's file on the database's table; false when rec
// lacks its identity.
static bool identityRecord(DBRecord* sel, const DBFieldInfo* table, const DBRecord& rec)
{
    const DBField& nbytes = PDBgetField(rec, PDBFnbytes);
    const DBField& hash = PDBgetField(rec, PDBFhashval);
    if (nbytes.GetNV() < 1 || hash.GetNV() < 1)
        return false;
    // The record is laid out on the thumbnail table, whose field ids differ from those of the
    // picture record it is filled from. Both values are narrowed to int here, for storing as well
    // as for searching, so the two agree even when a value does not fit.
    sel->Init(table, false);
    return sel->SetField(PTDBFnbytes, (int)nbytes.GetInt(0)) &&
           sel->SetField(PTDBFhashval, (int)hash.GetInt(0));
}

bool PThumbnailer::FindThumbnail(DBRecord* found, const DBRecord& rec)
{
    // Reset before the early returns, so that a failed lookup does not leave the caller with an
    // earlier record.
    if (found)
        found->Init();
    if (nthumbs <= 0 || !IsOpen())
        return false;
    DBRecord sel;
    return identityRecord(&sel, &header, rec) && FindIdentity(found, sel);
}

// The same lookup as FindThumbnail, but it asks the database directly and neither consults nor
// teaches the index.
bool PThumbnailer::SearchThumbnail(DBRecord* found, const DBRecord& rec)
{
    if (found)
        found->Init();
    if (nthumbs <= 0 || !IsOpen())
        return false;
    DBRecord sel;
    return identityRecord(&sel, &header, rec) && SearchIdentity(found, sel, 1) == 1;
}

// Asks the index first and the database only if the index cannot tell. A record that yields no key
// bypasses the index altogether, and the index is built at the first lookup that needs it.
bool PThumbnailer::FindIdentity(DBRecord* found, const DBRecord& sel)
{
    uint64_t key = 0;
    if (!PThumbRecordKey(sel, &key))
        return SearchIdentity(found, sel, 1) == 1;
    if (!index.Built())
        index.Build(&db);
    // Any answer but PTIsearch is final: PTIknown means the record was found, anything else that
    // there is none.
    const PThumbIndex::Answer answer = index.Find(key, found, &header);
    if (answer != PThumbIndex::PTIsearch)
        return answer == PThumbIndex::PTIknown;
    // Two, to learn whether the first is the only one.
    DBRecord hits[2];
    const int n = SearchIdentity(hits, sel, index.Usable() ? 2 : 1);
    // The result goes back to the index, even when nothing was found.
    index.Searched(key, hits, n);
    if (n > 0 && found)
        *found = hits[0];
    return n > 0;
}

// The first n records of sel's identity in the database's order.
int PThumbnailer::SearchIdentity(DBRecord* found, const DBRecord& sel, int n)
{
    DBSearch search(&db);
    if (!search.AddSelector(sel)) {
        dmessage(DMCassert, "AddSelector failed", __FILE__, __LINE__);
        return 0;
    }
    DBRecord hits[2];
    // At most two records are fetched however large n is, since hits holds no more. The caller's
    // array needs room for the smaller of n and 2; with a null found only the count is returned.
    const int got = search.FindRecords(hits, std::min(n, 2));
    for (int i = 0; i < got && found; i++)
        found[i] = hits[i];
    return got;
}

int PThumbnailer::FindSheetRecords(DBRecord* out, int n, int sheetNo)
{
    // Only the image id is set, so the selector matches records by their sheet and not by the file
    // they were made from.
    DBRecord sel(&header);
    sel.SetField(PTDBFimageid, sheetNo);
    DBSearch search(&db);
    if (!search.AddSelector(sel)) {
        dmessage(DMCassert, "AddSelector failed", __FILE__, __LINE__);
        return 0;
    }
    return search.FindRecords(out, n);
}

// The largest halving count, up to 3, at which a cell still covers the longer side of im. With a
// cell of 320 and a side of 100, 40 and 80 are too small and 160 is enough, so the result is 1. A
// null im counts as side 0 and gives 3.
int PThumbnailer::DenomShift(const _ImgStruct* im, int cell)
{
    if (cell <= 0)
        cell = PThumbCell;
    const int side = im ? std::max(im->xres, im->yres) : 0;
    for (int n = 3; n >= 1; n--)
        if ((cell >> n) >= side)
            return n;
    return 0;
}

// ------------------------------------------------------------ delivering

// The record's crop in the pixels of a w by h thumbnail; false without one
// that leaves some of it.
static bool thumbCrop(_ImgRect* r, const DBRecord& rec, int w, int h)
{
    const DBField& crop = PDBgetField(rec, PDBFcrop);
    const int64_t xs = PDBgetField(rec, PDBFxsize).GetInt(0);
    const int64_t ys = PDBgetField(rec, PDBFysize).GetInt(0);
    if (crop.GetNV() != 4 || xs <= 0 || ys <= 0 || w <= 0 || h <= 0)
        return false;
    // An _ImgRect runs left, right, top, bottom, while the crop field runs left, top, right,
    // bottom, hence the index order 0, 2, 1, 3 below. Each value is scaled from the picture's size
    // to the thumbnail's: a left edge of 1000 in a picture 4000 wide falls at 50 in a thumbnail
    // 200 wide.
    const _ImgRect all = {0, w, 0, h};
    *r = {(int)(crop.GetInt(0) * w / xs), (int)(crop.GetInt(2) * w / xs),
          (int)(crop.GetInt(1) * h / ys), (int)(crop.GetInt(3) * h / ys)};
    return PclipRect(r, &all) != 0;
}

// How much larger than the cell a thumbnail must be read for its crop to
// fill the cell: the whole over the cropped part, along the narrower way.
static double cropEnlargement(const DBRecord& rec)
{
    _ImgRect r;
    const int64_t xs = PDBgetField(rec, PDBFxsize).GetInt(0);
    const int64_t ys = PDBgetField(rec, PDBFysize).GetInt(0);
    // Passing the picture's own size makes the scale 1, so r is the crop in original pixels,
    // clipped to the picture. The sizes are compared with INT_MAX first because they are narrowed
    // to int.
    if (xs > INT_MAX || ys > INT_MAX || !thumbCrop(&r, rec, (int)xs, (int)ys))
        return 1;
    // For a 4000 by 3000 picture cropped to 1000 by 1500 the ratios are 4 and 2, and the result is
    // 4.
    return std::max((double)xs / (r.xright - r.xleft), (double)ys / (r.ybottom - r.ytop));
}

namespace {

// Folder and name of the record's file; false when it has none.
bool placeOf(const DBRecord& rec, std::string* place)
{
    const DBField& file = PDBgetField(rec, PDBFfile);
    const DBField& folder = PDBgetField(rec, PDBFlocation);
    if (file.GetNV() < 1 || folder.GetNV() < 1)
        return false;
    *place = std::string(folder.GetString(0)) + '/' + file.GetString(0);
    return true;
}

// Identity and modification time of the record's file; false without them.
bool stampOf(const DBRecord& rec, uint64_t* identity, int* modTime)
{
    const DBField& nbytes = PDBgetField(rec, PDBFnbytes);
    const DBField& hash = PDBgetField(rec, PDBFhashval);
    const DBField& time = PDBgetField(rec, PDBFmodtime);
    // The identity packs the byte count into the upper 32 bits and the hash into the lower. The
    // casts to uint32_t keep a negative hash from spreading its sign: count 1 and hash -1 give
    // 0x00000001FFFFFFFF.
    if (nbytes.GetNV() < 1 || hash.GetNV() < 1 || time.GetNV() < 1)
        return false;
    *identity = (uint64_t)(uint32_t)nbytes.GetInt(0) << 32 | (uint32_t)hash.GetInt(0);
    *modTime = (int)time.GetInt(0);
    return true;
}

} // namespace

// True only if this path was noted before with the same identity and another modification time.
// With a changed identity the answer is false, as the lookup then uses a different key and does
// not reach the old record.
bool PThumbnailer::MadeFromOtherTime(const DBRecord& rec)
{
    std::string place;
    uint64_t identity;
    int modTime;
    if (madeFrom.empty() || !stampOf(rec, &identity, &modTime) || !placeOf(rec, &place))
        return false;
    const auto it = madeFrom.find(place);
    return it != madeFrom.end() && it->second.identity == identity &&
           it->second.modTime != modTime;
}

// Keeps one entry per path, replacing the last. Called after a successful load as well as after a
// successful making, so later requests have a time to compare with.
void PThumbnailer::NoteMadeFrom(const DBRecord& rec)
{
    std::string place;
    MadeFrom made;
    if (stampOf(rec, &made.identity, &made.modTime) && placeOf(rec, &place))
        madeFrom[place] = made;
}

// On entry the size in im is the box asked for. A thumbnail noted with another file time is
// deleted and reported as a miss, which makes GetThumbnail produce a new one.
bool PThumbnailer::LoadThumbnail(_ImgStruct* im, const DBRecord& rec)
{
    if (MadeFromOtherTime(rec)) {
        DeleteThumbnail(rec);
        return false;
    }
    const int askedW = im->xres, askedH = im->yres;
    const int side = std::max(askedW, askedH);
    // A crop is cut from a larger reading, so that it fills the cell sharp.
    const double larger = cutCrop && side > 0 ? side * cropEnlargement(rec) : side;
    // Capped at PThumbCell but never below the side asked for. A side of 100 with an enlargement
    // of 2.5 asks for 250 by 250, if the cell is that large.
    if (larger > side)
        im->xres = im->yres = std::max(side, (int)std::min<double>(PThumbCell, larger));
    if (!ReadCached(im, rec)) {
        // GetThumbnail and QuickThumb go on with the same im after a miss, so the enlarged size
        // must not remain in it.
        im->xres = askedW;
        im->yres = askedH;
        return false;
    }
    // Gets the side first asked for, not the enlarged one, so that the crop is brought back to the
    // size of the cell.
    FixThumb(im, rec, side);
    NoteMadeFrom(rec);
    return true;
}

bool PThumbnailer::ReadCached(_ImgStruct* im, const DBRecord& rec)
{
    DBRecord found;
    if (!IsOpen() || !FindThumbnail(&found, rec))
        return false;
    const DBField& idf = found[PTDBFimageid];
    const DBField& rf = found[PTDBFrectangle];
    // A record without a positive sheet number and four rectangle values cannot be followed to a
    // cell and counts as a miss.
    if (idf.GetNV() < 1 || idf.GetInt(0) <= 0 || rf.GetNV() != 4)
        return false;
    const int sheetNo = (int)idf.GetInt(0);
    int rect[4];
    for (int i = 0; i < 4; i++)
        rect[i] = (int)rf.GetInt(i);
    TouchRecord(found, sheetNo);
    // The sheet still being filled is read from memory; the lists serve the others.
    if (sheetNo == nextSheet)
        return sheet.GetThumb(im, rect);
    const PTListResult got = ReadFromLists(im, sheetNo, rect);
    // Only a lost sheet costs its records. Any other failure is just a miss for this request.
    if (got == PTLlost)
        DropLost(sheetNo);
    return got == PTLok;
}

// Finds or creates the list entry of a sheet at one reduction, 1 << shift. Each reduction has its
// own chain, and listIndex finds an entry without walking it; the two must be changed together.
PThumbList* PThumbnailer::ListFor(int shift, int sheetNo)
{
    const auto known = listIndex[shift].find(sheetNo);
    if (known != listIndex[shift].end())
        return known->second;
    // Read before the new entry is tied to the counter, so the new entry is not part of the number
    // compared with the limit.
    const int passed = swappedLists[shift];
    PThumbList* head = lists[shift] ? new PThumbList(sheetNo, lists[shift])
                                    : new PThumbList(sheetNo, folder, 1 << shift);
    head->CountSwappedIn(&swappedLists[shift]);
    lists[shift] = head;
    listIndex[shift][sheetNo] = head;
    if (passed > PThumbMaxSwapped)
        PruneSwapped(shift, passed);
    return head;
}

// Removes swapped entries that are not in use. The walk starts behind the head, which is the entry
// ListFor has just added and is about to return.
void PThumbnailer::PruneSwapped(int shift, int passed)
{
    PThumbList* prev = lists[shift];
    while (PThumbList* p = prev->next) {
        if (p->Swapped() && !p->InUse()) {
            prev->next = p->next;
            // Unlinked before deletion, so that the entry no longer refers to the rest of the
            // chain. Its index entry must go first too, as the id is read from it.
            p->next = nullptr;
            listIndex[shift].erase(p->GetID());
            delete p;
        } else {
            prev = p;
        }
    }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Cleared %d swapped contacts", passed);
}

PTListResult PThumbnailer::ReadFromLists(_ImgStruct* im, int sheetNo, const int rect[4])
{
    const int shift = DenomShift(im, PThumbCell);
    return ListFor(shift, sheetNo)->GetThumb(im, rect);
}

// A sheet that cannot serve its own rectangles is gone: its records, its
// file and its copies in memory go together, so nothing stays counted
// that nobody can find.
void PThumbnailer::DropLost(int sheetNo)
{
    // A read-only cache gives up only its copies in memory; records, counts and the sheet's file
    // stay as they are.
    if (readOnly) {
        DestroyLists(sheetNo);
        return;
    }
    // Comes before the deletion, since ReadCached has just touched one of the records about to go.
    FlushLastUse();
    dmessagef(DMCwarning, __FILE__, __LINE__, "Missing contact sheet (%d)", sheetNo);
    int64_t bytes = 0;
    nthumbs -= DropSheetRecords(sheetNo, &bytes);
    // Held at zero, so that recorded sizes adding up to more than the running total cannot make it
    // negative.
    curSize = std::max(curSize - Kbytes(bytes), 0L);
    char path[PThumbDirLen + 32];
    if (PcontactName(path, sizeof path, folder, sheetNo))
        unlink(path);
    DestroyLists(sheetNo);
}

int PThumbnailer::DropSheetRecords(int sheetNo, int64_t* bytes)
{
    DBRecord found[16];
    const int n = FindSheetRecords(found, 16, sheetNo);
    int deleted = 0;
    for (int i = 0; i < n; i++) {
        // Deleted one at a time, so that the count and the bytes cover only records that really
        // left the table. A negative size adds nothing.
        if (DeleteFromDB(&found[i], 1) <= 0)
            continue;
        deleted++;
        *bytes += std::max((int64_t)found[i][PTDBFimagebytes].GetInt(0), (int64_t)0);
    }
    return deleted;
}

// Removes a sheet's entries at all four reductions, or every entry when sheetNo is 0. Walking by
// the address of the link lets the head of a chain be removed in the same way as an inner entry.
void PThumbnailer::DestroyLists(int sheetNo)
{
    for (int shift = 0; shift < 4; shift++) {
        PThumbList** link = &lists[shift];
        while (PThumbList* p = *link) {
            if (sheetNo != 0 && p->GetID() != sheetNo) {
                link = &p->next;
                continue;
            }
            *link = p->next;
            p->next = nullptr;
            listIndex[shift].erase(p->GetID());
            delete p;
        }
    }
}

// ------------------------------------------------------------ making

bool PThumbnailer::NextCell()
{
    // Makes sure the current sheet has a free cell, moving on to a new sheet when it is full. The
    // full one must be synced before it is cleared, or its cells would be lost while their records
    // remain.
    if (!sheet.IsFull())
        return true;
    if (!SyncCache()) {
        // Saved around the message, which may change errno; NewThumbnail passes the value on to
        // StopKeeping.
        const int err = errno;
        dmessage(DMCdata, "Cannot sync thumbnail cache", __FILE__, __LINE__);
        errno = err;
        return false;
    }
    sheet.ClearImage();
    // New records take their sheet number from here, so it must advance together with the clearing
    // of the sheet.
    nextSheet++;
    writtenKB = 0;
    writtenCells = 0;
    return true;
}

// Ties rec's file to a rectangle on the current sheet. The steps are chained, so a field that
// cannot be set keeps the record out of the table. The byte size starts at 0, and such a record
// adds nothing to what DropSheetRecords reports.
bool PThumbnailer::AddRecord(const DBRecord& rec, const int rect[4])
{
    DBRecord t;
    return identityRecord(&t, &header, rec) && t.SetField(PTDBFimageid, nextSheet) &&
           t.SetField(PTDBFimagebytes, 0) && t.SetField(PTDBFrectangle, rect, 4) &&
           t.SetField(PTDBFlastuse, PThumbMinute()) && AddToDB(t);
}

bool PThumbnailer::AddToDB(const DBRecord& rec)
{
    const bool added = db.AddRecord(rec);
    // Told of a failure too, with a count of 0, so that the index can take account of it.
    index.Added(&rec, 1, added ? 1 : 0);
    return added;
}

int PThumbnailer::AddListToDB(const DBRecordList& list)
{
    const int added = db.AddRecordList(list);
    // Gets the whole list along with the number actually added, which may differ.
    index.Added(list.GetArray(), list.GetSize(), added);
    return added;
}

int PThumbnailer::DeleteFromDB(const DBRecord* recs, int n)
{
    const int deleted = db.DeleteRecords(recs, n);
    index.Deleted(recs, n, deleted);
    return deleted;
}

int PThumbnailer::MakeUnkept(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader)
{
    // No record points into the loose sheet, so it can be wiped and used again when full.
    if (loose.IsFull() && !loose.ClearImage())
        return 0;
    int rect[4];
    // Taken before AddThumb is given im to fill, so that FixThumb still gets the size asked for.
    const int side = std::max(im->xres, im->yres);
    const int placed = loose.AddThumb(im, rect, reader);
    if (placed == 1)
        FixThumb(im, rec, side);
    return placed;
}

// Returns 1 when the thumbnail was made, otherwise 0 or the result of AddThumb, which GetThumbnail
// passes on to choose the generic picture.
int PThumbnailer::NewThumbnail(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader)
{
    if (unkept)
        return MakeUnkept(im, rec, reader);
    if (!IsOpen() || nextSheet > PThumbMaxImageID)
        return 0;
    if (!NextCell()) {
        // If the full sheet cannot be written, keeping stops, but this request is still served
        // from the loose sheet.
        StopKeeping("Cannot write thumbnail cache", folder, errno);
        return MakeUnkept(im, rec, reader);
    }
    int rect[4];
    const int side = std::max(im->xres, im->yres);
    const int placed = sheet.AddThumb(im, rect, reader);
    if (placed != 1)
        return placed;
    // Without a record no lookup can lead to the cell, so the thumbnail is not counted and the
    // making fails.
    if (!AddRecord(rec, rect)) {
        dmessage(DMCdata, "Error adding new thumbnail record", __FILE__, __LINE__);
        return 0;
    }
    nthumbs++;
    NoteChange();
    FixThumb(im, rec, side);
    return 1;
}

// ------------------------------------------------------------ requests

static _ImgReader* openReader(const DBRecord& rec, _ImgReader* given, bool* opened,
                              char* why = nullptr, size_t whylen = 0)
{
    *opened = false;
    // A reader supplied by the caller stays the caller's: opened remains false, and closeReader
    // then leaves it alone.
    if (given)
        return given;
    _ImgReader* ir = PopenImageDWhy(rec, true, why, whylen);
    *opened = ir != nullptr;
    return ir;
}

static void closeReader(_ImgReader* ir, bool opened)
{
    if (opened && ir->ri && ir->ri->close)
        ir->ri->close(ir);
}

// The file is opened and read quietly for a thumbnail, so a cell left
// with the icon would otherwise leave no trace of why.
static void tellNoThumbnail(const DBRecord& rec, const _ImgReader* ir, int made,
                            const char* refused = nullptr)
{
    const char* file = ir && ir->file[0] ? ir->file : PDBgetField(rec, PDBFfile).GetString(0);
    // The most specific reason wins: the refusal text if there is no reader, then the reader's
    // message, then its error code, then the result of the making. The code is checked against the
    // bounds of IREMsg before it is used as an index.
    const char* why = !ir && refused && refused[0] ? refused
                      : !ir               ? "the file cannot be opened"
                      : ir->errmsg[0]     ? ir->errmsg
                      : ir->errcode > 0 && ir->errcode < IREnerrors ? IREMsg[ir->errcode]
                      : made == PTSnone   ? "the reader gave no picture"
                                          : "the cache cannot take it";
    dmessagef(DMCwarning, __FILE__, __LINE__, "No thumbnail of '%s': %s", file ? file : "", why);
}

// Leaves a picture in im whatever happens: the cached or new thumbnail, or a generic one chosen by
// the returned status. A closed cache still makes thumbnails if they are to go unkept.
int PThumbnailer::GetThumbnail(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader)
{
    if (!IsOpen() && !unkept) {
        PgenericThumbnail(im, rec, PTSnone);
        return PTSnone;
    }
    if (LoadThumbnail(im, rec))
        return PTSdone;
    bool opened;
    char refused[IR_ERRLEN + 32];
    _ImgReader* ir = openReader(rec, reader, &opened, refused, sizeof refused);
    if (!ir) {
        tellNoThumbnail(rec, nullptr, PTSnoFile, refused);
        PgenericThumbnail(im, rec, PTSnoFile);
        return PTSnoFile;
    }
    const int made = opened ? NewThumbnailAhead(im, rec, ir) : NewThumbnail(im, rec, ir);
    if (made == PTSdone)
        NoteMadeFrom(rec);
    else
        tellNoThumbnail(rec, ir, made);
    // Closed only after tellNoThumbnail, which reads the file name and error text from the reader.
    closeReader(ir, opened);
    if (made != PTSdone)
        PgenericThumbnail(im, rec, made);
    return made;
}

// Returns 1 only for a cached thumbnail. Otherwise im gets the preview held by the file, or a
// generic picture, and the result is 0; neither is added to the cache, so a full thumbnail can
// still be made later.
int PThumbnailer::QuickThumb(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader)
{
    const int side = std::max(im->xres, im->yres);
    if (LoadThumbnail(im, rec))
        return 1;
    bool opened;
    _ImgReader* ir = openReader(rec, reader, &opened);
    const bool preview = ir && ir->ri && ir->ri->getThumbnail && ir->ri->getThumbnail(ir, im) == 0;
    if (preview)
        FixThumb(im, rec, side);
    else
        PgenericThumbnail(im, rec, ir ? PTSdone : PTSnoFile);
    if (ir)
        closeReader(ir, opened);
    return 0;
}

// ------------------------------------------------------------ fixing

// The crop cut out and resized to fit side by side, as every uncropped
// thumbnail fits its cell: a masked one showed the crop small in a grey box
// of the picture's old shape.
static void cutToCrop(_ImgStruct* im, const DBRecord& rec, int side)
{
    _ImgRect r;
    if (!thumbCrop(&r, rec, im->xres, im->yres))
        return;
    // The crop covers the whole thumbnail, which already has the wanted size, so there is nothing
    // to cut or resize.
    if (r.xleft == 0 && r.ytop == 0 && r.xright == im->xres && r.ybottom == im->yres &&
        std::max(im->xres, im->yres) == side)
        return;
    _ImgStruct part = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!PlinkSubimage(&part, im, &r))
        return;
    _ImgColorSpace cs = *im->csp;
    cs.cstatic = 0;
    if (side <= 0)
        side = std::max(r.xright - r.xleft, r.ybottom - r.ytop);
    _ImgStruct fitted = {side, side, &cs, 0, nullptr, nullptr};
    const bool made = PrenderImageI(&fitted, &part) != 0;
    PfreeImage(&part);
    // On failure im has not been touched, and the uncropped thumbnail is delivered.
    if (!made) {
        PfreeImage(&fitted);
        return;
    }
    // Released only now, because the rendering read from these pixels through part. The struct
    // copy then hands fitted's pixels to im, so fitted must not be freed.
    PfreeImage(im);
    *im = fitted;
}

void PThumbnailer::FixThumb(_ImgStruct* im, const DBRecord& rec, int side) const
{
    if (!im || !im->img)
        return;
    // Cropping comes before turning: thumbCrop scales by the recorded width and height along im's
    // own axes, which a quarter turn would exchange.
    if (cutCrop)
        cutToCrop(im, rec, side > 0 ? side : std::max(im->xres, im->yres));
    if (fixOrient) {
        POrient orient(&rec);
        // Uses the size after the crop, since that is the picture being turned.
        orient.SetOrigSize(im->xres, im->yres);
        if (!orient.IsNoop())
            orient.OrientImage(im, nullptr);
    }
}
