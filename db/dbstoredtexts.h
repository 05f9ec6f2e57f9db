// Where the texts of records being added to a block went. Records copied
// from one another hold the same interned texts, so a run stored once is
// found again by the texts' addresses instead of by searching the block.
//
// A run is always stored at the highest position holding its bytes, and
// data only grows downwards while records are added: the position noted
// for a run stays the one a search would find until data is given back.
// Only interned texts may be noted (their addresses name their bytes), and
// only for as long as the records holding them stay alive.
#ifndef BV_DBSTOREDTEXTS_H
#define BV_DBSTOREDTEXTS_H

#include <cstdint>
#include <memory>

struct DBRecordBlock;

class DBStoredTexts {
public:
    enum { MAXRUN = 4 }; // texts of a run that can be noted

    DBStoredTexts();
    ~DBStoredTexts();

    // Forgets every run (data of the block was given back).
    void Clear();
    // Where the run of n texts lies in b; null when not noted (a block
    // other than the last one noted forgets everything).
    const char* Find(const DBRecordBlock* b, const char* const* texts, int n);
    // Notes that the run of n texts is stored at position stored of b.
    void Note(const DBRecordBlock* b, const char* const* texts, int n, const char* stored);

private:
    enum { NSLOTS = 1024, MAXUSED = NSLOTS * 3 / 4 };
    struct Slot {
        const char* texts[MAXRUN];
        int32_t offset;      // bytes before the block's end
        uint16_t count;
        uint16_t generation; // the slot is empty unless it is the current one
    };
    static unsigned SlotOf(const char* const* texts, int n);
    bool Bind(const DBRecordBlock* b, bool make);

    std::unique_ptr<Slot[]> slots;
    const DBRecordBlock* block = nullptr;
    int used = 0;
    uint16_t generation = 1;

    DBStoredTexts(const DBStoredTexts&) = delete;
    DBStoredTexts& operator=(const DBStoredTexts&) = delete;
};

#endif
