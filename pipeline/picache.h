// Records and their image files: how a record's picture is turned for
// display, record fields read from image files (and back into writer
// information), and finding a record's file again after it moved, with
// the directory migration rules learnt from earlier moves.
//
// Invariants:
// 1. A POrient maps unturned (x, y) to turned (x', y') by the mirrors of
//    the unturned axes first, then the exchange of axes; MapToOrig undoes
//    MapToCorrect for every point inside the picture.
// 2. Paths are at most PFM_PATHLEN - 1 bytes; a longer path is refused,
//    never cut.
// 3. The silent locator changes no record and no file; it opens a file
//    only when the record's ModTime differs from the file's time.
#ifndef BV_PICACHE_H
#define BV_PICACHE_H

#include <iosfwd>
#include <vector>

#include "dbase.h"

class DBAccess;
#include "imgreader.h"
#include "quorvex.h"

// Index in rec's table of a standard field; -1 when the table lacks it.
inline int PDBfieldIndex(const DBRecord& rec, PDBFieldID id)
{
    return DBFieldID::XlateID(rec.GetFieldInfo(), &PDBFInfo, id);
}

// ---- Orientation -------------------------------------------------------

class POrient {
public:
    int owidth = 1;  // unturned picture
    int oheight = 1;
    bool hflip = false; // mirror unturned x
    bool vflip = false; // mirror unturned y
    bool xyswap = false; // then exchange x and y

    // A null record gives the identity of a 1 by 1 picture.
    explicit POrient(const DBRecord* rec = nullptr) { SetRecord(rec); }

    // Size from XSize/YSize, then the Orient turn, then the Flip bits.
    void SetRecord(const DBRecord* rec);
    void SetOrigSize(int w, int h)
    {
        owidth = w;
        oheight = h;
    }
    int GetWidth() const { return xyswap ? oheight : owidth; }
    int GetHeight() const { return xyswap ? owidth : oheight; }
    bool IsNoop() const { return !hflip && !vflip && !xyswap; }

    // Turns the displayed picture: 46..135 a quarter, 136..225 a half,
    // 226..304 three quarters, anything else (mod 360) no turn.
    POrient& RotateCW(int degrees);
    POrient& HFlip(); // displayed picture left to right
    POrient& VFlip(); // displayed picture top to bottom

    void MapToCorrect(int* xo, int* yo, int x, int y) const;
    void MapToOrig(int* xo, int* yo, int x, int y) const;

    // Writes src turned into dst; src null turns dst in place. False on
    // failure; a mismatched allocated destination is released.
    bool OrientImage(_ImgStruct* dst, const _ImgStruct* src) const;

private:
    bool OrientOutOfPlace(_ImgStruct* dst, const _ImgStruct* src) const;
    bool OrientInPlace(_ImgStruct* im) const;
    bool CycleWalk(_ImgStruct* im) const;
    bool OrientThroughCopy(_ImgStruct* im) const;
};

// EXIF orientation code (1 to 8) of a state's three flags.
int PorientCode(const POrient& orient);

// ---- Directory migration rules -------------------------------------------

enum { PFM_PATHLEN = 1024 };

// One rule "what lay under the old folder now lies under the new one", and
// the rest of the list behind it (owned).
class PFileMigration {
public:
    // The rule GetChange derives from the two paths, linked before next.
    // Callers check GetChange first: a pair without a usable difference is
    // an internal error ("False file migration!").
    PFileMigration(const char* oldPath, const char* newPath, PFileMigration* next = nullptr);
    ~PFileMigration(); // deletes the rules behind this one
    PFileMigration(const PFileMigration&) = delete;
    PFileMigration& operator=(const PFileMigration&) = delete;

    // The two folders (in PFM_PATHLEN-byte buffers) that carry the
    // difference between the paths; false when a pointer is null, a path
    // does not fit, or the paths show no usable difference.
    static bool GetChange(char* oldDir, char* newDir, const char* oldPath,
                          const char* newPath);

    // The rule that already describes this change, else a new one at the
    // end of the list; null when GetChange fails.
    PFileMigration* AddMigration(const char* oldPath, const char* newPath);
    // The new head with rule moved to the front; null (list unchanged)
    // when rule is not in the list.
    PFileMigration* Promote(PFileMigration* rule);
    // The first rule from this one whose old folder leads path up to a
    // component boundary; null when none.
    PFileMigration* Match(const char* path);
    // The rule from this one describing this change; null when none.
    PFileMigration* Match(const char* oldPath, const char* newPath);
    // path rewritten from under the old folder to under the new one into
    // dst (size bytes); false when it does not apply or does not fit.
    bool Migrate(char* dst, int size, const char* path) const;

    PFileMigration* GetNext() const { return next; }
    const char* GetOldDir() const { return olddir; }
    const char* GetNewDir() const { return newdir; }

private:
    // Appends at the tail it keeps, instead of AddMigration's search.
    friend int readMigrations(void* data, std::istream* in);

    const char* olddir = nullptr; // interned
    const char* newdir = nullptr; // interned
    int oldlen = 0;
    int newlen = 0;
    PFileMigration* next = nullptr;
};

// The global rule list, most recently learnt or used first; null: none.
extern PFileMigration* PFMigrations;
// At most this many rules are written to the preferences file.
extern int gMaxMigrations;

// Writer of the "MigrationPaths" body (data: the address of a rule list
// head): the number of rules written.
int writeMigrations(void* data, std::ostream* out, int depth);
// Reader of the "MigrationPaths" body into *(PFileMigration**)data: the
// number of rules read, or -1 ("Bad migration path...", "Missing '}'...").
// A pair without a usable difference is skipped with a "data" message.
int readMigrations(void* data, std::istream* in);

// ---- Locating a record's file --------------------------------------------

// Results of PlocateFile.
enum {
    PLFnotFound = -1, // nothing usable; path buffer empty or unspecified
    PLFchanged = 0,   // a file of the record's name, another identity
    PLFunchanged = 1, // newest folder, record's ModTime: not opened
    PLFmoved = 2,     // identity matches in a later folder or at a new time
    PLFmigrated = 3,  // through a rule, or the user chose the same name
    PLFrenamed = 4    // the user chose another name with the same identity
};

// Lets the user point at the file: writes the chosen path into path
// (size bytes) and returns true, or false when the user gives up.
typedef bool (*PlocateCB)(char* path, int size, const DBRecord* rec);

// Silent search: the record's folders, then the migration rules. Changes
// no record; may move the rule that found the file to the head.
int PlocateFile(char* path, int size, const DBRecord* rec);
// The search with the record updated from what was found, and the user's
// help (locate may be null) when the silent search fails.
int PlocateFile(char* path, int size, DBRecord* rec, PlocateCB locate);

// Writes path into the record: ModTime, File and the folder at the front
// of Location. A folder over PFM_PATHLEN - 1 bytes, or a path without a
// file name, leaves the record unchanged.
void recordFilePath(DBRecord* rec, const char* path);

// ---- Record fields from image files --------------------------------------

enum { PFORMAT_LEN = 128 }; // Format text with its terminator

// Path fields, length, hash, and the file time as CapDate when none.
void recordFileInfo(DBRecord* rec, const char* path);
// Size, Format and every metadata item of an open reader.
void recordImageInfo(DBRecord* rec, _ImgReader* ir);
// File facts, then image facts when a reader opens the path without error.
// A record without a field table is bound to the catalog table first.
void PgrokFile(DBRecord* rec, const char* path);
// File and image facts of an open reader, which stays open.
void PgrokImage(DBRecord* rec, _ImgReader* ir);
// Whether the file at the record's place differs in length or time from
// what the record holds (a stat, nothing read); false when it is absent.
bool PfileFactsDiffer(const DBRecord& rec);
// When the file at the record's place changed since the record was read:
// the same contents at a new time give the new ModTime; other contents
// give the file's facts and image facts, the record's own fields kept (a
// file another program edited in place is still that record's); bytes no
// reader takes give the file's facts alone, without size or format. True
// when the record changed. Costs a stat when the file did not change.
bool PrereadChanged(DBRecord* rec);
// Records (n of them) whose file's length or time changed while the file
// at a record's place now holds other contents: a record whose contents
// lie at another such place, or (when its place holds another record's
// contents, of recs or of the catalog, which may be null) in its folder
// under another name, takes that file's path. Flag i is set for a record
// to read again (PrereadChanged): its file's length or time changed, and
// it was neither found under another name nor is its place holding another
// record's file. Costs a stat a record when no file changed.
std::vector<char> PfollowRenamed(DBRecord* recs, int n, DBAccess* catalog);
// The record's fields into writer information. Returns the pixel aspect
// (YDensity / XDensity, else 1), or 0 for a null info or a record
// without fields.
float PsetInfo(_ImgInfo* info, const DBRecord& rec);

#endif
