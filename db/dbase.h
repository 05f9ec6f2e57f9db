// The record engine: typed field values, field tables with sort orders,
// records sharing their field arrays, record lists and range queries.
#ifndef BV_DBASE_H
#define BV_DBASE_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

class ABitMap;
class DBField;
class DBFieldInfo;
class DBQuery;
class DBRecord;

// Type of a value; as the declared type of a field, 0 accepts any type.
enum DBDataType {
    DBDTunknown = 0,
    DBDTint = 1,
    DBDTfloat = 2,
    DBDTstring = 3
};

enum {
    DB_MAXARRAY = 512,        // values of one field taking part in any operation
    DB_MAXFIELDS = 128,       // names in a field table
    DB_MAXSORT = 15,          // keys of a sort order
    DB_NAMELEN = 64,          // a field name or description with its terminator
    DB_HASHMASK = 0x7fffffff  // record hash indices are 31-bit
};

// Flags of a value (DBField and DBFieldS).
enum {
    DBFV_ARRAY = 0x1,  // several values
    DBFV_OWNED = 0x2,  // owns its arrays and one reference per interned text
    DBFV_PACKED = 0x4, // texts lie one after another, each zero-terminated
    DBFV_OFFSET = 0x8  // the pointer is an offset from the holder's address
};

// Flags of a field in a field table; a table keeps only DBF_KEEPMASK.
enum {
    DBF_ARRAY = 0x1,
    DBF_DEFVIEW = 0x100,
    DBF_NOEDIT = 0x200,
    DBF_USER = 0x400,
    DBF_REQUIRED = 0x800,
    DBF_HASHKEY = 0x1000,
    DBF_USERDEF = 0x2000,
    DBF_KEEPMASK = 0x3f01
};

// The 8-byte slot of a record block: a single number inline, anything else
// by a byte offset from the slot's own address into the block's data area.
struct DBFieldS {
    uint8_t type;   // DBDataType
    uint8_t flags;  // DBFV_*: 0, 8, 9 or 13
    uint16_t count; // 0 = unset
    union {
        int32_t i;
        float f;
        int32_t offset;
    } val;

    void Clear();
    // Points the slot at data of the same block; false (unchanged) for
    // n <= 0, a single number, or null data. Inline: every stored value
    // but a single number comes here.
    bool SetOffsetArray(DBDataType t, int n, const void* data)
    {
        if (n <= 0 || n > 0xffff || (n == 1 && t != DBDTstring) || !data)
            return false;
        const long d = (long)((const char*)data - (const char*)this);
        if (d < INT32_MIN || d > INT32_MAX || d == 0)
            return false;
        type = (uint8_t)t;
        count = (uint16_t)n;
        if (t != DBDTstring)
            flags = DBFV_OFFSET | DBFV_ARRAY;
        else if (n == 1)
            flags = DBFV_OFFSET;
        else
            flags = DBFV_OFFSET | DBFV_ARRAY | DBFV_PACKED;
        val.offset = (int32_t)d; // with the fields above, every byte of the slot
        return true;
    }
    bool HasPointer() const;
    const void* GetPointer() const;
    // Address of value i (packed texts: the i-th text), or null.
    const void* GetPointer(int i) const;
};

// Display formatter: writes value into buffer (size bytes with the
// terminator); returns buffer, or null when nothing useful was written.
typedef char* (*DBFormatter)(char* buffer, int size, const DBField& value);

// One typed field value: unset, one value or a list of values of one type,
// owning its storage or borrowing it from a record block, another value or
// a caller's text.
class DBField {
public:
    DBField() {}
    DBField(const char* text); // borrows text
    DBField(const DBField& other);
    explicit DBField(float x);
    ~DBField()
    {
        if (flags & DBFV_OWNED) // else nothing to give back
            Clear();
    }

    void Clear();
    // Lets go of the value without giving back what it holds: for a copy
    // of a value whose storage another array owns.
    void Forget()
    {
        type = flags = 0;
        count = 0;
        v.ptr = nullptr;
    }
    DBDataType GetDT() const { return (DBDataType)type; }
    int GetNV() const { return count; }
    int GetFlags() const { return flags; }
    bool HasPointer() const;
    const void* GetPointer() const;
    const void* GetPointer(int i) const;

    void Set(int x);
    void Set(float x); // NaN and infinities are stored as 0
    void Set(const char* text); // interned copy
    DBField& operator=(int x) { Set(x); return *this; }
    DBField& operator=(float x) { Set(x); return *this; }
    DBField& operator=(const char* text); // borrows text
    // A null v changes nothing; n <= 0 clears; n == 1 stores a single value.
    void Set(const int* v, int n);
    void Set(const float* v, int n);
    void Set(const char* const* v, int n);
    // Splits text at separator into at most DB_MAXARRAY texts; returns
    // their number.
    int SetText(const char* text, char separator);

    DBField& operator=(const DBField& other);  // deep copy
    DBField& operator=(const DBField* other);  // borrows other's storage
    DBField& operator=(const DBFieldS& slot);  // deep copy of a stored slot
    DBField& operator=(const DBFieldS* slot);  // borrows a stored slot
    // Makes out[0..n) borrow slots[0..n), as that assignment to unset
    // fields would; out need not be constructed.
    static void BorrowSlots(DBField* out, const DBFieldS* slots, int n);

    // Copies up to n values of the exact type; returns the number copied.
    int Get(int* out, int n) const;
    int Get(float* out, int n) const;
    int Get(const char** out, int n) const;
    // Copies text value i, truncated to size - 1 characters; 0 or 1.
    int Get(char* buffer, int size, int i) const;
    // Sets out to value i alone; 0 or 1.
    int Get(DBField* out, int i) const;
    int GetInt(int i = 0) const;
    float GetFloat(int i = 0) const;
    // Texts as stored; numbers in one of 32 rotating buffers.
    const char* GetString(int i = 0) const;
    // Some text value equals text ignoring letter case (strcmp_nc).
    bool Match(const char* text) const;

    bool operator==(const DBField& other) const;
    // Equal for certain by the fields' bytes alone: the same inline
    // integer, or the same storage read the same way. False leaves it to
    // operator==; inline, as record compares ask it of every field.
    bool SameStorage(const DBField& o) const
    {
        if (type != o.type || flags != o.flags || count != o.count)
            return false;
        if (count == 0)
            return true;
        // Floats, even in one array, compare with a tolerance and NaN
        // differs from itself.
        if ((type != DBDTint && type != DBDTstring) || (flags & DBFV_OFFSET))
            return false;
        if (count == 1 && type == DBDTint)
            return v.i == o.v.i;
        return v.ptr == o.v.ptr;
    }
    // The text of a field holding exactly one (not as a list), or null:
    // lets record compares test the commonest value without a call.
    const char* OneText() const
    {
        if (type != DBDTstring || count != 1 || (flags & DBFV_ARRAY))
            return nullptr;
        if (flags & DBFV_OFFSET)
            return v.i ? reinterpret_cast<const char*>(this) + v.i : nullptr;
        return static_cast<const char*>(v.ptr);
    }
    // Sort order: negative, 0 or positive.
    int Compare(const DBField& other) const;
    unsigned long Hash(int bits) const;
    bool SortArray();

    // Range matching: some value lies between lo and hi.
    bool MatchRange(int lo, int hi) const;
    bool MatchRange(float lo, float hi) const;
    bool MatchRange(const char* lo, const char* hi) const;
    // Every bound pair (lo[i], hi[i]) is matched by some value.
    bool MatchRange(const DBField& lo, const DBField& hi) const;

private:
    void SetOwnedArray(DBDataType t, int n, void* array);
    void CopyFrom(DBDataType t, int n, int fl, const void* src, const char* what);
    const void* ResolvedPointer() const;
    template <class T> int GetNumbers(T* out, int n, DBDataType t) const;

    uint8_t type = 0;
    uint8_t flags = 0;
    uint16_t count = 0;
    union {
        int32_t i;
        float f;
        void* ptr;
    } v = {0};
};

bool operator!=(const DBField& a, const DBField& b);
DBField& operator+=(DBField& a, const DBField& b);
DBField& operator-=(DBField& a, const DBField& b);
DBField& operator&=(DBField& a, const DBField& b);
DBField& operator|=(DBField& a, const DBField& b);

// Relative closeness: |a / b - 1| <= tol, or |a| <= tol when b is 0.
template <typename T> bool RealClose(T a, T b, T tolerance);
template <> bool RealClose<float>(float a, float b, float tolerance);

// Marks in map (n bits) each position of values equal to some of others;
// returns the number marked.
int arrayMatches(const int* values, int n, ABitMap* map, const int* others, int m);
int arrayMatches(const float* values, int n, ABitMap* map, const float* others, int m);
int arrayMatches(const char* const* values, int n, ABitMap* map,
                 const char* const* others, int m);
int cmp_int32(const void* a, const void* b);
int cmp_float(const void* a, const void* b);
int cmp_string(const void* a, const void* b);
bool betweenStrings(const char* lo, const char* text, const char* hi);

// Record text forms of one value.
std::ostream& operator<<(std::ostream& out, const DBField& value);
std::istream& operator>>(std::istream& in, DBField& value);
void quoteString(std::ostream* out, const char* text);

// Record text gathered in memory, so that long runs of records reach a
// stream in few large writes; the bytes are those of the stream forms.
// Appends value's text (nothing when unset).
void appendFieldText(std::string* out, const DBField& value);
// Appends record's line, its values apart by separator.
void appendRecordText(std::string* out, const DBRecord& record, char separator);
// Writes text to out and empties it once it holds at least least bytes;
// false when out has failed.
bool writeText(std::ostream* out, std::string* text, size_t least);
const size_t DB_TEXTCHUNK = 65536;

// Field names: up to 128, each a position in records.
class DBFieldID {
public:
    DBFieldID();
    DBFieldID(const DBFieldID& other);
    ~DBFieldID();
    DBFieldID& operator=(const DBFieldID& other);

    void Clear();
    int GetNFields() const { return nfields; }
    const char* GetName(int i) const;
    int GetID(const char* name) const;
    // Appends a name; -1 when empty, duplicate, a 129th, or not usable in
    // a database header (see NameOK).
    int NewField(const char* name);
    int Field(const char* name);
    bool Rename(int i, const char* name);
    // Index here of field i of other, or -1.
    int XlateID(const DBFieldID* other, int i) const;
    // map[k] = index here of other's field k, or -1; true when the walk met
    // a difference.
    bool MapIDs(int* map, const DBFieldID* other) const;
    // Null-tolerant forms of the two above (self may be null).
    static int XlateID(const DBFieldID* self, const DBFieldID* other, int i);
    static bool MapIDs(const DBFieldID* self, int* map, const DBFieldID* other);

    // The field-name line of record text.
    int Read(std::istream* in, char* separator);
    void Write(std::ostream* out, char separator) const;

    // A name a database header reads back: 1 to 63 letters, digits, '_'.
    static bool NameOK(const char* name);
    // The rotation a hash key's value takes in a record hash index: the
    // name's 32-bit hash modulo 31, kept so that no record hashes it.
    int KeyShift(int i) const { return keyshift[i]; }

private:
    int nfields = 0;
    const char* names[DB_MAXFIELDS];
    short sorted[DB_MAXFIELDS];
    uint8_t keyshift[DB_MAXFIELDS];
};

// Sort keys: field + 1 ascending, ~field descending, 0 ends the keys.
class DBFieldSort {
public:
    DBFieldSort() { Clear(); }
    void Clear();
    bool AddSort(int field, bool reverse = false);
    bool PushSort(int field, bool reverse = false);
    // Field of key k (and its direction), -1 when none.
    int GetSort(int k, bool* reverse = nullptr) const;
    // The 16 raw entries (the last always 0).
    int* Array() { return key; }
    const int* Array() const { return key; }

private:
    int key[DB_MAXSORT + 1];
};

struct DBFDetails {
    int32_t type;      // DBDataType; 0 accepts any type
    uint32_t flags;    // DBF_* within DBF_KEEPMASK
    char description[DB_NAMELEN];
    DBFormatter formatter;
};

// A field table: names, per-field details and a default sort order.
class DBFieldInfo : public DBFieldID {
public:
    DBFieldInfo();
    DBFieldInfo(const DBFieldInfo& other);
    DBFieldInfo& operator=(const DBFieldInfo& other);
    virtual ~DBFieldInfo();

    // The field table block of a database header.
    virtual int WriteInfo(std::ostream* out, int depth) const;
    virtual int InfoSize() const;
    virtual int ReadInfo(std::istream* in);

    void Clear();
    // Null for a field the table does not have; inline, as every stored
    // value is checked against its field.
    const DBFDetails* GetDetails(int i) const { return GetDetails(this, i); }
    static const DBFDetails* GetDetails(const DBFieldInfo* self, int i)
    {
        if (!self || i < 0 || i >= self->GetNFields())
            return nullptr;
        return &self->details[i];
    }
    using DBFieldID::Field;
    // Defines or redefines a field; -1 when the name or description cannot
    // be stored in a database header.
    int Field(const char* name, DBDataType type, const char* description = nullptr,
              int flags = 0, DBFormatter formatter = nullptr);
    int Field(const char* name, const DBFDetails* details);
    void CopyFormat(const DBFieldInfo* other);
    int Read(std::istream* in, char* separator);

    DBFieldSort& SortOrder() { return defsort; }
    const DBFieldSort& SortOrder() const { return defsort; }

private:
    const char* ReadFieldLine(std::istream* in);

    DBFDetails details[DB_MAXFIELDS];
    DBFieldSort defsort;
};

// Type names of the header's field table: "unknown", "int", "float", "string".
extern const char* const DBdtypeName[4];

// Value formatters.
char* DBformatInteger(char* buffer, int size, const DBField& value);
char* DBformatFloat(char* buffer, int size, const DBField& value);
char* DBformatString(char* buffer, int size, const DBField& value);
char* DBformatUnknown(char* buffer, int size, const DBField& value);
char* DBformatArray(char* buffer, int size, const DBField& value);

// The header in front of every field array a link allocates (a borrowed
// array, state -1, has none).
struct DBFieldBlock {
    int32_t holders;    // links holding the array
    int16_t length;     // its fields
    int8_t derived;     // made by DBRLink::Own: 1 borrows values, 2 no more
    int8_t allBorrowed; // a stored record's view: no value to give back
};

// A field array shared by record handles. A read-only array may stop
// short of the record's fields: those past `used` are unset.
//
// Two counts of sharing: `references` counts the handles of one record
// (edits through any of them show in all), while the array itself counts
// the links that hold it as copies of each other, until one of them is
// changed (Own): copying a record then costs no field copies, and the
// changed one borrows the values it did not change from the array it
// copied.
struct DBRLink {
    explicit DBRLink(int n);
    ~DBRLink() { Init(0); }
    // From a free list of links: null when out of memory.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    void Init(int n);
    void GrowTo(int n);
    // Holds source's array as a copy of it; this link must hold none.
    void Share(DBRLink* source);
    // Whether another link holds this array too.
    bool Shared() const { return state >= 0 && fields && Block()->holders > 1; }
    // Gives this link an array of its own before a change; false when
    // out of memory (the array stays shared and must not change).
    bool Own() { return !Shared() || OwnCopy(); }
    // Lets go of the array: deletes it unless borrowed or still shared.
    void ReleaseFields();
    // Makes field i this array's own before it changes in place, with
    // its value when keepValue; false when out of memory.
    bool Detach(int i, bool keepValue)
    {
        return state < 0 || !fields || Block()->derived != 1 || DetachBorrowed(i, keepValue);
    }

    DBField* fields = nullptr;
    int16_t allocated = 0;  // the record's fields
    int16_t state = 0; // 0 writable, 1 read-only, -1 borrowed
    int references = 1;
    int32_t hashindex = -2; // -2 unknown, -1 none
    int16_t used = 0;  // entries of fields; allocated unless read-only

private:
    DBRLink(const DBRLink&) = delete;
    DBRLink& operator=(const DBRLink&) = delete;
    const DBFieldBlock* Block() const { return reinterpret_cast<const DBFieldBlock*>(fields) - 1; }
    bool OwnCopy();
    bool DetachBorrowed(int i, bool keepValue);
};

// A handle on a shared field array, read through a field table. Handles
// may be moved by copying their bytes.
class DBRecord {
public:
    DBRecord() {}
    explicit DBRecord(const DBFieldInfo* table) { Init(table, false); }
    DBRecord(const DBRecord& other) { *this = other; }
    ~DBRecord() { Free(); }

    void Empty();
    void Free();
    void Init();
    const DBFieldInfo* Init(const DBFieldInfo* table, bool fixed);
    bool Link(DBRecord* other);
    bool IsLinked(const DBRecord* other = nullptr) const;
    // What linked records share (null when unlinked): equal for exactly
    // the records IsLinked pairs.
    const void* LinkKey() const { return link; }
    bool Take(DBRecord* other);
    bool ReadOnly() const;
    bool SetReadOnly(bool flag);

    const DBFieldInfo* GetFieldInfo() const { return table; }
    int GetNFields() const { return table ? table->GetNFields() : 0; }
    int GetNAlloc() const
    {
        if (!link || !table)
            return 0;
        const int n = table->GetNFields();
        return n < link->allocated ? n : link->allocated;
    }
    int GetNAssigned() const;
    // GetNAssigned() > 0, stopping at the first assigned field.
    bool AnyAssigned() const;
    const DBField* GetField(int i) const
    {
        if (i < 0 || i >= GetNAlloc() || i >= link->used || link->fields[i].GetNV() == 0)
            return nullptr;
        return &link->fields[i];
    }
    // The array of fields that may be set, their number in *n: GetField(i)
    // is &array[i] when that one is set, and every field past them is
    // unset. Null (*n = 0) without a table.
    const DBField* StoredFields(int* n) const
    {
        *n = GetNAlloc();
        if (*n > 0 && *n > link->used)
            *n = link->used;
        return *n > 0 ? link->fields : nullptr;
    }
    const char* GetFieldName(int i) const;
    const DBFDetails* GetFieldDetails(int i) const;
    const DBField& operator[](int i) const;
    long HashIndex() const;
    // The index as far as it is known, without computing it: -2 when not.
    long KnownHashIndex() const;
    // Gives the index of a record known to hold the same values (a
    // stored copy of it), so that it is not computed again.
    void SetHashIndex(long h)
    {
        if (link)
            link->hashindex = (int32_t)h;
    }
    char* FormatField(int i, char* buffer, int size) const;
    const DBFieldSort* GetSort() const { return sort; }
    void SetSort(const DBFieldSort* s) { sort = s; }

    bool PrepField(int i, DBDataType type, int n);
    bool SetField(int i, int x);
    bool SetField(int i, float x);
    bool SetField(int i, const char* text);
    bool SetField(int i, const int* v, int n);
    bool SetField(int i, const float* v, int n);
    bool SetField(int i, const char* const* v, int n);
    bool SetField(int i, const DBField& value);
    bool SetField(int i, const DBRecord& other);
    int SetText(int i, const char* text, char separator);
    void ClearField(int i);
    void Clear();
    int FillFrom(const DBRecord& other);

    DBRecord& operator=(const DBRecord& other);
    bool operator==(const DBRecord& other) const;
    // operator== as far as it is known without computing or saying
    // anything, so that other threads may ask it: 1 equal, 0 not, -1 when
    // only operator== can tell (a hash index not known yet, two tables, or
    // a value whose compare reports).
    int EqualIfKnown(const DBRecord& other) const;
    DBRecord& operator&=(const DBRecord& other);
    DBRecord& operator|=(const DBRecord& other);
    int Compare(const DBRecord& other) const;

    bool Pseudo(const DBFieldInfo* table, const DBField* fields, int n);
    bool Pseudo(const DBFieldInfo* table, const DBFieldS* slots, int n);

    int Read(std::istream* in, char separator);
    void Write(std::ostream* out, char separator) const;
    bool MatchQuery(const DBQuery* q) const;

    static const DBField Efield; // always unset

private:
    friend class DBRecordList;
    bool Rebind(const DBFieldInfo* table);
    bool Shareable(const DBRecord& other) const;
    bool SameFields(const DBRecord& b, bool* undecided = nullptr) const;
    int Stored() const;
    bool Widen();
    long ComputeHashIndex() const;
    void MarkHash(int i, int64_t value);
    template <class T> bool SetValues(int i, DBDataType type, const T* v, int n);

    DBRLink* link = nullptr;
    const DBFieldInfo* table = nullptr;
    bool fixed = false;
    const DBFieldSort* sort = nullptr;
};

bool operator!=(const DBRecord& a, const DBRecord& b);
int DBrecordCmp(const void* a, const void* b);

// A walk over a long list waits on each record's link and then on its
// field array, both long out of the cache. Called at record i, this
// fetches the link of the record 12 places ahead and, of the array of the
// one 4 places ahead, its header and `lines` cache lines from there
// (DBFetchWhole: to its last field; 0: the link alone).
const int DBFetchWhole = -1;
inline void DBFetchAhead(const DBRecord* records, int size, int i, int lines)
{
    const int nearStep = 4, farStep = 12;
    if (i + farStep < size)
        __builtin_prefetch(records[i + farStep].LinkKey());
    if (lines == 0 || i + nearStep >= size)
        return;
    const DBRLink* link = static_cast<const DBRLink*>(records[i + nearStep].LinkKey());
    if (!link || !link->fields)
        return;
    const char* at = reinterpret_cast<const char*>(link->fields) - sizeof(DBFieldBlock);
    const char* end = lines == DBFetchWhole ? reinterpret_cast<const char*>(link->fields + link->used)
                                            : at + 64 * lines;
    for (; at < end; at += 64)
        __builtin_prefetch(at);
}

// A growable array of record handles bound to one field table.
class DBRecordList {
public:
    explicit DBRecordList(const DBFieldInfo* table = nullptr, int n = 0);
    DBRecordList(const DBRecordList& other) { *this = other; }
    ~DBRecordList() { Resize(0); }

    void Empty();
    int Init(const DBFieldInfo* table, int n = 0);
    int Resize(int n);
    int GetSize() const { return size; }
    int GetCapacity() const { return capacity; }
    const DBFieldInfo* GetFieldInfo() const { return table; }
    DBRecord* Array() { return records; }
    const DBRecord* GetArray() const { return records; }
    DBRecord& operator[](int i);
    const DBRecord& operator[](int i) const;
    DBRecord& Get(int i) { return (*this)[i]; }

    DBRecord& NewRecord();
    int FindRecord(const DBRecord& r) const;
    int FindFirst(const DBQuery* q);
    int FindNext();
    // r becomes what every record shares.
    void Intersection(DBRecord* r, bool accumulate = false) const;
    int Compact(bool dropEmpty);
    void Sort();
    int LinkAll(DBRecordList* other);
    // When this list is empty and every record of other is of its table,
    // other's records become this list's as they are (other is left
    // empty, no record is touched); false, nothing done, otherwise.
    bool TakeAll(DBRecordList* other);
    DBRecordList& operator=(const DBRecordList& other);
    DBFieldSort& SortOrder() { return sortorder; }

    int Read(std::istream* in, char* separator, DBFieldInfo* table = nullptr);
    void Write(std::ostream* out, char separator) const;

    static DBRecord dummy; // shared empty record

private:
    const DBFieldInfo* table = nullptr;
    DBRecord* records = nullptr;
    int size = 0;
    int capacity = 0;
    const DBQuery* scanquery = nullptr;
    int scanpos = 0;
    DBFieldSort sortorder;
};

// One term of a query: a record matches when each field set in the low
// bounds has a value between low and high (high unset: equal to low).
// Terms chain by OR.
class DBQuery {
public:
    explicit DBQuery(const DBFieldInfo* table, bool allowUnset = false);
    explicit DBQuery(DBQuery* next); // a new term before next
    ~DBQuery();

    DBRecord& Low() { return low; }
    DBRecord& High() { return high; }
    const DBRecord& Low() const { return low; }
    const DBRecord& High() const { return high; }
    bool AllowUnset() const { return allowunset; }
    void SetAllowUnset(bool flag) { allowunset = flag; }
    DBQuery* Next() const { return next; }
    const ABitMap* GetHashSet() const { return hashset; }

    long HashIndex() const;
    bool HashSet(ABitMap* map);
    bool HashReject(long h) const;
    const DBQuery* FirstPossible(long h) const;
    const DBQuery* NextPossible(long h) const;

private:
    DBQuery(const DBQuery&) = delete;
    DBQuery& operator=(const DBQuery&) = delete;

    DBRecord low;
    DBRecord high;
    bool allowunset = false;
    DBQuery* next = nullptr;
    ABitMap* hashset = nullptr;
};

#endif
