// Interned strings, the library hash, text comparisons and sorted sets of
// interned strings.
#ifndef BV_PSTRINGS_H
#define BV_PSTRINGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Hash of length bytes in the low `bits` bits (1 to 64; anything else
// means 64). Its values are stored in catalog files: never change it.
uint64_t memhash(const void* data, size_t length, int bits);
uint64_t strhash(const char* text, int bits);
// Hash of the lower-cased text, in 4096-byte chunks; 0 for "".
uint64_t strhash_nc(const char* text, int bits);

// Byte order with signed bytes; equal pointers (two nulls too) are equal,
// a null orders first.
int istrcmp(const char* a, const char* b);
// Case-insensitive order in which digit runs compare by value.
int strcmp_nc(const char* a, const char* b);
// A key of text under strcmp_nc: texts it calls equal have equal keys
// (letter case and leading zeros of digit runs aside). Not stored.
uint64_t strkey_nc(const char* text);
// First case-insensitive occurrence of pattern in text, or null.
const char* strstr_nc(const char* text, const char* pattern);

// Returned by strlink when memory is exhausted; never counted.
extern const char strNoMemory[];

// Interned copy of text with one more reference; null for null.
const char* strlink(const char* text);
// Releases one reference of an interned pointer.
void strunlink(const char* text);
// strlink and strunlink of a pointer that strlink returned, without the
// table look-up while other references remain.
const char* strrelink(const char* interned);
void strunlink_interned(const char* interned);
// Diagnostic dump of the intern table.
void strprinttab(FILE* fp);

// Sorted set (by istrcmp) of distinct interned strings.
class PStringSet {
public:
    PStringSet() = default;
    PStringSet(const PStringSet& other);
    ~PStringSet() { Clear(); }
    PStringSet& operator=(const PStringSet& other);

    void Clear();
    bool Insert(const char* text);
    // Inserts texts[count-1] down to texts[0]; returns how many were new.
    int Add(const char* const* texts, int count);
    bool Delete(const char* text);
    int Find(const char* text) const;
    bool InSet(const char* text) const { return Find(text) >= 0; }
    int GetSize() const { return size; }
    const char* operator[](int i) const;

private:
    const char** items = nullptr; // null-terminated when allocated
    int capacity = 0;
    int size = 0;
};

// The member closest to text within a few typing errors, or null.
const char* typo_match(const char* text, const PStringSet& set);

#endif
