// The catalog: a paged record file whose additions and deletions are
// queued in named changes, written at checkpoints and undone or redone;
// its header with the catalog settings, and the shadow catalog's header.
#ifndef BV_PDBASE_H
#define BV_PDBASE_H

#include <functional>
#include <memory>

#include "dbaccess.h"
#include "dbase.h"
#include "dbheader.h"
#include "quorvex.h"

class DBChangeList;

// Caller's view state kept with a change, put back by undo and redo.
class PSnapshot {
public:
    virtual ~PSnapshot() {}
    virtual bool Restore(const DBChangeList* change, bool undo) = 0;
    // Called before an undo's Restore when changes undone ahead of it in
    // the same step had no snapshot: the display then still shows their
    // results, not only this change's.
    virtual void DisplayMixed() {}
    // Hands each record list the snapshot keeps to follow, so that records
    // rewritten outside the history (PDBAccess::Rewrite) are put back as
    // they now are.
    virtual void FollowRewrite(const std::function<void(DBRecordList*)>& follow) { (void)follow; }
};

enum { DBCL_NAMELEN = 32 };

// One change: the records it removes and adds.
class DBChangeList {
public:
    explicit DBChangeList(const DBFieldInfo* fields = nullptr, const char* name = nullptr,
                          PSnapshot* snapshot = nullptr);
    ~DBChangeList();
    DBChangeList(const DBChangeList&) = delete;
    DBChangeList& operator=(const DBChangeList&) = delete;

    const char* GetName() const { return name; }
    bool Named() const { return name[0] != '\0'; }
    void SetName(const char* text);
    PSnapshot* GetSnapshot() const { return snapshot; }
    void SetSnapshot(PSnapshot* s);
    DBChangeList* More() const;
    int GetSize() const;
    bool Restore(bool undo);
    bool ReflectChange(DBRecordList* list, bool undo) const;

    char name[DBCL_NAMELEN];
    DBRecordList deleted;
    DBRecordList added;
    PSnapshot* snapshot;
    DBChangeList* next;

private:
    bool ReflectOne(DBRecordList* list, bool undo) const;
};

class PDBAccess : public DBAccess {
public:
    PDBAccess(DBHeader* header = nullptr, std::iostream* stream = nullptr, bool readOnly = false);
    ~PDBAccess() override;

    const char* ClassName() const override { return "PDBAccess"; }
    int ForEachBlock(DBBlockCallback callback, void* data, const DBFieldSort* sort) override;
    int GetRecords(DBRecord* out, int n, int start) override;
    int FindRecords(const DBQuery* query, DBRecord* out, int n, long* position) override;
    int AddRecords(const DBRecord* records, int n) override;
    int DeleteRecords(const DBRecord* records, int n) override;
    long TotalRecords() override;
    void Write(std::ostream* out, char separator) override;
    bool Sync() override;
    bool Close() override;

    // Queues a change as DeleteRecords and AddRecords would, but moves the
    // records of deleted and added into the queue instead of copying them
    // (both lists are left empty): their values must not change after.
    void TakeChange(DBRecordList* deleted, DBRecordList* added);
    // DBAccess::ListValues after writing the queued records.
    bool ListValues(int field, DBValueSet* set);
    // sync: a sync of the queued stores follows at once, and starts on the
    // pages they leave behind (see StoreRecords).
    bool Checkpoint(const char* name, PSnapshot* snapshot, DBSyncPages* sync = nullptr);
    bool ClearChanges();
    // Writes what no person changed (files' facts read anew): before[k]
    // becomes after[k] in the file, in no undo step; the records of the
    // undo and redo steps (and their snapshots) that stand for the same
    // file as before[k] take the values before[k] -> after[k] changed, so
    // that Undo and Redo replay over the records as they now are. False
    // when the queued change cannot be written first.
    bool Rewrite(const DBRecordList& before, const DBRecordList& after);
    DBChangeList* Undo();
    DBChangeList* Redo();
    // Forgets the undone changes, as the next change will.
    void DropRedo();
    DBChangeList* UndoName() const;
    DBChangeList* RedoName() const;
    DBChangeList* UndoList() const { return undoList; }
    DBChangeList* Pending() const { return pending; }
    int GetNUnsynced() const;

private:
    DBChangeList* NewChange(const char* name, PSnapshot* snapshot);
    DBChangeList* Queue();
    std::unique_ptr<bool[]> CancelQueued(const DBRecord* r, int n, int* queue);
    int CancelAdditions(const DBRecord* r, int n, bool* keep);
    bool WritePending(DBSyncPages* sync);
    DBChangeList* SplitStored(int stored);
    void FollowRewrite(const DBRecordList& before, const DBRecordList& after);
    // unreflected: whether a change without snapshot was undone before.
    DBChangeList* UndoOne(DBChangeList** result, bool* unreflected);

    DBChangeList* undoList = nullptr;
    DBChangeList* pending = nullptr;
    DBChangeList* redoList = nullptr;
    int unsynced = 0;
};

enum {
    PDBH_RSUBJECT = 448,
    PDBH_RALBUM = 448,
    PDBH_ROWNER = 320,
    PDBH_RKEYWORD = 576,
    PDBH_RECENTSIZE = PDBH_RSUBJECT + PDBH_RALBUM + PDBH_ROWNER + PDBH_RKEYWORD
};

class PDBHeader : public DBHeader {
public:
    PDBHeader();
    ~PDBHeader() override;

    unsigned long Hash() const override;
    bool CheckValues() const override;
    void SetDefaults() override;

    bool Unique() const { return uniqueFiles != 0; }
    void SetUnique(bool flag);
    int GetNRecent(const char* list) const;
    const char* GetRecent(const char* list, int i) const;
    int FindRecent(const char* list, const char* value) const;
    bool InsertRecent(const char* list, const char* value, int i);
    void DeleteRecent(const char* list, int i);

private:
    DBHeaderLink* RecentVar(const char* list) const;

    int uniqueFiles;
    char recent[PDBH_RECENTSIZE];
};

class SDBHeader : public DBHeader {
public:
    SDBHeader() {}
    ~SDBHeader() override;
    void SetDefaults() override;
};

// Sets r's standard field id from text, lists split at sep; false when
// r's table lacks the field.
bool PDBsetText(DBRecord* r, PDBFieldID id, const char* text, char sep);

#endif
