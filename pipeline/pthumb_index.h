// What the thumbnail database holds for each file identity (NBytes,
// HashVal), kept in memory so that a lookup does not search a hundred
// thousand records: for an identity that one record holds, that record's
// values; for one no record holds, nothing. Made in one pass over the
// database and told of every record the cache adds or deletes after.
//
// Where the index cannot be sure what the database's search would answer
// first (an identity several records hold, a record whose values it
// cannot keep, a change that did not go as asked), it says so, and the
// caller searches the database and tells the index what it found.
// Records whose identity is not a single number each, or a block that
// could not be read while the index was made, leave every answer to the
// database's search.
#ifndef BV_PTHUMB_INDEX_H
#define BV_PTHUMB_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "dbaccess.h"

// The key of an identity.
uint64_t PThumbKey(int nbytes, int hash);
// The key of a thumbnail record (or search record); false when it lacks
// NBytes or HashVal or holds other than one integer in either.
bool PThumbRecordKey(const DBRecord& rec, uint64_t* key);

class PThumbIndex {
public:
    enum Answer {
        PTIabsent,  // no record has the identity
        PTIknown,   // exactly one record has it: its values are given
        PTIsearch   // only the database's search can tell
    };

    bool Built() const { return built; }
    // False when every answer is the search's: nothing to tell the index.
    bool Usable() const { return usable; }
    // Forgets everything; the next Find is answered after a Build.
    void Clear();
    // One pass over db's records.
    void Build(DBAccess* db);
    // The record of key, on table, into out when known.
    Answer Find(uint64_t key, DBRecord* out, const DBFieldInfo* table) const;
    // The database's search for key found n (0, 1, or 2 meaning more)
    // records, the first of them first.
    void Searched(uint64_t key, const DBRecord* first, int n);
    // The database took recs[0..n) with added of them stored.
    void Added(const DBRecord* recs, int n, int added);
    // The database deleted deleted records, those equal to one of
    // recs[0..n).
    void Deleted(const DBRecord* recs, int n, int deleted);
    // Identities held, and bytes of memory taken.
    size_t Size() const { return entries.size(); }
    size_t MemoryBytes() const;

private:
    // The values of the identity's one record; sheet 0: not known.
    struct Entry {
        int32_t sheet = 0;
        int32_t bytes = 0;
        int32_t lastUse = 0;
        int16_t rect[4] = {0, 0, 0, 0};
    };
    static bool Keep(const DBRecord& rec, Entry* e);
    static bool Same(const Entry& a, const Entry& b);
    void AddOne(const DBRecord& rec);
    void Doubt(const DBRecord& rec);

    bool built = false;
    bool usable = false;
    std::unordered_map<uint64_t, Entry> entries;
};

#endif
