// fuzz-link: bv_db
// A record block restored from arbitrary bytes, in either byte order, then
// checked, walked record by record, edited, compacted and swapped back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "abitmap.h"
#include "dbase.h"
#include "dbblock.h"
#include "dmessage.h"
#include "fuzz_db_util.h"

namespace {

const DBFieldInfo* table()
{
    static DBFieldInfo* t = [] {
        DBFieldInfo* info = new DBFieldInfo;
        info->Field("Number", DBDTint, "number");
        info->Field("Texts", DBDTstring, "texts", DBF_ARRAY);
        info->Field("Values", DBDTunknown, "anything", DBF_ARRAY);
        info->Field("Ratio", DBDTfloat, "ratio", DBF_ARRAY);
        return info;
    }();
    return t;
}

void walk(const DBRecordBlock* b, const DBFieldInfo* fields)
{
    for (int r = 0; r < b->nrecords; r++) {
        DBRecord rec;
        if (!rec.Pseudo(fields, b->GetRecordB(r), b->width))
            continue;
        char text[256];
        for (int k = 0; k < rec.GetNFields(); k++) {
            const DBField& f = rec[k];
            for (int i = 0; i < f.GetNV(); i++)
                f.Get(text, sizeof text, i);
            rec.FormatField(k, text, sizeof text);
        }
        (void)rec.HashIndex();
    }
}

void exercise(DBRecordBlock* b)
{
    if (b->IsSwapped() && !b->SwapBlock())
        return;
    const DBFieldInfo* fields = b->Consistent(table()) ? table() : nullptr;
    if (!fields && !b->Consistent(nullptr))
        return;
    walk(b, fields);
    if (b->nrecords > 0) {
        ABitMap marks((uint32_t)b->nrecords, false);
        for (int r = 0; r < b->nrecords; r += 2)
            marks.Set((uint32_t)r);
        b->DeleteRecords(marks);
    }
    b->Compact();
    if (!b->Consistent(fields))
        std::abort();
    walk(b, fields);
    const char* texts[] = {"fuzz", "block"};
    b->StrAlloc(texts, 2);
    std::unique_ptr<DBRecordBlock> copy(new DBRecordBlock(*b));
    if (!b->SwapBlock() || !b->SwapBlock() ||
        std::memcmp(b, copy.get(), DB_BLOCKSIZE) != 0)
        std::abort();
}

} // namespace

// Input: a 16-bit little-endian length h, then h bytes for the start of
// the block (header and slots) and the rest for its end (the data area),
// so that small inputs reach both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    if (size < 2)
        return 0;
    size_t head = (size_t)(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    if (head > size)
        head = size;
    if (head > DB_BLOCKSIZE)
        head = DB_BLOCKSIZE;
    size_t tail = size - head;
    if (tail > DB_BLOCKSIZE - head)
        tail = DB_BLOCKSIZE - head;
    std::unique_ptr<DBRecordBlock> b(new DBRecordBlock);
    char* bytes = reinterpret_cast<char*>(b.get());
    for (int variant = 0; variant < 3; variant++) {
        std::memset(bytes, 0, DB_BLOCKSIZE);
        std::memcpy(bytes, data, head);
        std::memcpy(bytes + DB_BLOCKSIZE - tail, data + head, tail);
        if (variant == 1)
            b->magic = DB_BLOCKMAGIC;
        else if (variant == 2)
            b->magic = DB_BLOCKMAGIC_SWAPPED;
        exercise(b.get());
    }
    return 0;
}
