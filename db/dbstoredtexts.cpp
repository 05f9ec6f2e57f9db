/*
 * Remembers where runs of text pointers were stored in one record block, so that the same run can
 * be found again. Runs are compared by pointer value, not by characters, in a hash table with
 * linear probing. Find and Note both bind the table to the block passed in, and a different block
 * empties it.
 */
#include "dbstoredtexts.h"

#include <cstring>
#include <new>

#include "dbblock.h"

DBStoredTexts::DBStoredTexts() = default;

DBStoredTexts::~DBStoredTexts() = default;

// Emptying every slot at once: a new generation, the slots wiped only
// when the counter comes round again.
void DBStoredTexts::Clear()
{
    used = 0;
    if (++generation == 0) {
        if (slots)
            std::memset(static_cast<void*>(slots.get()), 0, sizeof(Slot) * NSLOTS);
        // Zeroed slots carry generation 0, so the counter skips that value to keep them reading as
        // empty.
        generation = 1;
    }
}

// The slots are made at the first note: most calls add one record.
bool DBStoredTexts::Bind(const DBRecordBlock* b, bool make)
{
    if (b != block) {
        Clear();
        block = b;
    }
    if (!slots && make)
        slots.reset(new (std::nothrow) Slot[NSLOTS]());
    return slots != nullptr;
}

unsigned DBStoredTexts::SlotOf(const char* const* texts, int n)
{
    uint64_t h = (uint64_t)n;
    for (int i = 0; i < n; i++)
        h = (h ^ (uint64_t)(uintptr_t)texts[i]) * 0x9e3779b97f4a7c15ull;
    // The mask works as a modulus only while NSLOTS is a power of two.
    return (unsigned)(h >> 40) & (NSLOTS - 1);
}

// Whether the count texts held are the run of n texts.
static inline bool same_run(const char* const* held, int count, const char* const* texts, int n)
{
    if (count != n || held[0] != texts[0])
        return false;
    for (int i = 1; i < n; i++)
        if (held[i] != texts[i])
            return false;
    return true;
}

const char* DBStoredTexts::Find(const DBRecordBlock* b, const char* const* texts, int n)
{
    if (b != block)
        Bind(b, false);
    if (n <= 0 || n > MAXRUN || !slots)
        return nullptr;
    // A slot of another generation ends the probe, so the table must never fill up; the MAXUSED
    // limit in Note bounds it.
    for (unsigned k = SlotOf(texts, n);; k = (k + 1) & (NSLOTS - 1)) {
        const Slot& s = slots[k];
        if (s.generation != generation)
            return nullptr;
        if (same_run(s.texts, s.count, texts, n))
            return b->GetEndData() - s.offset;
    }
}

void DBStoredTexts::Note(const DBRecordBlock* b, const char* const* texts, int n,
                         const char* stored)
{
    // Bind has to run before the used test, because a change of block sets used back to 0. If the
    // slots cannot be allocated, the note is just dropped.
    if (n <= 0 || n > MAXRUN || !stored || !Bind(b, true) || used >= MAXUSED)
        return;
    for (int i = 0; i < n; i++)
        if (!texts[i])
            return;
    unsigned k = SlotOf(texts, n);
    while (slots[k].generation == generation) {
        const Slot& s = slots[k];
        if (same_run(s.texts, s.count, texts, n))
            return;
        k = (k + 1) & (NSLOTS - 1);
    }
    Slot& s = slots[k];
    std::memcpy(s.texts, texts, sizeof(char*) * (size_t)n);
    // Kept as the distance back from the end of the data: end 1000 and text at 900 give 100, which
    // Find subtracts from the current end.
    s.offset = (int32_t)(b->GetEndData() - stored);
    s.count = (uint16_t)n;
    s.generation = generation;
    used++;
}
