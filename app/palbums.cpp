/*
 * Keeps album membership in three parallel lists of each record, where the name, position and
 * caption at one index belong together, and moves selected records within the displayed order.
 * Adding and removing an album walk the selected records, find the album's index and change the
 * lists at that index; position and caption lists may be shorter than the album list. New
 * positions continue from the highest one that a search of the catalog finds. For moves,
 * setPosition settles the target and moveSelectedBlock reorders the records and then rebuilds the
 * selection, whose bits go by row number.
 */
#include "palbums.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bv_events.h"
#include "dbsearch.h"
#include "lumicorder.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

using Texts = std::vector<std::string>;

std::vector<int> readInts(const DBField& f)
{
    std::vector<int> out((size_t)f.GetNV());
    for (int i = 0; i < f.GetNV(); i++)
        out[(size_t)i] = f.GetInt(i);
    return out;
}

// Index of name in albums, the last or the first; -1 when absent.
int albumIndex(const Texts& albums, const char* name, bool last)
{
    // With a name listed twice, last decides which index is meant. Adding, removing and the
    // position search all ask for the last one, so they agree on the entry.
    int found = -1;
    for (size_t i = 0; i < albums.size(); i++) {
        if (albums[i] != name)
            continue;
        found = (int)i;
        if (!last)
            break;
    }
    return found;
}

// Field f of the standard table in r's own table; -1 when r lacks it.
int fieldOf(const DBRecord& r, int f)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, f);
}

bool storeInts(DBRecord& r, int f, const std::vector<int>& values)
{
    // An empty list is stored as an empty field and not as an array of length 0.
    if (values.empty())
        return r.SetField(f, DBField());
    return r.SetField(f, values.data(), (int)values.size());
}

// The three album fields of one record in its own table.
struct AlbumFields {
    // The numbers hold for the table of the record they were taken from, so a new set is built for
    // each record. Any of them can be -1; ok() has to pass before they are used as indices.
    int album, position, caption;
    explicit AlbumFields(const DBRecord& r)
        : album(fieldOf(r, PDBFalbum)), position(fieldOf(r, PDBFposition)),
          caption(fieldOf(r, PDBFcaption))
    {
    }
    bool ok(const DBRecord& r) const
    {
        return takesList(r, album, DBDTstring) && takesList(r, position, DBDTint) &&
               takesList(r, caption, DBDTstring);
    }
};

// The caption a newcomer brings along: the one it has in the shown album,
// else the one of its first album. captions holds one entry per album.
const std::string& broughtCaption(const Texts& albums, const Texts& captions)
{
    // Needs at least one caption and as many captions as albums. joinAlbum sees to both: it pads
    // the list first and calls this when the record already has an album.
    const char* shown = gMain->context()->GetAlbumShown();
    const int s = shown[0] ? albumIndex(albums, shown, false) : -1;
    return captions[(size_t)(s >= 0 ? s : 0)];
}

// The record's position in the album goes to the album's own index; lists
// shorter than that are padded with 0.
void placePosition(DBRecord& r, const AlbumFields& f, int index, int next)
{
    // Position 7 for index 2 in a list {5} gives {5, 0, 7}; an index already in the list is
    // overwritten.
    std::vector<int> positions = readInts(r[f.position]);
    if ((int)positions.size() <= index)
        positions.resize((size_t)index + 1, 0);
    positions[(size_t)index] = next;
    storeInts(r, f.position, positions);
}

// The new album's index j is the old number of albums, so captions are first brought to at least j
// entries. With albums {A, B} and captions {x}, the list becomes {x, ""}, and a caption brought
// along lands at index 2. Without one the caption field is left as it was, since a shorter list is
// allowed.
void joinAlbum(DBRecord& r, const AlbumFields& f, Texts albums, const char* name)
{
    const int j = (int)albums.size();
    Texts captions = fieldTexts(r[f.caption]);
    const bool orphan = (int)captions.size() > j;
    if ((int)captions.size() < j)
        captions.resize((size_t)j);
    const std::string caption = j > 0 ? broughtCaption(albums, captions) : std::string();
    // A caption past the albums belongs to none; the new album's caption
    // replaces it rather than landing at another index.
    if (orphan) {
        captions[(size_t)j] = caption;
        storeFieldTexts(r, f.caption, captions);
    } else if (!caption.empty()) {
        captions.push_back(caption);
        storeFieldTexts(r, f.caption, captions);
    }
    albums.push_back(name);
    storeFieldTexts(r, f.album, albums);
}

// Stops at INT_MAX, as adding 1 there would overflow a signed int.
int nextAfter(int position) { return position == INT_MAX ? INT_MAX : position + 1; }

} // namespace

// A negative field number or a read-only record gives false before any details are looked up. An
// array field whose type is still DBDTunknown is accepted for any type.
bool takesList(const DBRecord& r, int f, int type)
{
    const DBFDetails* d = f >= 0 && !r.ReadOnly() ? r.GetFieldDetails(f) : nullptr;
    return d && (d->flags & DBF_ARRAY) && (d->type == DBDTunknown || d->type == type);
}

std::vector<std::string> fieldTexts(const DBField& f)
{
    Texts out((size_t)f.GetNV());
    for (int i = 0; i < f.GetNV(); i++) {
        // A null string becomes "", so the result keeps one entry per value and its indices still
        // match the other lists.
        const char* s = f.GetString(i);
        out[(size_t)i] = s ? s : "";
    }
    return out;
}

bool storeFieldTexts(DBRecord& r, int f, const std::vector<std::string>& texts)
{
    if (texts.empty())
        return r.SetField(f, DBField());
    // The pointers refer to the strings in texts, which outlive the SetField call.
    std::vector<const char*> ptrs;
    for (const std::string& s : texts)
        ptrs.push_back(s.c_str());
    return r.SetField(f, ptrs.data(), (int)ptrs.size());
}

// One more than the highest position stored for the album, or 0 when there is none or the catalog
// cannot be searched. Positions 3, 0 and 7 raise next to 4, leave it, then raise it to 8.
int nextAlbumPosition(PContext* catalog, const char* name)
{
    if (!catalog || !catalog->Ready() || !name || !name[0])
        return 0;
    DBRecord probe(&PDBFInfo);
    DBSearch search(catalog->GetDB());
    if (!probe.SetField(PDBFalbum, name) || !search.AddSelector(probe))
        return 0;
    search.Reset();
    int next = 0;
    DBRecord found(&PDBFInfo);
    while (search.FindRecords(&found, 1) == 1) {
        const int n = albumIndex(fieldTexts(PDBgetField(found, PDBFalbum)), name, true);
        const DBField& positions = PDBgetField(found, PDBFposition);
        // A record whose position list ends before the album's index has no position to count.
        if (n >= 0 && n < positions.GetNV() && positions.GetInt(n) >= next)
            next = nextAfter(positions.GetInt(n));
    }
    return next;
}

void addAlbum(const char* name)
{
    if (!gMain || !name || !name[0])
        return;
    PContext* ctx = gMain->catalog();
    // Asked once, before the first record changes; the loop then counts on by itself, and skipped
    // records use up no number.
    int next = nextAlbumPosition(ctx, name);
    for (int i = 0; ctx->NextSelected(&i); i++) {
        DBRecord& r = gMain->ChangeRecord(i);
        const AlbumFields f(r);
        if (!f.ok(r))
            continue;
        const Texts albums = fieldTexts(r[f.album]);
        const int n = albumIndex(albums, name, true);
        // The limit applies to records that would gain an album. One that is already a member
        // passes and just gets a new position.
        if (n < 0 && albums.size() >= ALBUM_MAX)
            continue;
        placePosition(r, f, n >= 0 ? n : (int)albums.size(), next);
        next = nextAfter(next);
        if (n < 0)
            joinAlbum(r, f, albums, name);
    }
}

void delAlbum(const char* name)
{
    if (!gMain || !name || !name[0])
        return;
    PContext* ctx = gMain->catalog();
    for (int i = 0; ctx->NextSelected(&i); i++) {
        DBRecord& r = gMain->ChangeRecord(i);
        const AlbumFields f(r);
        if (!f.ok(r))
            continue;
        Texts albums = fieldTexts(r[f.album]);
        const int n = albumIndex(albums, name, true);
        if (n < 0)
            continue;
        // With the last album gone, positions and captions are cleared whole, including entries
        // past the album's index.
        if (albums.size() == 1) {
            r.SetField(f.album, DBField());
            r.SetField(f.position, DBField());
            r.SetField(f.caption, DBField());
            continue;
        }
        std::vector<int> positions = readInts(r[f.position]);
        // A list that ends before index n has nothing to remove. Deleting A from {A, B, C} with
        // positions {4, 9} leaves {B, C} and {9}, so B keeps 9.
        if ((int)positions.size() > n) {
            positions.erase(positions.begin() + n);
            storeInts(r, f.position, positions);
        }
        Texts captions = fieldTexts(r[f.caption]);
        if ((int)captions.size() > n) {
            captions.erase(captions.begin() + n);
            storeFieldTexts(r, f.caption, captions);
        }
        albums.erase(albums.begin() + n);
        storeFieldTexts(r, f.album, albums);
    }
}

namespace {

// The new display order: old indices, the selected block at position.
std::vector<int> blockOrder(const PContextState& ctx, int total, int position)
{
    // Position counts among the rows that are not selected and must not exceed their number. With
    // 5 rows, 1 and 3 selected and position 1, the others are {0, 2, 4} and the order becomes {0,
    // 1, 3, 2, 4}.
    std::vector<int> selected, others;
    for (int i = 0; i < total; i++)
        (ctx.IsSelected(i) ? selected : others).push_back(i);
    std::vector<int> order(others.begin(), others.begin() + position);
    order.insert(order.end(), selected.begin(), selected.end());
    order.insert(order.end(), others.begin() + position, others.end());
    return order;
}

bool isRunFrom(const PContextState& ctx, int first, int count)
{
    for (int i = first; i < first + count; i++)
        if (!ctx.IsSelected(i))
            return false;
    return true;
}

// Moves the records into the new order; records are moved, not copied.
bool moveRecords(DBRecordList& shown, const std::vector<int>& order)
{
    const int total = shown.GetSize();
    // The second list is needed because taking records straight into shown would overwrite rows
    // not yet moved. Order must name each row exactly once. If the resize fails, shown has not
    // been touched.
    DBRecordList moved(nullptr, 0);
    if (moved.Resize(total) != total)
        return false;
    for (int k = 0; k < total; k++)
        moved[k].Take(&shown[order[(size_t)k]]);
    for (int k = 0; k < total; k++)
        shown[k].Take(&moved[k]);
    return true;
}

// The hand order of the album shown is stored in its records.
bool handOrderRefused(PContext* ctx)
{
    return ctx->GetAlbumShown()[0] && gMain->RefuseChange();
}

} // namespace

bool moveSelectedBlock(int position)
{
    if (!gMain)
        return false;
    PContext* ctx = gMain->catalog();
    // With 5 rows and 2 selected, positions 0 to 3 are valid. Selecting all rows leaves nothing to
    // move past, so that is refused too.
    const int count = ctx->TotalSelected();
    const int total = ctx->Display().GetSize();
    if (count < 1 || count >= total || position < 0 || position > total - count ||
        handOrderRefused(ctx))
        return false;
    if (!moveRecords(ctx->Display(), blockOrder(*ctx, total, position)))
        return false;
    // The old bits still mark the rows from before the move; the block now fills position to
    // position + count - 1.
    ctx->selection.NewBitMap((uint32_t)total, false);
    for (int i = position; i < position + count; i++)
        ctx->selection.Set((uint32_t)i);
    gMain->SortRecords(-1, false, true);
    return true;
}

void setPosition(int position)
{
    if (!gMain)
        return;
    PContext* ctx = gMain->catalog();
    const int count = ctx->TotalSelected();
    const int total = ctx->Display().GetSize();
    if (count < 1 || count >= total || handOrderRefused(ctx))
        return;
    int first = 0;
    ctx->NextSelected(&first);
    // A negative position means ask the user, and a result that is still negative means no move.
    if (position < 0)
        position = positionDialog(total - count, first);
    // If the selected rows form one run, exactly first unselected rows lie before it, so a
    // position equal to first would change nothing.
    if (position < 0 || (position == first && isRunFrom(*ctx, first, count)))
        return;
    moveSelectedBlock(position);
}
