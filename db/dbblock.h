// Record blocks: the 65548-byte unit of a database file. Record slots grow
// up from the header, their strings and arrays down from the block's end.
#ifndef BV_DBBLOCK_H
#define BV_DBBLOCK_H

#include <cstdint>

#include "dbase.h"

class ABitMap;

enum {
    DB_BLOCKSIZE = 65548,
    DB_BLOCKAREA = 65536,
    DB_BLOCKSLOTS = 8192,
    DB_BLOCKMAXWIDTH = 128,
    DB_BLOCKMAGIC = 6770,         // 0x1A72
    DB_BLOCKMAGIC_SWAPPED = 29210 // the same bytes read in the other order
};

struct DBRecordBlock;

// The data area's 4-byte word positions by the text that starts there (up
// to its zero byte), so that a stored run is found without scanning the
// whole area. It covers the data up to `covered` bytes and must be cleared
// when the data moves.
class DBWordIndex {
public:
    // The keys a lookup computed for the words of its pattern, from its
    // last word to its first: the keys those words get once stored.
    struct PatternKeys {
        enum { MAXWORDS = 64 };
        int count = 0; // 0: not kept (a longer text)
        uint64_t key[MAXWORDS];
    };

    DBWordIndex() { Clear(); }
    void Clear();
    // Indexes the data written since the last update; keys, when they are
    // those of exactly the words written, are taken instead of computed.
    void Update(const DBRecordBlock* b, const PatternKeys* keys = nullptr);
    // The highest position at which size bytes of pattern are stored,
    // as StrAlloc's downward scan would find it; null when none (size >= 4).
    // keys, when given, receives the keys of the pattern's first text.
    const char* Find(const DBRecordBlock* b, const char* pattern, int size,
                     PatternKeys* keys = nullptr) const;

private:
    enum { NBUCKETS = 4096, NWORDS = 65536 / 4 + 1 };
    static uint64_t TextKey(const char* word, uint64_t after);
    static unsigned Bucket(uint64_t key);
    int32_t covered;
    uint64_t lastkey; // key of the word at `covered`
    int16_t head[NBUCKETS];
    int16_t next[NWORDS];
};

struct DBRecordBlock {
    int16_t magic;
    int16_t width;    // slots per record
    int32_t nrecords;
    int32_t datasize; // bytes in use at the end of the area
    union {
        DBFieldS slot[DB_BLOCKSLOTS];
        char bytes[DB_BLOCKAREA];
    } area;

    void Init();
    bool BlockOK() const;
    bool IsSwapped() const { return magic == DB_BLOCKMAGIC_SWAPPED; }
    int NBytesFree() const;
    int NRecordsFree() const;
    char* EndData() { return reinterpret_cast<char*>(this) + DB_BLOCKSIZE; }
    const char* GetEndData() const { return reinterpret_cast<const char*>(this) + DB_BLOCKSIZE; }

    void* Balloc(int size);
    DBFieldS* GetRecordB(int i);
    const DBFieldS* GetRecordB(int i) const;
    DBFieldS* NewRecordB();
    // Stores count strings packed, sharing an identical stored run; an
    // index, when given, finds the run without a scan.
    const char* StrAlloc(const char* const* strings, int count, DBWordIndex* index = nullptr);
    void DeleteRecords(const ABitMap& marks);
    void Compact();
    bool SwapBlock();
    bool Consistent(const DBFieldInfo* table) const;
};

static_assert(sizeof(DBRecordBlock) == DB_BLOCKSIZE, "a record block is 65548 bytes");

// Reverses a 2-, 4- or 8-byte value in place.
void swapBytes(void* address, int size);

#endif
