// Field tables: names with a sorted index, per-field details, sort orders
// and the value formatters.
#include "dbase.h"

#include <charconv>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "bvcompat.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "pstrings.h"

// Keeps tables of named, typed fields, orders sort keys over them, turns field values into text
// and moves a table to and from its text block in a database header. DBFieldID maps names to
// indices: names holds them in the order they were added, and sorted lists the same indices in
// name order for searching and merging. DBFieldInfo adds an entry in details at each index and a
// default DBFieldSort, whose keys are field numbers in that same numbering. WriteInfo prints the
// sort order and then one line per field. ReadInfo parses that layout back, and defines the fields
// before it accepts sort keys.
const char* const DBdtypeName[4] = {"unknown", "int", "float", "string"};

// ---- names ----

static uint8_t key_shift(const char* name) { return (uint8_t)(strhash(name, 32) % 31); }

DBFieldID::DBFieldID() {}

// The assignment begins with Clear, which reads nfields, so nfields must already be 0 when this
// body runs.
DBFieldID::DBFieldID(const DBFieldID& other) { *this = other; }

DBFieldID::~DBFieldID() { Clear(); }

DBFieldID& DBFieldID::operator=(const DBFieldID& other)
{
    // Without this test, Clear would drop the names about to be copied.
    if (&other == this)
        return *this;
    Clear();
    for (int i = 0; i < other.nfields; i++) {
        // Takes a link of its own on the name, which this table's Clear gives back later, so the
        // two tables can be destroyed in either order.
        names[i] = strlink(other.names[i]);
        sorted[i] = other.sorted[i];
        keyshift[i] = other.keyshift[i];
    }
    nfields = other.nfields;
    return *this;
}

void DBFieldID::Clear()
{
    while (nfields > 0)
        strunlink(names[--nfields]);
}

const char* DBFieldID::GetName(int i) const
{
    return (i >= 0 && i < nfields) ? names[i] : nullptr;
}

int DBFieldID::GetID(const char* name) const
{
    if (!name)
        return -1;
    // Short tables are scanned in index order; from 12 fields on, a binary search runs through
    // sorted. Both use istrcmp, the comparison that also orders sorted, so they agree on what
    // counts as the same name.
    if (nfields <= 11) {
        for (int i = 0; i < nfields; i++)
            if (!istrcmp(names[i], name))
                return i;
        return -1;
    }
    int lo = 0, hi = nfields - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        // mid is a position in name order, and sorted[mid] turns it into the field index that
        // callers expect.
        int c = istrcmp(names[sorted[mid]], name);
        if (c == 0)
            return sorted[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

bool DBFieldID::NameOK(const char* name)
{
    if (!name)
        return false;
    size_t n = 0;
    for (; name[n]; n++) {
        unsigned char c = (unsigned char)name[n];
        // Explicit ASCII ranges keep the answer independent of the locale, which isalnum would
        // not. A leading digit is accepted.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    // The length limit counts the terminator, so a passing name fits a buffer of DB_NAMELEN bytes
    // such as those in ReadFieldLine.
    return n > 0 && n < DB_NAMELEN;
}

// Appends a field and returns its index, or -1 for an empty or bad name, a full table or a name
// already present. Existing indices stay as they are; only positions in sorted move.
int DBFieldID::NewField(const char* name)
{
    if (!name || !*name || nfields >= DB_MAXFIELDS)
        return -1;
    if (!NameOK(name)) {
        if (std::strlen(name) >= DB_NAMELEN)
            dmessagef(DMCparameter, __FILE__, __LINE__,
                      "Field name '%.40s...' is longer than 63 characters", name);
        else
            dmessagef(DMCparameter, __FILE__, __LINE__,
                      "Field name '%s' may hold only letters, digits and '_'", name);
        return -1;
    }
    const char* s = strlink(name);
    if (!s || s == strNoMemory)
        return -1;
    // Walks back from the end to the insertion point. With names b, d and a new c, sorted is {0,
    // 1}; j stops at 1 and sorted becomes {0, 2, 1}.
    int j = nfields;
    while (j > 0 && istrcmp(names[sorted[j - 1]], s) > 0)
        j--;
    // The loop stops at the first entry not greater than s, so a duplicate can only be the entry
    // just before j. The link taken above must then be given back.
    if (j > 0 && !istrcmp(names[sorted[j - 1]], s)) {
        strunlink(s);
        return -1;
    }
    std::memmove(&sorted[j + 1], &sorted[j], sizeof(short) * (size_t)(nfields - j));
    sorted[j] = (short)nfields;
    names[nfields] = s;
    keyshift[nfields] = key_shift(s);
    return nfields++;
}

// Finds the field or creates it. A null name passes through GetID as -1 and is then refused by
// NewField.
int DBFieldID::Field(const char* name)
{
    int i = GetID(name);
    return i >= 0 ? i : NewField(name);
}

// Changes the name while the field keeps its index, so details and sort keys that refer to it stay
// valid. A name that compares equal returns true and leaves the stored text untouched.
bool DBFieldID::Rename(int i, const char* name)
{
    if (i < 0 || i >= nfields || !name || !*name)
        return false;
    if (!istrcmp(names[i], name))
        return true;
    if (GetID(name) >= 0)
        return false;
    if (!NameOK(name)) {
        dmessagef(DMCparameter, __FILE__, __LINE__,
                  "Field name '%.40s' cannot be stored in a database header", name);
        return false;
    }
    // The new name is linked before the old one is released, so a failure here leaves the field as
    // it was.
    const char* s = strlink(name);
    if (!s || s == strNoMemory)
        return false;
    strunlink(names[i]);
    names[i] = s;
    keyshift[i] = key_shift(s);
    // sorted holds each index exactly once, so this search ends without a bounds test.
    int j = 0;
    while (sorted[j] != i)
        j++;
    // Slides the neighbours over the old slot until the new name is in order. At most one of the
    // two loops moves anything, as the other entries were already sorted.
    while (j + 1 < nfields && istrcmp(s, names[sorted[j + 1]]) > 0) {
        sorted[j] = sorted[j + 1];
        j++;
    }
    while (j > 0 && istrcmp(s, names[sorted[j - 1]]) < 0) {
        sorted[j] = sorted[j - 1];
        j--;
    }
    sorted[j] = (short)i;
    return true;
}

int DBFieldID::XlateID(const DBFieldID* other, int i) const
{
    return XlateID(this, other, i);
}

// Converts index i of other into the index of the same name in self, or -1. The equal pointer test
// avoids a search when both tables hold the interned name at the same index.
int DBFieldID::XlateID(const DBFieldID* self, const DBFieldID* other, int i)
{
    if (!self || !other || i < 0 || i >= other->nfields)
        return -1;
    if (self == other || (i < self->nfields && self->names[i] == other->names[i]))
        return i;
    return self->GetID(other->names[i]);
}

bool DBFieldID::MapIDs(int* map, const DBFieldID* other) const
{
    return MapIDs(this, map, other);
}

bool DBFieldID::MapIDs(const DBFieldID* self, int* map, const DBFieldID* other)
{
    if (!other || !map)
        return false;
    // With no table to map into, each field of other gets -1.
    if (!self) {
        for (int k = 0; k < other->nfields; k++)
            map[k] = -1;
        return true;
    }
    if (self == other) {
        for (int k = 0; k < other->nfields; k++)
            map[k] = k;
        return false;
    }
    // Names are interned, so tables made from one list match pointer by
    // pointer at the same indices.
    int same = self->nfields == other->nfields ? 0 : -1;
    while (same >= 0 && same < other->nfields && self->names[same] == other->names[same])
        same++;
    if (same == other->nfields) {
        for (int k = 0; k < other->nfields; k++)
            map[k] = k;
        return false;
    }
    bool differ = self->nfields < other->nfields;
    int j = 0;
    // Merges the two name orders in one pass. With self {b, a} and other {a, c}, a maps to 1 and c
    // to -1. map is indexed by other's field number, so it needs room for other->nfields entries.
    for (int k = 0; k < other->nfields; k++) {
        int b = other->sorted[k];
        const char* name = other->names[b];
        while (j < self->nfields && istrcmp(self->names[self->sorted[j]], name) < 0) {
            j++;
            differ = true;
        }
        if (j < self->nfields && !istrcmp(self->names[self->sorted[j]], name))
            map[b] = self->sorted[j++];
        else {
            map[b] = -1;
            differ = true;
        }
    }
    return differ;
}

// ---- sort orders ----

void DBFieldSort::Clear() { std::memset(key, 0, sizeof key); }

namespace {

// Zero has to stay free as the end mark, so ascending keys are field + 1 and descending ones
// ~field. Field 2 gives 3 or -3, and field 0 gives 1 or -1.
int sort_key(int field, bool reverse) { return reverse ? ~field : field + 1; }

int key_field(int k) { return k > 0 ? k - 1 : ~k; }

} // namespace

// Adds a less significant key after the present ones. It refuses a field already in the list, in
// either direction, and a full list.
bool DBFieldSort::AddSort(int field, bool reverse)
{
    if (field < 0)
        return false;
    int k = 0;
    for (; k < DB_MAXSORT && key[k]; k++)
        if (key_field(key[k]) == field)
            return false;
    if (k >= DB_MAXSORT)
        return false;
    key[k] = sort_key(field, reverse);
    return true;
}

// Makes field the most significant key. If it is already listed, its old key is overwritten by the
// shift: pushing field 1 onto {3, -1, 2} gives {2, 3, -1}.
bool DBFieldSort::PushSort(int field, bool reverse)
{
    if (field < 0)
        return false;
    int k = 0;
    while (k < DB_MAXSORT && key[k] && key_field(key[k]) != field)
        k++;
    if (k >= DB_MAXSORT)
        k = DB_MAXSORT - 1; // the last key drops out
    for (; k > 0; k--)
        key[k] = key[k - 1];
    key[0] = sort_key(field, reverse);
    // Readers of the raw array stop at a zero, so the slot after the last possible key must hold
    // one.
    key[DB_MAXSORT] = 0;
    return true;
}

// Returns the field of the k-th key, or -1 past the end, in which case *reverse is left unset.
int DBFieldSort::GetSort(int k, bool* reverse) const
{
    if (k < 0 || k >= DB_MAXSORT || !key[k])
        return -1;
    if (reverse)
        *reverse = key[k] < 0;
    return key_field(key[k]);
}

// ---- field tables ----

DBFieldInfo::DBFieldInfo() { std::memset(details, 0, sizeof details); }

DBFieldInfo::DBFieldInfo(const DBFieldInfo& other) : DBFieldID(other)
{
    std::memcpy(details, other.details, sizeof details);
    defsort = other.defsort;
}

DBFieldInfo& DBFieldInfo::operator=(const DBFieldInfo& other)
{
    if (&other == this)
        return *this;
    DBFieldID::operator=(other);
    std::memcpy(details, other.details, sizeof details);
    defsort = other.defsort;
    return *this;
}

DBFieldInfo::~DBFieldInfo() {}

void DBFieldInfo::Clear()
{
    defsort.Clear();
    DBFieldID::Clear();
    std::memset(details, 0, sizeof details);
}

namespace {

// The header writes descriptions between double quotes.
bool description_ok(const char* description)
{
    if (description && std::strchr(description, '"')) {
        dmessagef(DMCparameter, __FILE__, __LINE__,
                  "Field description '%.63s' may not hold a double quote", description);
        return false;
    }
    return true;
}

DBFormatter default_formatter(DBDataType type, int flags)
{
    // The array flag wins over the type, because DBformatArray chooses a formatter for each
    // element itself.
    if (flags & DBF_ARRAY)
        return DBformatArray;
    switch (type) {
    case DBDTint:
        return DBformatInteger;
    case DBDTfloat:
        return DBformatFloat;
    case DBDTstring:
        return DBformatString;
    default:
        return DBformatUnknown;
    }
}

} // namespace

// Defines a field or redefines an existing one under the same index. Type and description are
// checked before the name is registered, so a refusal for either adds no field.
int DBFieldInfo::Field(const char* name, DBDataType type, const char* description, int flags,
                       DBFormatter formatter)
{
    if ((int)type < 0 || (int)type > DBDTstring) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Bad data type %d for field", (int)type);
        return -1;
    }
    if (!description_ok(description))
        return -1;
    // The count before the call tells old fields from new: an index below it was already in the
    // table.
    int old = GetNFields();
    int i = DBFieldID::Field(name);
    if (i < 0)
        return -1;
    DBFDetails& d = details[i];
    // A redefinition that names no formatter keeps the one already set, provided type and array
    // flag still match. An int field redefined as a string gets the default instead, since an
    // integer formatter would return null for its values.
    if (!formatter && i < old && d.type == type && (d.flags & DBF_ARRAY) == (unsigned)(flags & DBF_ARRAY))
        formatter = d.formatter;
    if (!formatter)
        formatter = default_formatter(type, flags);
    d.type = type;
    // An empty description falls back to the field name. That also matters for the header, where
    // ReadFieldLine rejects an empty description.
    strlcpy(d.description, description && *description ? description : GetName(i),
            sizeof d.description);
    d.flags = (uint32_t)flags & DBF_KEEPMASK;
    d.formatter = formatter;
    return i;
}

int DBFieldInfo::Field(const char* name, const DBFDetails* d)
{
    if (!d)
        return -1;
    char desc[DB_NAMELEN];
    // The local copy is cut to DB_NAMELEN and is the text that gets checked, so a quote beyond the
    // cut does not cause a refusal. It replaces the description after the structure copy below.
    strlcpy(desc, d->description, sizeof desc);
    if (!description_ok(desc))
        return -1;
    int i = DBFieldID::Field(name);
    if (i < 0)
        return -1;
    details[i] = *d;
    std::memcpy(details[i].description, desc, sizeof desc);
    return i;
}

void DBFieldInfo::CopyFormat(const DBFieldInfo* other)
{
    if (!other)
        return;
    for (int k = 0; k < other->GetNFields(); k++) {
        // Fields are paired by name, not by index. The type must match too, because the typed
        // formatters return null for a value of another type.
        int j = XlateID(other, k);
        if (j >= 0 && details[j].type == other->details[k].type)
            details[j].formatter = other->details[k].formatter;
    }
}

int DBFieldInfo::Read(std::istream* in, char* separator)
{
    // This Clear also empties details and the default sort, so nothing from the old table carries
    // over to the fields read next.
    Clear();
    return DBFieldID::Read(in, separator);
}

int DBFieldInfo::InfoSize() const { return 18532; }

// Writes the block in the form ReadInfo expects, without the closing brace that ends it there.
// Returns the field count, or -1 for a null or failed stream.
int DBFieldInfo::WriteInfo(std::ostream* out, int depth) const
{
    if (!out)
        return -1;
    std::ostream& o = *out;
    auto tabs = [&] {
        for (int t = 0; t < depth; t++)
            o << '\t';
    };
    tabs();
    o << "SortOrder =";
    // Prints the raw keys and a closing 0: descending field 0 followed by ascending field 2 comes
    // out as "SortOrder = -1 3 0".
    for (int k = 0; k < DB_MAXSORT && defsort.Array()[k]; k++)
        o << ' ' << defsort.Array()[k];
    o << " 0\n";
    for (int i = 0; i < GetNFields(); i++) {
        const DBFDetails& d = details[i];
        // A type outside the name table is written as "unknown" rather than used as an index.
        int t = d.type >= 0 && d.type <= DBDTstring ? d.type : 0;
        tabs();
        o << '"' << GetName(i) << "\",\t" << d.flags << ",\t" << DBdtypeName[t] << ",\t\""
          << d.description << "\"\n";
    }
    return o.fail() ? -1 : GetNFields();
}

// ---- formatters ----

namespace {

// Copies text when it fits, else the sign character of x.
char* fit_number(char* buffer, int size, const char* text, double x)
{
    // The strict comparison leaves room for the terminator: 12345 needs size 6, and with size 5 it
    // becomes "+". Zero does not reach the sign branch, since callers demand a size of at least 2
    // and "0" fits.
    if ((int)std::strlen(text) < size)
        strlcpy(buffer, text, (size_t)size);
    else
        strlcpy(buffer, x > 0 ? "+" : "-", (size_t)size);
    return buffer;
}

} // namespace

char* DBformatInteger(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 1)
        return nullptr;
    // Wrong type or no value blanks the buffer and returns null, so a caller that ignores the
    // result still has a valid empty string.
    if (value.GetDT() != DBDTint || value.GetNV() == 0) {
        *buffer = '\0';
        return nullptr;
    }
    char text[32];
    int x = value.GetInt(0);
    std::snprintf(text, sizeof text, "%d", x);
    return fit_number(buffer, size, text, x);
}

char* DBformatFloat(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 1)
        return nullptr;
    if (value.GetDT() != DBDTfloat || value.GetNV() == 0) {
        *buffer = '\0';
        return nullptr;
    }
    float x = value.GetFloat(0);
    if (x == 0)
        x = 0; // -0 (a zero given a sign) prints as 0
    // The shortest text reading back as the same float: 34.2 stays "34.2"
    // where eight digits of its double would show "34.200001".
    char text[64];
    // to_chars does not write a terminator, so one byte of text is held back for it.
    const std::to_chars_result shortest = std::to_chars(text, text + sizeof text - 1, x);
    *shortest.ptr = '\0';
    if (shortest.ec == std::errc() && shortest.ptr - text < size)
        return fit_number(buffer, size, text, x);
    // Drops significant digits until the text fits. For 3.14159 and size 5, "3.1416" and "3.142"
    // are too long and "3.14" is taken. If even one digit is too long, as for -12.5 in size 2,
    // fit_number leaves only the sign.
    for (int prec = 8; prec >= 0; prec--) {
        char fmt[16];
        std::snprintf(fmt, sizeof fmt, "%%.%dg", prec);
        std::snprintf(text, sizeof text, fmt, x);
        if ((int)std::strlen(text) < size)
            break;
    }
    return fit_number(buffer, size, text, x);
}

char* DBformatString(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 1)
        return nullptr;
    if (value.GetDT() != DBDTstring || value.GetNV() == 0) {
        *buffer = '\0';
        return nullptr;
    }
    // Text that is too long is cut to size - 1 characters and still counts as success, unlike
    // numbers, which are never cut in the middle.
    strlcpy(buffer, value.GetString(0), (size_t)size);
    return buffer;
}

// Dispatches on the type the value itself carries. With no values it returns null and leaves the
// buffer untouched, and a type it cannot format writes "BADTYPE" but also returns null.
char* DBformatUnknown(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 1 || value.GetNV() == 0)
        return nullptr;
    switch (value.GetDT()) {
    case DBDTint:
        return DBformatInteger(buffer, size, value);
    case DBDTfloat:
        return DBformatFloat(buffer, size, value);
    case DBDTstring:
        return DBformatString(buffer, size, value);
    default:
        strlcpy(buffer, "BADTYPE", (size_t)size);
        return nullptr;
    }
}

char* DBformatArray(char* buffer, int size, const DBField& value)
{
    // A lone number is printed plainly, while a lone string goes on to the loop and gets its
    // quotes.
    if (value.GetNV() < 2 && value.GetDT() != DBDTstring)
        return DBformatUnknown(buffer, size, value);
    if (!buffer || size <= 1)
        return nullptr;
    *buffer = '\0';
    int len = 0;
    const int n = value.GetNV();
    for (int i = 0; i < n; i++) {
        DBField one;
        if (!value.Get(&one, i))
            return nullptr;
        const bool last = i == n - 1;
        if (one.GetDT() == DBDTstring) {
            // Text containing a double quote is wrapped in single quotes instead; the characters
            // inside are not escaped.
            const char quote = std::strchr(one.GetString(0), '"') ? '\'' : '"';
            if (size - len < 2)
                return nullptr;
            buffer[len++] = quote;
            buffer[len] = '\0';
            if (!DBformatString(buffer + len, size - len, one))
                return nullptr;
            len += (int)std::strlen(buffer + len);
            // The last string needs its closing quote and terminator, 2 bytes. Before another
            // string, 7 bytes cover the closing quote, ", ", a quoted single character and the
            // terminator. With less room the text ends here without its closing quote, and the
            // shortened list is still returned as a result.
            if (size - len < (last ? 2 : 7))
                return buffer;
            buffer[len++] = quote;
            buffer[len] = '\0';
        } else {
            if (!DBformatUnknown(buffer + len, size - len, one))
                return nullptr;
            len += (int)std::strlen(buffer + len);
            // Four bytes hold ", ", one digit and the terminator. The values 1 and 2 give "1, 2"
            // in size 5, but only "1" in size 4.
            if (size - len < (last ? 1 : 4))
                return buffer;
        }
        if (!last) {
            strlcat(buffer, ", ", (size_t)size);
            len = (int)std::strlen(buffer);
        }
    }
    return buffer;
}


// ---- the field table block of a database header ----

namespace {

bool space_char(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips at most limit characters through c; false when c was not met.
bool skip_through(std::istream* in, int c, int limit)
{
    // c itself counts towards the limit and is consumed, so reading goes on just after it.
    for (int k = 0; k < limit; k++) {
        int x = in->get();
        if (x == c)
            return true;
        if (x == EOF)
            return false;
    }
    return false;
}

// Reads up to the character end into buf (1 to 63 characters, end
// consumed); false otherwise.
bool read_until(std::istream* in, int end, char* buf)
{
    int n = 0;
    for (;;) {
        int c = in->get();
        if (c == EOF)
            return false;
        if (c == end)
            break;
        // Text that fills the buffer without meeting end is an error, not cut short, so an
        // overlong name cannot pass as a different one.
        if (n >= DB_NAMELEN - 1)
            return false;
        buf[n++] = (char)c;
    }
    buf[n] = '\0';
    return n > 0;
}

void skip_spaces(std::istream* in)
{
    // peek leaves the first other character in the stream, and EOF is not a space, so the loop
    // ends there too.
    while (space_char(in->peek()))
        in->get();
}

bool read_flags(std::istream* in, int* flags)
{
    char digits[16];
    int n = 0;
    skip_spaces(in);
    while (n < (int)sizeof digits - 1 && (std::isdigit(in->peek()) || (n == 0 && in->peek() == '-')))
        digits[n++] = (char)in->get();
    digits[n] = '\0';
    // strtol sets errno only on failure, so an old ERANGE has to be cleared first.
    errno = 0;
    char* end;
    long v = std::strtol(digits, &end, 10);
    // An empty text or a lone '-' leaves end at digits. The explicit range test is needed where
    // long has 64 bits and ERANGE would not catch a value too big for int.
    if (end == digits || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *flags = (int)v;
    return true;
}

int type_from_name(const char* name)
{
    // The position in DBdtypeName is used directly as the DBDataType value, so table and enum must
    // keep the same order. The match is exact, and a space before the comma would make the name
    // unknown.
    for (int t = 0; t <= DBDTstring; t++)
        if (!std::strcmp(name, DBdtypeName[t]))
            return t;
    return -1;
}

} // namespace

// Reads one field line after its opening quote; null or the error text.
const char* DBFieldInfo::ReadFieldLine(std::istream* in)
{
    char name[DB_NAMELEN], tname[DB_NAMELEN], desc[DB_NAMELEN];
    int flags = 0;
    if (!read_until(in, '"', name))
        return "Missing field name";
    if (in->peek() == ',')
        in->get();
    // Field would quietly redefine an existing name, so a repeated line has to be caught here.
    if (GetID(name) >= 0)
        return "Duplicate field";
    if (!read_flags(in, &flags))
        return "Missing flags";
    skip_spaces(in);
    if (in->peek() == ',')
        in->get();
    skip_spaces(in);
    if (!read_until(in, ',', tname))
        return "Missing data type";
    const int type = type_from_name(tname);
    if (type < 0)
        return "Unrecognized data type";
    if (!skip_through(in, '"', 7))
        return "Expected quote for field description";
    if (!read_until(in, '"', desc))
        return "Cannot read field description";
    // The small limit allows a few trailing characters, such as a carriage return, before the line
    // end.
    if (!skip_through(in, '\n', 7))
        return "Syntax error after description";
    // The header carries no formatter, so Field picks the default for the type and flags.
    if (Field(name, (DBDataType)type, desc, flags) < 0)
        return "Field definition failed";
    return nullptr;
}

// Replaces the whole table from the header text and returns the field count, or -1 with the table
// left empty. The sort order must come first, then field lines up to a closing brace, with '/' or
// '#' starting a comment line.
int DBFieldInfo::ReadInfo(std::istream* in)
{
    Clear();
    if (!in)
        return -1;
    // Zeros throughout mean that a shorter list of keys is already terminated.
    int raw[DB_MAXSORT + 1] = {0};
    const char* error = nullptr;
    {
        DBHeaderLink sortvar("SortOrder", raw, DB_MAXSORT + 1);
        if (sortvar.ScanVar(in) != &sortvar)
            error = "Expected sort order";
    }
    while (!error) {
        int c = in->get();
        if (c == EOF)
            error = "Unexpected EOF";
        else if (c == '}') {
            skip_through(in, '\n', 64);
            break;
        } else if (c == '/' || c == '#')
            skip_through(in, '\n', 256);
        else if (c == '"')
            error = ReadFieldLine(in);
        else if (!space_char(c))
            error = "Expected quote for field name";
    }
    if (error) {
        dmessagef(DMCdata, __FILE__, __LINE__, "%s in DBFieldInfo::ReadInfo", error);
        // Drops the fields read before the error, so callers do not see half a table.
        Clear();
        return -1;
    }
    // Only keys of fields that exist, each once, at most 15.
    for (int k = 0; k < DB_MAXSORT && raw[k]; k++) {
        // Undoes the key encoding, which has to wait until the fields are known. With two fields,
        // the keys 3 -1 lose the 3, as field 2 does not exist, and keep field 0 descending.
        const int field = raw[k] > 0 ? raw[k] - 1 : ~raw[k];
        if (field < GetNFields())
            defsort.AddSort(field, raw[k] < 0);
    }
    return GetNFields();
}
