// fuzz-link: bv_db
// Arbitrary bytes opened as a database file, walked, searched, changed,
// synced, closed and opened again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess.h"
#include "dbpageindex.h"
#include "dbsearch.h"
#include "dmessage.h"
#include "fuzz_db_util.h"

namespace {

// After the header region, blocks come compact: 16-bit lengths of the
// block's start and end, then those bytes; the middle is zeros.
std::string expand(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::stringstream probe(bytes, std::ios::in | std::ios::out | std::ios::binary);
    DBHeader h;
    const int header = h.Attach(&probe, true);
    if (header <= 0 || (size_t)header > size)
        return bytes;
    std::string file = bytes.substr(0, (size_t)header);
    size_t at = (size_t)header;
    while (at + 4 <= size && file.size() < 40 * (size_t)DB_BLOCKSIZE) {
        size_t head = data[at] | data[at + 1] << 8;
        size_t tail = data[at + 2] | data[at + 3] << 8;
        at += 4;
        head = std::min(head, std::min(size - at, (size_t)DB_BLOCKSIZE));
        tail = std::min(tail, std::min(size - at - head, (size_t)DB_BLOCKSIZE - head));
        std::string block((size_t)DB_BLOCKSIZE, '\0');
        block.replace(0, head, bytes, at, head);
        block.replace((size_t)DB_BLOCKSIZE - tail, tail, bytes, at + head, tail);
        at += head + tail;
        file += block;
    }
    // Fewer bytes than a block's lengths: the file ends inside a block.
    if (at < size && file.size() < 40 * (size_t)DB_BLOCKSIZE)
        file.append(bytes, at, size - at);
    return file;
}

// A file that ends inside its header or a block opens read-only, as a
// catalog does: nothing may go over what is left of it.
bool isCut(const std::string& file)
{
    std::stringstream probe(file, std::ios::in | std::ios::out | std::ios::binary);
    DBHeader h;
    const int header = h.Attach(&probe, true);
    return header > 0 && DBFitOfLength(header, (long)file.size()) != DBFwhole;
}

int read_fields(DBRecord* r, void*)
{
    char text[128];
    for (int k = 0; k < r->GetNAlloc(); k++)
        r->FormatField(k, text, sizeof text);
    return 1;
}

// Every field's List, and a search "is" on each first text of record r,
// through the pages' indices.
void listAndMatch(DBAccess* db, const DBRecord* r)
{
    DBHeader* h = db->GetHeader();
    for (int f = 0; f < h->GetNFields(); f++) {
        DBValueSet set;
        db->ListValues(f, &set);
        set.Sorted();
        if (!r || (*r)[f].GetDT() != DBDTstring || !(*r)[f].GetString(0))
            continue;
        DBQuery one(h);
        one.Low().SetField(f, (*r)[f].GetString(0));
        one.High() = one.Low();
        DBRecord found[4];
        long pos = 0;
        db->FindRecords(&one, found, 4, &pos);
    }
}

void walk(DBAccess* db)
{
    db->TotalRecords();
    db->Ready();
    db->ForEachRecord(read_fields, nullptr, nullptr);
    DBRecord some[4];
    const int got = db->GetRecords(some, 4, 0);
    DBHeader* h = db->GetHeader();
    if (h->GetNFields() > 0) {
        DBQuery q(h);
        if (got > 0)
            q.Low() = some[0];
        else
            q.Low().SetField(0, "x");
        q.High() = q.Low();
        DBRecord found[4];
        long pos = 0;
        db->FindRecords(&q, found, 4, &pos);
        listAndMatch(db, got > 0 ? &some[0] : nullptr);
        DBSearch search(db);
        if (got > 1) {
            search.AddSelector(some[0], false);
            search.AddSelector(some[1], true);
            DBRecordList list;
            search.FindAll(&list);
        }
    }
    std::ostringstream text;
    db->Write(&text, '\t');
    db->PrintStats(&text);
    if (got > 0 && !db->ReadOnly()) {
        db->DeleteRecords(some, 1);
        db->AddRecords(some, got);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const std::string file = expand(data, size);
    std::stringstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    const bool cut = isCut(file);
    std::string written;
    {
        DBHeader h;
        DBAccess db(&h, &stream, cut);
        if (!db.GetHeader())
            return 0;
        walk(&db);
        db.Sync();
        db.Close();
        written = stream.str();
    }
    if (cut && written != file)
        std::abort();
    std::stringstream again(written, std::ios::in | std::ios::out | std::ios::binary);
    DBHeader h;
    DBAccess db(&h, &again, true);
    if (db.GetHeader())
        walk(&db);
    db.Close();
    return 0;
}
