// What a catalog page knows of its records' values without walking them
// again: which records may hold a text equal to a given one (equal as
// strcmp_nc compares, letter case and leading zeros aside), and the
// distinct texts of a field. Each part is made from the page's block on
// first use, one field at a time; the page drops its index whenever its
// records change or its block is read again, so the index never outlives
// the records it describes and the file does not change.
//
// And a set of distinct texts in the order of istrcmp, for value lists.
#ifndef BV_DBPAGEINDEX_H
#define BV_DBPAGEINDEX_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct DBRecordBlock;

class DBPageIndex {
public:
    // The records of b, ascending and each once, with a text in slot
    // field whose strkey_nc is key: every record that can match, and
    // maybe a few more.
    void Candidates(const DBRecordBlock* b, int field, uint64_t key, std::vector<int>* out);
    // The distinct values of slot field in b as DBField::GetString gives
    // them, each followed by a zero byte; their number in *count.
    const std::string& Texts(const DBRecordBlock* b, int field, int* count);

private:
    struct Keys {
        int field;
        // In record order: 16 bits of the text's key above the record's.
        std::vector<uint32_t> entries;
    };
    struct TextList {
        int field;
        int count;
        std::string packed;
    };
    const Keys& KeysOf(const DBRecordBlock* b, int field);

    std::vector<Keys> keys;
    std::vector<TextList> texts;
};

// Distinct texts. Work() counts bytes hashed or compared and comparisons
// made, so that tests can bound the cost of a list without timing it.
class DBValueSet {
public:
    DBValueSet();
    void Add(std::string_view text);
    size_t Size() const { return seen.size(); }
    // The texts in istrcmp order, valid while the set lives.
    std::vector<const char*> Sorted();
    uint64_t Work() const { return work; }

private:
    struct Hash {
        uint64_t* work;
        size_t operator()(std::string_view s) const;
    };
    struct Equal {
        uint64_t* work;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    uint64_t work = 0;
    std::deque<std::string> owned;
    std::unordered_set<std::string_view, Hash, Equal> seen;
};

#endif
