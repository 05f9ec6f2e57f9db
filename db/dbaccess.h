// The paged record file: a database file of a text header and record
// blocks, one page (cache object) per block, chained from the first page.
#ifndef BV_DBACCESS_H
#define BV_DBACCESS_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "abitmap.h"
#include "cache.h"
#include "dbase.h"
#include "dbblock.h"
#include "dbheader.h"

// Bits of a page's record-hash bitmap and of a search's hash set.
extern const uint32_t DB_HASHSETLEN;

enum DBPageState {
    DBPclean = 0,
    DBPadded = 1,   // records added since the last write
    DBPdeleted = 2, // records deleted: compaction due at the next write
    DBPfailed = 3   // the block could not be read
};

class DBAccess;
struct DBDeleteSet;
struct DBDeleteHeld;
class DBPageIndex;
class DBStoredTexts;
class DBValueSet;

// A sync under way: the changed pages found so far, in page order, went
// into the journal as they were found.
struct DBSyncPages {
    DBAccess* next = nullptr;       // the first page not yet looked at
    std::vector<DBAccess*> changed; // prepared, ready to be written
    bool begun = false;             // the journal is begun
    bool journaled = true;          // every changed page went into it
    bool ok = true;                 // every changed page could be prepared
};

// Where a file of length bytes stops against its header of header_size
// and the whole blocks after it. A file whose writes all finished ends at
// a block's end (or is empty, or holds the header alone); any other end
// means the file was cut short.
enum DBFileFit { DBFwhole = 0, DBFinHeader, DBFinBlock };
DBFileFit DBFitOfLength(long header_size, long length);

typedef int (*DBBlockCallback)(DBRecordList* list, void* data);
typedef int (*DBRecordCallback)(DBRecord* record, void* data);

class DBAccess : public CacheObject {
public:
    explicit DBAccess(DBHeader* header = nullptr, std::iostream* stream = nullptr,
                      bool read_only = false);
    // A further page after previous in a file of the given length.
    DBAccess(DBAccess* previous, long file_length);
    ~DBAccess() override;

    const char* ClassName() const override { return "DBAccess"; }
    bool RestoreMemory() override;
    void FreeMemory() override;

    virtual int ForEachBlock(DBBlockCallback callback, void* data, const DBFieldSort* sort);
    virtual int GetRecords(DBRecord* out, int n, int start);
    virtual int FindRecords(const DBQuery* query, DBRecord* out, int n, long* position);
    virtual int AddRecords(const DBRecord* records, int n);
    virtual int DeleteRecords(const DBRecord* records, int n);
    // Threads that compare stored records with those to delete, the
    // caller's included; 1 compares on the caller's thread alone, 0
    // chooses from the machine's cores. Returns the previous setting.
    static int SetDeleteThreads(int n);
    virtual long TotalRecords();
    virtual void Write(std::ostream* out, char separator);
    virtual int Read(std::istream* in, char* separator, DBFieldInfo* table);
    virtual bool Sync();
    virtual bool Close();

    bool Init(DBHeader* header, std::iostream* stream, bool read_only);
    bool ReadOnly() const;
    bool Ready() const;
    DBHeader* GetHeader() const { return header; }
    DBAccess* NextPage() const { return next; }
    int GetState() const { return state; }

    int NRecords();
    int NRecordsAvail();
    int RecordWidth();

    bool AddRecord(const DBRecord& record) { return AddRecords(&record, 1) == 1; }
    int AddRecordList(const DBRecordList& list);
    bool DeleteRecord(const DBRecord& record) { return DeleteRecords(&record, 1) > 0; }
    int DeleteRecordList(const DBRecordList& list);

    int ForEachRecord(DBRecordCallback callback, void* data, const DBFieldSort* sort);
    // Adds to set every value of field (of the header's table) that a
    // record holds, as DBField::GetString gives it; false when a block
    // could not be read (the set then lacks that page and those after).
    bool ListValues(int field, DBValueSet* set);
    void WriteSorted(std::ostream* out, char separator);
    void PrintStats(std::ostream* out);

    // Writes this page's block when changed; stay: it remains resident.
    bool SyncPage(bool stay);
    // Uses of the block other than the hold a changed page keeps on it
    // until a sync has written it.
    int Users() const { return InUse() - (pinned ? 1 : 0); }
    bool PutRecord(const DBRecord& record);
    void VirginBlock();
    void UnknownBlock();
    void ListRecords();
    void IndexRecords();
    bool HashReject(long h) const;

protected:
    DBRecordBlock* Block() const { return static_cast<DBRecordBlock*>(Memory()); }
    // AddRecords for stores a sync ends: a page it has left is final, as
    // it never returns to one, and goes into sync's journal on the way
    // while the journal can take it without waiting for the sum.
    int StoreRecords(const DBRecord* records, int n, DBSyncPages* sync);
    // Sync from the pages sync has not looked at yet.
    bool FinishSync(DBSyncPages* sync);

    long blockPos;
    int recWidth;
    int recCount;
    int recAvail;
    DBAccess* next;
    ABitMap hashBits;
    int state;
    DBRecordList records;
    DBHeader* header;
    DBWordIndex* words;  // while records are being added to the block
    bool pinned;         // changed: kept resident until written
    std::unique_ptr<DBPageIndex> pageIndex;  // dropped whenever the records change

private:
    void DropWords();
    void DropIndex();
    DBPageIndex* Index();
    DBAccess(DBAccess* previous, long file_length, bool chain);
    void SetKind(long file_length);
    void FreeLoad();
    void DeletePages();
    void DropUses();
    bool MaySearch(const DBQuery* query) const;
    int FindInPage(const DBQuery* query, DBRecord* out, int n, long* pos);
    bool MayHold(const DBDeleteSet& set) const;
    int DeleteInPages(const std::vector<DBAccess*>& pages, const DBDeleteSet& set,
                      DBDeleteHeld* marked);
    static int DropHeld(DBDeleteHeld* held);
    // Drops the marked records of b (this page's block) and returns ndel.
    int DropMarked(DBRecordBlock* b, const ABitMap& marks, int ndel);
    // value, field k of rec, into slot; the name is looked up only for a
    // message.
    bool StoreField(DBRecordBlock* b, DBFieldS* slot, DBDataType type, const DBField& value,
                    const DBRecord& rec, int k, DBStoredTexts* stored);
    // PutRecord finding texts already stored through stored (may be null).
    bool StoreRecord(const DBRecord& record, DBStoredTexts* stored);
    void UndoRecord(DBRecordBlock* b, int32_t datasize);
    bool WriteBlock(const DBRecordBlock* b);
    const DBRecordBlock* FileImage(const DBRecordBlock* b, DBRecordBlock** copy) const;
    bool PrepareWrite();
    bool WritePages(const std::vector<DBAccess*>& pages, const std::string* head, long hash);
    bool JournalPage(const DBAccess* page, bool* begun) const;
    // Prepares and journals the changed pages from sync->next up to stop
    // (null: to the last); !wait stops at one the journal cannot take at
    // once.
    void CollectPages(DBSyncPages* sync, const DBAccess* stop, bool wait);
    bool WriteJournaled(const std::vector<DBAccess*>& pages, const std::string* head, long hash,
                        bool journaled, bool begun);
    bool WriteGrowth(const std::vector<DBAccess*>& pages);
    void MarkChanged(int new_state);
    void Pin();
    void Unpin();
    void DropBlock();

    // The block (as GetCacheObject gives it) with a view of each of its
    // records; null when it cannot be read.
    DBRecordBlock* ListedBlock();
    // Makes the views of the records stored since the last ones were made.
    void ListAdded();
    // Hash indices of the records stored after those of `records`, whose
    // views are made only when the page's records are read.
    std::vector<int32_t> unlisted;
};

// Record iteration adapters.
int block2record(DBRecordList* list, void* pair);
int write_blk(DBRecordList* list, void* pair);

#endif
