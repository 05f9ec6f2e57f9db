// fuzz-link: bv_app
// Album membership of records read from outside record text (catalogs,
// imports, the clipboard): album lists of any length, positions and
// captions out of step with them, fields of any type or missing.
//
// Input: one byte choosing the selected records (record i when bit i % 8
// is set), one byte of commands (bit 0 add, bit 1 remove, bit 2 add again,
// bit 3 a shown album, bit 4 records kept in the table of their name line,
// else taken into the standard table by field name), a line with the album
// name, a line with the shown album's name, then record text: a
// tab-separated line of field names and one line per record.
//
// Must hold: unselected records, and records whose table cannot hold the
// album lists, are untouched; any other selected record ends up in the
// album after add (unless it already had ALBUM_MAX others) and has one
// entry fewer after remove; album lists are never cut; captions read back
// fit their buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_db_util.h"
#include "palbums.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

enum { HEADER = 2, MAXRECORDS = 64 };

using fuzzutil::Check;
using fuzzutil::Line;

int FieldOf(const DBRecord& r, int id)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id);
}

bool HasAlbumFields(const DBRecord& r)
{
    return takesList(r, FieldOf(r, PDBFalbum), DBDTstring) &&
           takesList(r, FieldOf(r, PDBFposition), DBDTint) &&
           takesList(r, FieldOf(r, PDBFcaption), DBDTstring);
}

std::vector<std::string> Albums(const DBRecord& r)
{
    return fieldTexts(PDBgetField(r, PDBFalbum));
}

int Count(const std::vector<std::string>& albums, const std::string& name)
{
    int n = 0;
    for (const std::string& a : albums)
        n += a == name;
    return n;
}

// Runs one album command on the selection and checks what it did.
void RunCommand(PContext* ctx, bool add, const std::string& name)
{
    const DBRecordList before = ctx->Display();
    gMain->NewChange("Album");
    (add ? addAlbum : delAlbum)(name.c_str());
    gMain->NoChange();
    for (int i = 0; i < before.GetSize(); i++) {
        const DBRecord& was = before[i];
        const DBRecord& now = ctx->Display()[i];
        if (!ctx->IsSelected(i) || !HasAlbumFields(was) || name.empty()) {
            Check(now == was);
            continue;
        }
        const std::vector<std::string> old = Albums(was), albums = Albums(now);
        const int had = Count(old, name);
        if (add) {
            const bool joins = had == 0 && old.size() < ALBUM_MAX;
            Check(albums.size() == old.size() + (joins ? 1 : 0));
            // Albums already listed stay as they were, in their order.
            Check(std::equal(old.begin(), old.end(), albums.begin()));
            Check(!joins || albums.back() == name);
        } else {
            Check(albums.size() + (had > 0 ? 1 : 0) == old.size());
            Check(Count(albums, name) == (had > 0 ? had - 1 : 0));
        }
    }
}

void CheckCaptions(PContext* ctx)
{
    for (int i = 0; i < ctx->Display().GetSize(); i++) {
        const DBRecord& r = ctx->Display()[i];
        const int a = gMain->AlbumIndex(&r);
        Check(a < PDBgetField(r, PDBFalbum).GetNV());
        char buf[8];
        std::memset(buf, 'x', sizeof buf);
        const char* caption = gMain->GetCaption(buf, sizeof buf, &r);
        Check(!caption || (caption == buf && std::memchr(buf, '\0', sizeof buf)));
        Check(a >= 0 || !caption);
    }
}

// The display takes the records read, in their own table or in the
// standard one.
bool ShowRecords(PContext* ctx, std::istream& in, bool ownTable)
{
    DBFieldInfo parsing;
    char separator = '\t';
    if (parsing.Read(&in, &separator) <= 0)
        return false;
    if (ownTable) {
        ctx->Clear(&parsing);
        ctx->Display().Read(&in, &separator, ctx->privateFields);
    } else {
        DBRecordList read(&parsing);
        read.Read(&in, &separator, &parsing);
        ctx->Clear(nullptr);
        for (int i = 0; i < read.GetSize() && i < MAXRECORDS; i++)
            PContextState::TransferFields(&ctx->Display().NewRecord(), read[i]);
    }
    if (ctx->Display().GetSize() > MAXRECORDS)
        ctx->Display().Resize(MAXRECORDS);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    static PMainWindow* controller = new PMainWindow;
    gMain = controller;
    if (size < HEADER)
        return 0;
    const uint8_t picks = data[0], commands = data[1];
    const uint8_t* p = data + HEADER;
    const uint8_t* end = data + size;
    const std::string name = Line(p, end), shown = Line(p, end);

    PContext* ctx = gMain->catalog();
    std::istringstream in(std::string(reinterpret_cast<const char*>(p), (size_t)(end - p)));
    if (!ShowRecords(ctx, in, commands & 16))
        return 0;
    ctx->SetAlbumShown((commands & 8) ? shown.c_str() : "");
    for (int i = 0; i < ctx->Display().GetSize(); i++)
        ctx->Select(i, (picks >> (i % 8)) & 1);

    if (commands & 1)
        RunCommand(ctx, true, name);
    if (commands & 2)
        RunCommand(ctx, false, name);
    if (commands & 4)
        RunCommand(ctx, true, name);
    CheckCaptions(ctx);
    ctx->Clear(nullptr);
    return 0;
}
