#include "dbblock.h"

#include <cstring>
#include <memory>
#include <vector>

#include "abitmap.h"
#include "dmessage.h"
#include "pstrings.h"

void swapBytes(void* address, int size)
{
    if (size != 2 && size != 4 && size != 8) {
        dmessage(DMCparameter, "Illegal data size in swapBytes", __FILE__, __LINE__);
        return;
    }
    unsigned char* b = static_cast<unsigned char*>(address);
    for (int i = 0, j = size - 1; i < j; i++, j--) {
        const unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

void DBRecordBlock::Init()
{
    magic = DB_BLOCKMAGIC;
    width = 0;
    nrecords = 0;
    datasize = 0;
    std::memset(area.bytes, 0, sizeof area.bytes);
}

bool DBRecordBlock::BlockOK() const
{
    if (magic != DB_BLOCKMAGIC || width < 0 || width > DB_BLOCKMAXWIDTH)
        return false;
    if (nrecords < 0 || datasize < 0 || (nrecords > 0 && width <= 0))
        return false;
    return (int64_t)nrecords * width * 8 + datasize <= DB_BLOCKAREA;
}

int DBRecordBlock::NBytesFree() const
{
    return DB_BLOCKAREA - datasize - nrecords * width * 8;
}

int DBRecordBlock::NRecordsFree() const
{
    if (width <= 0)
        return 64;
    if (nrecords <= 0)
        return DB_BLOCKSLOTS / width;
    return NBytesFree() / (width * 8 + datasize / nrecords);
}

// Byte position of a slot's value inside the block, computed without
// forming pointers that may lie outside it.
static long value_pos(const DBRecordBlock* b, const DBFieldS* s)
{
    return (long)(reinterpret_cast<const char*>(s) - reinterpret_cast<const char*>(b)) +
           (long)s->val.offset;
}

void* DBRecordBlock::Balloc(int size)
{
    if (size < 0 || size > DB_BLOCKAREA)
        return nullptr;
    const int rounded = (size + 3) & ~3;
    if (rounded > NBytesFree())
        return nullptr;
    datasize += rounded;
    return EndData() - datasize;
}

DBFieldS* DBRecordBlock::GetRecordB(int i)
{
    return i >= 0 && i < nrecords ? &area.slot[i * width] : nullptr;
}

const DBFieldS* DBRecordBlock::GetRecordB(int i) const
{
    return i >= 0 && i < nrecords ? &area.slot[i * width] : nullptr;
}

DBFieldS* DBRecordBlock::NewRecordB()
{
    if (width <= 0 || NBytesFree() < width * 8)
        return nullptr;
    DBFieldS* r = &area.slot[nrecords * width];
    std::memset(r, 0, sizeof(DBFieldS) * (size_t)width);
    nrecords++;
    return r;
}

static const char* string_or_empty(const char* const* strings, int i, bool report)
{
    if (strings[i])
        return strings[i];
    if (report)
        dmessage(DMCwarning, "NULL string in StrAlloc", __FILE__, __LINE__);
    return "";
}

// Whether the packed run at p equals the count strings.
static bool run_matches(const char* p, const char* const* strings, int count)
{
    for (int i = 0; i < count; i++) {
        const char* s = string_or_empty(strings, i, false);
        if (istrcmp(p, s) != 0)
            return false;
        p += std::strlen(s) + 1;
    }
    return true;
}

// Copies the strings one after another, each with its zero byte.
static void pack_run(char* q, const char* const* strings, int count)
{
    for (int i = 0; i < count; i++) {
        const char* s = string_or_empty(strings, i, false);
        const size_t n = std::strlen(s) + 1;
        std::memcpy(q, s, n);
        q += n;
    }
}

const char* DBRecordBlock::StrAlloc(const char* const* strings, int count, DBWordIndex* index)
{
    if (count <= 0 || !strings)
        return nullptr;
    long sum = 0;
    for (int i = 0; i < count; i++)
        sum += (long)std::strlen(string_or_empty(strings, i, true)) + 1;
    if (sum > DB_BLOCKAREA)
        return nullptr;
    if (index && sum >= 4) {
        // A single text is its own packed run.
        char small[512];
        std::unique_ptr<char[]> large;
        const char* packed = string_or_empty(strings, 0, false);
        if (count > 1) {
            char* run = small;
            if (sum > (long)sizeof small) {
                large.reset(new char[(size_t)sum]);
                run = large.get();
            }
            pack_run(run, strings, count);
            packed = run;
        }
        index->Update(this);
        DBWordIndex::PatternKeys keys;
        if (const char* p = index->Find(this, packed, (int)sum, &keys))
            return p;
        char* m = static_cast<char*>(Balloc((int)sum));
        if (!m)
            return nullptr;
        std::memcpy(m, packed, (size_t)sum);
        index->Update(this, &keys);
        return m;
    } else {
        const char first = *string_or_empty(strings, 0, false);
        const char* lowest = GetEndData() - datasize;
        for (const char* p = GetEndData() - ((sum + 3) & ~3L); p >= lowest; p -= 4)
            if (*p == first && run_matches(p, strings, count))
                return p;
    }
    char* m = static_cast<char*>(Balloc((int)sum));
    if (!m)
        return nullptr;
    pack_run(m, strings, count);
    if (index)
        index->Update(this);
    return m;
}

// ------------------------------------------------------------ word index

void DBWordIndex::Clear()
{
    covered = 0;
    std::memset(head, 0, sizeof head);
}

namespace {

const uint64_t kUnterminated = 0x9e3779b97f4a7c15ull; // runs to the area's end

uint64_t mix(uint64_t x)
{
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 29;
    return x;
}

} // namespace

// Key of the text starting at word: the word up to its first zero byte
// ends the text; a word without one continues into `after`, the key of the
// following word. Equal texts get equal keys wherever they start.
uint64_t DBWordIndex::TextKey(const char* word, uint64_t after)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The four bytes at once: the lowest zero byte ends the text (bytes
    // above a zero may be flagged too, never one below it).
    uint32_t w;
    std::memcpy(&w, word, 4);
    const uint32_t zeros = (w - 0x01010101u) & ~w & 0x80808080u;
    if (zeros) {
        const int i = __builtin_ctz(zeros) / 8;
        const uint32_t before = i ? w & (0xffffffffu >> (32 - 8 * i)) : 0;
        return mix(before ^ ((uint64_t)(i + 1) << 40));
    }
    return mix(after * 0x100000001b3ull + w);
#else
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) {
        const unsigned char c = (unsigned char)word[i];
        if (c == 0)
            return mix(w ^ ((uint64_t)(i + 1) << 40));
        w |= (uint32_t)c << (8 * i);
    }
    return mix(after * 0x100000001b3ull + w);
#endif
}

unsigned DBWordIndex::Bucket(uint64_t key) { return (unsigned)(key >> 52) & (NBUCKETS - 1); }

// Word w (from 1) holds the 4 bytes starting 4w bytes before the end; the
// text there continues into word w - 1.
void DBWordIndex::Update(const DBRecordBlock* b, const PatternKeys* keys)
{
    if (b->datasize < covered)  // data given back: rebuild, chains stay acyclic
        Clear();
    const char* end = b->GetEndData();
    uint64_t key = covered ? lastkey : kUnterminated;
    const int first = covered / 4 + 1;
    // The last word of a stored text holds its zero byte, so its key does
    // not depend on the data written before it.
    if (keys && keys->count != b->datasize / 4 - covered / 4)
        keys = nullptr;
    for (int w = first; w <= b->datasize / 4; w++) {
        key = keys ? keys->key[w - first] : TextKey(end - 4 * w, key);
        const unsigned k = Bucket(key);
        next[w] = head[k];
        head[k] = (int16_t)w;
    }
    covered = b->datasize / 4 * 4;
    lastkey = key;
}

const char* DBWordIndex::Find(const DBRecordBlock* b, const char* pattern, int size,
                              PatternKeys* keys) const
{
    const int rounded = (size + 3) & ~3;
    if (keys)
        keys->count = 0;
    // The key of the pattern's first text, word by word from its end.
    const char* nul = static_cast<const char*>(std::memchr(pattern, 0, (size_t)size));
    if (!nul)
        return nullptr; // a stored run always ends its texts
    int words = (int)(nul - pattern) / 4 + 1;
    if (keys && words > PatternKeys::MAXWORDS)
        keys = nullptr;
    // Byte by byte: a call for at most four bytes costs more than the copy.
    char last[4] = {0, 0, 0, 0};
    const char* tail = pattern + 4 * (words - 1);
    for (int i = 0; tail + i <= nul; i++)
        last[i] = tail[i];
    uint64_t key = TextKey(last, kUnterminated);
    if (keys)
        keys->key[keys->count++] = key;
    while (--words > 0) {
        key = TextKey(pattern + 4 * (words - 1), key);
        if (keys)
            keys->key[keys->count++] = key;
    }
    const char* end = b->GetEndData();
    int best = 0;
    for (int w = head[Bucket(key)]; w > 0; w = next[w]) {
        if (4 * w < rounded || 4 * w > b->datasize || (best && w >= best))
            continue;
        if (std::memcmp(end - 4 * w, pattern, (size_t)size) == 0)
            best = w;
    }
    return best ? end - 4 * best : nullptr;
}

// Copies a slot to another place of the same block, keeping what it
// points at.
static void move_slot(DBFieldS* dst, const DBFieldS* src)
{
    const bool pointer = src->HasPointer();
    const char* target = reinterpret_cast<const char*>(src) + src->val.offset;
    *dst = *src;
    if (pointer)
        dst->val.offset = (int32_t)(target - reinterpret_cast<const char*>(dst));
}

void DBRecordBlock::DeleteRecords(const ABitMap& marks)
{
    if ((long)marks.Length() != (long)nrecords) {
        dmessage(DMCparameter, "Bad call to DBRecordBlock::DeleteRecords", __FILE__, __LINE__);
        return;
    }
    int kept = 0;
    for (int r = 0; r < nrecords; r++) {
        if (marks.Check((uint32_t)r))
            continue;
        if (kept != r)
            for (int k = 0; k < width; k++)
                move_slot(&area.slot[kept * width + k], &area.slot[r * width + k]);
        kept++;
    }
    if (kept == 0) {
        Init();
        return;
    }
    std::memset(&area.slot[kept * width], 0, sizeof(DBFieldS) * (size_t)(nrecords - kept) * width);
    nrecords = kept;
}

namespace {

// Length in bytes of what a pointer slot addresses, or -1 when it runs
// past the block or has no known type.
long value_length(const DBRecordBlock* b, const DBFieldS* s, long pos)
{
    if (s->type == DBDTint || s->type == DBDTfloat)
        return 4L * s->count;
    if (s->type != DBDTstring)
        return -1;
    const char* base = reinterpret_cast<const char*>(b);
    long p = pos;
    for (int i = 0; i < s->count; i++) {
        const void* z = std::memchr(base + p, 0, (size_t)(DB_BLOCKSIZE - p));
        if (!z)
            return -1;
        p = static_cast<const char*>(z) - base + 1;
    }
    return p - pos;
}

} // namespace

// Word j of the data area holds the 4 bytes ending 4j bytes before the end.
void DBRecordBlock::Compact()
{
    if (!BlockOK())
        return;
    if (nrecords == 0) {
        if (width != 0 || datasize != 0)
            Init();
        return;
    }
    if (datasize <= 4)
        return;
    const int nwords = (datasize + 3) / 4;
    std::vector<char> marked((size_t)nwords, 0);
    const int nslots = nrecords * width;
    std::vector<char> live((size_t)nslots, 0);
    for (int k = 0; k < nslots; k++) {
        const DBFieldS* s = &area.slot[k];
        if (!s->HasPointer())
            continue;
        const long pos = value_pos(this, s);
        const long dist = DB_BLOCKSIZE - pos;
        if (dist <= 0 || dist > datasize) {
            dmessage(DMCwarning, "Bad offset pointer in Compact", __FILE__, __LINE__);
            continue;
        }
        if (s->type != DBDTint && s->type != DBDTfloat && s->type != DBDTstring) {
            dmessage(DMCparameter, "Missing type in Compact", __FILE__, __LINE__);
            return;
        }
        const long len = value_length(this, s, pos);
        if (len <= 0 || len > dist) {
            dmessage(DMCwarning, "Illegal size in Compact", __FILE__, __LINE__);
            continue;
        }
        const long first = (dist - 1) / 4;
        const long last = (dist - len) / 4;  // word of the value's last byte
        for (long j = last; j <= first; j++)
            marked[(size_t)j] = 1;
        live[(size_t)k] = 1;
    }
    // New index of each word: the marked words nearer the end before it.
    std::vector<int> moved((size_t)nwords, 0);
    int nmarked = 0;
    for (int j = 0; j < nwords; j++) {
        moved[(size_t)j] = nmarked;
        if (marked[(size_t)j])
            nmarked++;
    }
    if (nmarked == nwords)
        return;
    char* end = EndData();
    for (int j = 0; j < nwords; j++)
        if (marked[(size_t)j] && moved[(size_t)j] != j)
            std::memcpy(end - 4 * moved[(size_t)j] - 4, end - 4 * j - 4, 4);
    for (int k = 0; k < nslots; k++) {
        if (!live[(size_t)k])
            continue;
        DBFieldS* s = &area.slot[k];
        const long first = (DB_BLOCKSIZE - value_pos(this, s) - 1) / 4;
        s->val.offset += 4 * (int32_t)(first - moved[(size_t)first]);
    }
    const int newsize = 4 * nmarked;
    std::memset(end - datasize, 0, (size_t)(datasize - newsize));
    datasize = newsize;
}

namespace {

void swap_header(DBRecordBlock* b)
{
    swapBytes(&b->magic, 2);
    swapBytes(&b->width, 2);
    swapBytes(&b->nrecords, 4);
    swapBytes(&b->datasize, 4);
}

uint16_t slot_count(const DBFieldS* s, bool foreign)
{
    uint16_t c = s->count;
    if (foreign)
        swapBytes(&c, 2);
    return c;
}

int32_t slot_offset(const DBFieldS* s, bool foreign)
{
    int32_t o = s->val.offset;
    if (foreign)
        swapBytes(&o, 4);
    return o;
}

} // namespace

// Every slot is checked before any is changed, so a refused block keeps
// its bytes.
bool DBRecordBlock::SwapBlock()
{
    const bool foreign = IsSwapped();
    if (foreign)
        swap_header(this);
    if (!BlockOK()) {
        if (foreign)
            swap_header(this);
        dmessage(DMCparameter, "Basic block check failed in SwapBlock", __FILE__, __LINE__);
        return false;
    }
    const int nslots = nrecords * width;
    for (int k = 0; k < nslots; k++) {
        const DBFieldS* s = &area.slot[k];
        const uint16_t count = slot_count(s, foreign);
        if (count == 0 || s->type == DBDTstring)
            continue;
        const bool number = s->type == DBDTint || s->type == DBDTfloat;
        const char* what = count == 1 ? "Unknown data type in SwapBlock"
                                      : "Unknown array type in SwapBlock";
        if (!number) {
            if (foreign)
                swap_header(this);
            dmessage(DMCparameter, what, __FILE__, __LINE__);
            return false;
        }
        const long pos = (long)(reinterpret_cast<const char*>(s) -
                                reinterpret_cast<const char*>(this)) + slot_offset(s, foreign);
        if (count > 1 && (pos < DB_BLOCKSIZE - (long)datasize || pos + 4L * count > DB_BLOCKSIZE)) {
            if (foreign)
                swap_header(this);
            dmessage(DMCparameter, "Bad offset in SwapBlock", __FILE__, __LINE__);
            return false;
        }
    }
    for (int k = 0; k < nslots; k++) {
        DBFieldS* s = &area.slot[k];
        if (foreign)
            swapBytes(&s->count, 2);
        if (s->count == 0)
            continue;
        if (s->type == DBDTstring || s->count == 1) {
            swapBytes(&s->val, 4);
            continue;
        }
        if (foreign)
            swapBytes(&s->val.offset, 4);
        char* values = reinterpret_cast<char*>(this) + value_pos(this, s);
        for (int i = 0; i < s->count; i++)
            swapBytes(values + 4 * i, 4);
        if (!foreign)
            swapBytes(&s->val.offset, 4);
    }
    if (!foreign) {
        for (int k = 0; k < nslots; k++)
            swapBytes(&area.slot[k].count, 2);
        swap_header(this);
    }
    return true;
}

namespace {

// The six forms a set slot takes: a single int, float or text, or a list
// of ints, floats or texts; -1 for a type the writer never makes.
enum { FORM_INT, FORM_FLOAT, FORM_TEXT, FORM_INTS, FORM_FLOATS, FORM_TEXTS, NFORMS };

int slot_form(const DBFieldS* s)
{
    const unsigned t = (unsigned)s->type - DBDTint;
    if (t > DBDTstring - DBDTint)
        return -1;
    return (int)t + (s->count > 1 ? FORM_INTS : FORM_INT);
}

// The flags the writer gives each form held in the data area.
const uint8_t kFormFlags[NFORMS] = {0, 0, DBFV_OFFSET, DBFV_OFFSET | DBFV_ARRAY,
                                    DBFV_OFFSET | DBFV_ARRAY,
                                    DBFV_OFFSET | DBFV_ARRAY | DBFV_PACKED};

// The forms the field table allows in each column, a bit per form, looked
// up once per block rather than once per stored value: none for a field
// the table lacks, every one for a field of any type (or no table).
void column_forms(const DBFieldInfo* table, int width, uint8_t* forms)
{
    for (int k = 0; k < width; k++) {
        const DBFDetails* d = table ? table->GetDetails(k) : nullptr;
        forms[k] = 0;
        if (table && !d)
            continue;
        for (int f = 0; f < NFORMS; f++) {
            const int type = DBDTint + f % 3;
            const bool list = f >= FORM_INTS;
            if (!d || d->type == DBDTunknown ||
                (d->type == type && (!list || (d->flags & DBF_ARRAY))))
                forms[k] |= (uint8_t)(1u << f);
        }
    }
}

// Text runs found whole, by position: equal texts are stored once, so
// many slots of a block point at one run, and its ends are sought once.
class CheckedRuns {
public:
    CheckedRuns() { std::memset(runs, 0, sizeof runs); }
    // Whether count texts from pos end inside the block.
    bool Fit(const DBRecordBlock* b, const DBFieldS* s, long pos)
    {
        Run& r = runs[(pos >> 2) & (NRUNS - 1)];
        if (r.pos == pos && r.count >= s->count)
            return true;
        if (value_length(b, s, pos) < 0)
            return false;
        r.pos = pos;
        r.count = s->count;
        return true;
    }

private:
    enum { NRUNS = 256 };
    struct Run {
        long pos; // 0: none, a value lies past the block's header
        int count;
    };
    Run runs[NRUNS];
};

} // namespace

// Index of the first slot of row from k on that holds a value, width when
// none: most slots of a wide table are empty, so four are passed at once.
static int next_set_slot(const DBFieldS* row, int k, int width)
{
    for (; k + 4 <= width; k += 4)
        if (row[k].count | row[k + 1].count | row[k + 2].count | row[k + 3].count)
            break;
    while (k < width && row[k].count == 0)
        k++;
    return k;
}

// Every set slot holds a form the writer makes, with the writer's flags
// (views trust them), its value inside the data area.
bool DBRecordBlock::Consistent(const DBFieldInfo* table) const
{
    // Data grows in 4-byte steps; another size would misalign new values.
    if (!BlockOK() || datasize % 4 != 0)
        return false;
    if (nrecords == 0)
        return true;
    if (table && width > table->GetNFields())
        return false;
    uint8_t forms[DB_BLOCKMAXWIDTH];
    column_forms(table, width, forms);
    const long lowest = DB_BLOCKSIZE - (long)datasize;
    CheckedRuns texts;
    const DBFieldS* row = area.slot;
    for (int r = 0; r < nrecords; r++, row += width) {
        for (int k = next_set_slot(row, 0, width); k < width; k = next_set_slot(row, k + 1, width)) {
            const DBFieldS* s = &row[k];
            const int form = slot_form(s);
            if (form < 0 || !((forms[k] >> form) & 1))
                return false;
            if (form < FORM_TEXT) // a single number, held in the slot
                continue;
            if (s->flags != kFormFlags[form] || s->val.offset % 4)
                return false;
            const long pos = value_pos(this, s);
            if (pos < lowest || pos >= DB_BLOCKSIZE)
                return false;
            const bool fits = form == FORM_TEXT || form == FORM_TEXTS
                                  ? texts.Fit(this, s, pos)
                                  : pos + 4L * s->count <= DB_BLOCKSIZE;
            if (!fits)
                return false;
        }
    }
    return true;
}
