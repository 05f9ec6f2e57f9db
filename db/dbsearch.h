// Searches over a database file: a chain of range conditions (OR of ANDs)
// run with a resumable position and pruned by record hash indices.
#ifndef BV_DBSEARCH_H
#define BV_DBSEARCH_H

#include "abitmap.h"
#include "dbase.h"

class DBAccess;

class DBSearch {
public:
    explicit DBSearch(DBAccess* db = nullptr);
    ~DBSearch();
    DBSearch(const DBSearch&) = delete;
    DBSearch& operator=(const DBSearch&) = delete;

    // Drops the conditions and binds the search to db; true when db has
    // a header.
    bool SetDB(DBAccess* db);
    void Clear();
    // Restarts from the first record.
    void Reset();
    const DBQuery* GetQuery() const { return query; }
    long GetPosition() const { return position; }

    // Adds the condition lo .. hi (OR with earlier ones); true when at
    // least one field was assigned.
    bool AddSelector(const DBRecord& lo, const DBRecord& hi, bool allowUnset = false);
    bool AddSelector(const DBRecord& r, bool allowUnset = false);

    // Copies up to n further matches into out; their number.
    int FindRecords(DBRecord* out, int n);
    // Every match into list, from position 0, sized exactly.
    int FindAll(DBRecordList* list);
    // Deletes every match from the database; the number deleted.
    int DeleteMatching();

private:
    bool AssignPair(int qi, const DBField& lo, const DBField& hi);

    DBAccess* db = nullptr;
    DBQuery* query = nullptr;
    ABitMap hashset;
    long position = 0;
};

#endif
