// The catalog context: the open catalog under its write lock, the shadow
// catalog, and the displayed records kept consistent with both.
#ifndef BV_LUMICORDER_H
#define BV_LUMICORDER_H

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess.h"
#include "dboverlay.h"
#include "pcontextstate.h"
#include "pdbase.h"

enum { PCX_PATHLEN = 1024, PCX_NAMELEN = 64 };

// Working state of reconciling, private to lumicorder.cpp.
struct PCMatcher;
// Working state of reconciling by contents and place (lumicorder_place.cpp).
struct PCPlaceWalk;

class PContext : public PContextState {
public:
    PContext();
    ~PContext() override;
    PContext(const PContext&) = delete;
    PContext& operator=(const PContext&) = delete;

    bool OpenDB(const char* path, bool readOnly);
    bool CloseDB();
    bool ShadowDB(const char* path);
    // Releases the lock named in lockPath (PCX_PATHLEN bytes), then takes
    // the lock of dbPath into it.
    static bool WriteLock(char* lockPath, const char* dbPath);
    // The lock file of dbPath in out; false when it does not fit.
    static bool LockPath(char* out, int size, const char* dbPath);

    bool Ready() const;
    bool ReadOnly() const;
    bool Unique();
    void SetUnique(bool flag);
    // Syncs the catalog (when writable) and the shadow catalog.
    bool SyncDB();
    // Whether the last sync left changes of the open catalog (of the
    // shadow catalog) unwritten.
    bool CatalogUnwritten() const { return catalogUnwritten && Ready(); }
    bool ShadowUnwritten() const { return shadowUnsynced && ShadowReady(); }
    // Whether the file of the open catalog (of the shadow catalog) was
    // removed while open: a sync writes it again once its folder is back.
    bool CatalogRemoved() const { return Ready() && dbHeader.Journal()->Removed(); }
    bool ShadowRemoved() const { return ShadowReady() && shadowHeader.Journal()->Removed(); }
    // Whether a sync of the open catalog (of the shadow catalog) may have
    // written a part of its changes: its journal, kept, finishes them at
    // the next open, so they can no longer be left.
    bool CatalogUnapplied() const { return Ready() && dbHeader.Journal()->Unapplied(); }
    bool ShadowUnapplied() const { return ShadowReady() && shadowHeader.Journal()->Unapplied(); }
    // The open catalog's removed file written whole at target (a new file)
    // and kept open there, its changes written into it; false when not.
    bool KeepRemovedCatalogAt(const std::string& target);
    // A catalog file (the open one's, else the shadow catalog's) written
    // again at its path since the last call, with the name under which the
    // file then found there was kept ("" when none); false when none was.
    bool TakeWrittenAgain(std::string* path, std::string* kept);
    bool ClearUndo();
    bool Checkpoint(const char* name, PSnapshot* snapshot);
    bool Undo();
    bool Redo();
    void DropRedo() { db.DropRedo(); }

    int Reconcile();
    bool Reconcile(DBRecord* record);
    // Displayed records dropped since the display was last cleared
    // because their files could not be found to hash.
    int LeftOut() const { return leftOut; }
    int RecordChange(const char* name, ABitMap* changed, PCSnapshot* snapshot);
    // RecordChange for facts read anew from the files (no person's
    // change): the catalog takes them outside the undo history, whose
    // records of those files follow (PDBAccess::Rewrite).
    int RecordReread(ABitMap* changed);
    // The catalog takes after[k] for before[k] outside the undo history
    // (PDBAccess::Rewrite); false when it cannot.
    bool Rewrite(const DBRecordList& before, const DBRecordList& after);
    int DeleteRecords(bool fromCatalog, bool fromShadow);
    int AddRecords();
    void Recatalog();
    void Clear(const DBFieldInfo* fields);
    DBFieldInfo* EditableFieldInfo();

    int AddShadows(const DBRecord* r, int n);
    bool AddShadow(const DBRecord& r) { return AddShadows(&r, 1) == 1; }
    int AddShadowList(const DBRecordList& list);
    int DeleteShadows(const DBRecord* r, int n);
    int DeleteShadowList(const DBRecordList& list);

    // Why the open catalog was opened read-only as damaged; empty when it
    // was not.
    const std::string& Damage() const { return damage; }
    const char* GetDBName() const { return dbName; }
    const char* GetDBPath() const { return dbPath; }
    const std::string& GetShadowPath() const { return shadowPath; }
    PDBAccess* GetDB() { return &db; }
    PDBHeader* GetDBHeader() { return &dbHeader; }
    DBAccess* GetShadow() { return &shadowDB; }
    bool ShadowReady() const;
    void SetSyncPolicy(int unsyncedLimit, int syncPeriod);
    // Called after each change recorded on the catalog (a checkpoint, an
    // Undo or Redo) or on the shadow catalog, whatever path made it, so
    // that a listener such as the idle sync need not be told by each
    // command; null: none.
    void SetChangeHook(std::function<void()> hook) { changeHook = std::move(hook); }

private:
    void DropDB(bool releaseLock);
    bool ReattachReadOnly(const char* path);
    bool AttachUnfinished(const char* path);
    void CloseShadow();
    void MoveDisplayToPrivate();
    bool PrepareIdentity(int i);
    void ReportLeftOut(int count) const;
    // The steps of Reconcile().
    int LinkShownCatalog();
    void QueryDisplayed(int i, PCMatcher* m);
    bool Repeats(int i, const DBQuery* q, int first, PCMatcher* m);
    void CompactDisplay(PCMatcher* m);
    void GatherCatalog(PCMatcher* m);
    void GatherShadows(PCMatcher* m, DBRecordList* shadows);
    bool LinkToCatalog(int i, PCMatcher* m);
    void LinkDisplay(PCMatcher* m, DBRecordList* shadows, bool inShadow);
    // Links the shown files left without a catalog record to the catalog
    // record of their contents when renamed or moved, else to the record
    // of their place when their contents changed (lumicorder_place.cpp).
    // folded: shown files whose place a repeat of theirs took; their
    // places still hold their contents.
    void LinkByPlace(const std::vector<DBRecord>& folded);
    void LinkFoundFiles(PCPlaceWalk* w);
    // edited: i is c's file changed in place, keeping c's own fields.
    void LinkFound(int i, const DBRecord& c, bool edited);
    int KeepLinked(DBRecordList* shadows, bool inShadow);
    int RecordRecords(const char* name, ABitMap* changed, PCSnapshot* snapshot, bool reread);
    void DropSnapshotCopies(PSnapshot* snapshot);
    void Changed();
    bool SyncCatalog();
    bool SyncShadow();
    int ShadowChanged(int count);

    char dbLock[PCX_PATHLEN];
    char shadowLock[PCX_PATHLEN];
    std::fstream dbStream;
    DBOverlayStream dbOverlay;  // a catalog whose last sync cannot be finished now
    std::fstream shadowStream;
    SDBHeader shadowHeader;
    DBAccess shadowDB;
    char dbName[PCX_NAMELEN];
    char dbPath[PCX_PATHLEN];
    std::string damage;
    PDBHeader dbHeader;
    PDBAccess db;
    int unsyncedLimit;
    int syncPeriod;
    int countdown;
    bool shadowUnsynced = false;
    bool catalogUnwritten = false;
    std::string shadowPath;
    std::function<void()> changeHook;
    int leftOut = 0;
    std::string firstLeftOut; // the first file of this Reconcile not found
};

// Catalogs a block's records into the context's state (context: a
// PContext); the block's record count.
int cat_call(const DBRecordList& block, void* context);

#endif
