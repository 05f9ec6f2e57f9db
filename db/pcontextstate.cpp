#include "pcontextstate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../compat/bvcompat.h"
#include "dbworkers.h"
#include "dmessage.h"
#include "hugepool.h"
#include "quorvex.h"

PContextState::PContextState() : unique(false), privateFields(nullptr), rdisp(&PDBFInfo)
{
    source[0] = '\0';
    albumShown[0] = '\0';
}

PContextState::PContextState(const PContextState& other) : PContextState()
{
    *this = other;
}

PContextState::~PContextState()
{
    rdisp.Init(nullptr, 0);
    rcommon.Init(nullptr, 0);
    rdisp_link.Init(nullptr, 0);
    delete privateFields;
}

void PContextState::SetSource(const char* name)
{
    strlcpy(source, name ? name : "", sizeof source);
}

void PContextState::SetAlbumShown(const char* name)
{
    strlcpy(albumShown, name ? name : "", sizeof albumShown);
}

// Index in list of the record linked with r, searching from the end.
static int find_linked(const DBRecordList& list, const DBRecord& r)
{
    for (int i = list.GetSize(); i-- > 0;)
        if (list[i].IsLinked(&r))
            return i;
    return -1;
}

// Index in list of each shared record, the last one where several share
// it: one pass, since a snapshot copies states of 100,000 records. Open
// addressing in two flat arrays: a node per record cost more than the
// lookups themselves.
class LinkIndex {
public:
    explicit LinkIndex(const DBRecordList& list)
    {
        size_t capacity = 16;
        shift = 60;
        while (capacity < 2 * (size_t)list.GetSize()) {
            capacity *= 2;
            shift--;
        }
        mask = capacity - 1;
        keys.assign(capacity, nullptr);
        where.resize(capacity);
        const DBRecord* records = list.GetArray();
        for (int i = 0; i < list.GetSize(); i++)
            if (const void* key = records[i].LinkKey()) {
                const size_t at = Slot(key);
                keys[at] = key;
                where[at] = i;
            }
    }
    // The index, or -1 when no record of the list holds key.
    int Find(const void* key) const
    {
        if (!key)
            return -1;
        const size_t at = Slot(key);
        return keys[at] ? where[at] : -1;
    }

private:
    // Where key is, or the empty slot where it would go.
    size_t Slot(const void* key) const
    {
        // The product's top bits: heap addresses differ little in their low ones.
        size_t at = (size_t)(((uint64_t)(uintptr_t)key * 0x9e3779b97f4a7c15ull) >> shift);
        while (keys[at] && keys[at] != key)
            at = (at + 1) & mask;
        return at;
    }
    int shift;
    size_t mask;
    // written whole for every copy of a long list: in fresh memory
    std::vector<const void*, HugeArrayAllocator<const void*>> keys;
    std::vector<int, HugeArrayAllocator<int>> where;
};

// The catalog records of from, read-only. Those already read-only in the
// list's own table are shared, not copied: no one changes them, and a
// snapshot of 100,000 records would otherwise copy each.
static void share_common(DBRecordList* to, const DBRecordList& from)
{
    const int n = from.GetSize();
    to->Init(from.GetFieldInfo(), 0);
    if (n > 0 && to->LinkAll(const_cast<DBRecordList*>(&from)) == n) {
        DBRecord* shared = to->Array();
        for (int j = 0; j < n; j++) {
            DBRecord& r = shared[j];
            if (!r.ReadOnly() || r.GetFieldInfo() != to->GetFieldInfo()) {
                r.Init(to->GetFieldInfo(), true);
                r = from[j];
            }
        }
    } else {
        to->Init(from.GetFieldInfo(), 0);
        *to = from;
    }
    DBRecord* records = to->Array();
    for (int j = 0; j < to->GetSize(); j++)
        records[j].SetReadOnly(true);
}

PContextState& PContextState::operator=(const PContextState& other)
{
    if (&other == this)
        return *this;
    rdisp.Init(nullptr, 0);
    rcommon.Init(nullptr, 0);
    rdisp_link.Init(nullptr, 0);
    delete privateFields;
    privateFields = other.privateFields ? new DBFieldInfo(*other.privateFields) : nullptr;
    subjects = other.subjects;
    timeline = other.timeline;
    owners = other.owners;
    albums = other.albums;
    keywords = other.keywords;
    SetSource(other.source);
    SetAlbumShown(other.albumShown);
    unique = other.unique;
    const DBFieldInfo* table = other.rdisp.GetFieldInfo();
    if (other.privateFields && table == other.privateFields)
        table = privateFields;
    rdisp.Init(table, 0);
    rdisp = other.rdisp;
    rdisp.SortOrder() = const_cast<DBRecordList&>(other.rdisp).SortOrder();
    share_common(&rcommon, other.rcommon);
    selection = other.selection;
    rdisp_link.Init(nullptr, rcommon.GetSize());
    const LinkIndex shown(other.rdisp);
    DBRecord* links = rdisp_link.Array();
    for (int j = 0; j < rdisp_link.GetSize(); j++) {
        const int i = shown.Find(other.rdisp_link[j].LinkKey());
        if (i < 0) {
            dmessage(DMCassert, "Missing DB link in context copy", __FILE__, __LINE__);
            continue;
        }
        if (!links[j].Link(&rdisp[i]))
            dmessage(DMCassert, "Link failed in context copy", __FILE__, __LINE__);
    }
    return *this;
}

// Moves the records of from into to, a list of table; each keeps its
// link, so records linked across the lists stay linked.
static void take_records(DBRecordList* to, DBRecordList* from, const DBFieldInfo* table)
{
    const int n = from->GetSize();
    DBRecord* src = from->Array();
    bool allLinked = n > 0 && from->GetFieldInfo() == table;
    for (int j = 0; allLinked && j < n; j++)
        allLinked = src[j].LinkKey() != nullptr;
    // Linking gives to its table and handles without a new link for each.
    const bool made = allLinked ? to->LinkAll(from) == n : to->Init(table, n) == n;
    if (made) {
        DBRecord* dst = to->Array();
        for (int j = 0; j < n; j++)
            dst[j].Take(&src[j]);
    } else {
        to->Init(table, 0);
        *to = *from;
    }
    from->Init(from->GetFieldInfo(), 0);
}

void PContextState::Take(PContextState* other)
{
    if (!other || other == this)
        return;
    ClearRecords();
    privateFields = other->privateFields;
    other->privateFields = nullptr;
    subjects = other->subjects;
    timeline = other->timeline;
    owners = other->owners;
    albums = other->albums;
    keywords = other->keywords;
    SetSource(other->source);
    SetAlbumShown(other->albumShown);
    unique = other->unique;
    const DBFieldSort order = other->rdisp.SortOrder();
    take_records(&rdisp, &other->rdisp, other->rdisp.GetFieldInfo());
    rdisp.SortOrder() = order;
    take_records(&rcommon, &other->rcommon, other->rcommon.GetFieldInfo());
    for (int j = 0; j < rcommon.GetSize(); j++)
        rcommon[j].SetReadOnly(true);
    take_records(&rdisp_link, &other->rdisp_link, nullptr);
    selection = other->selection;
    other->ClearState();
}

void PContextState::ClearRecords()
{
    SelectNone();
    rdisp.Init(&PDBFInfo, 0);
    rcommon.Init(nullptr, 0);
    rdisp_link.Init(nullptr, 0);
    delete privateFields;
    privateFields = nullptr;
}

void PContextState::ClearRecords(const DBFieldInfo* fields, bool privateCopy)
{
    ClearRecords();
    if (fields && privateCopy) {
        privateFields = new DBFieldInfo(*fields);
        rdisp.Init(privateFields, 0);
    } else {
        rdisp.Init(fields, 0);
    }
}

void PContextState::ClearSets()
{
    subjects.Clear();
    timeline.KillTime();
    owners.Clear();
    albums.Clear();
    keywords.Clear();
}

void PContextState::ClearState()
{
    ClearRecords();
    ClearSets();
}

namespace {

// Where one table keeps the fields the selectors and the timeline list.
struct CatalogFields {
    const DBFieldInfo* table = nullptr;
    int subject = -1, capdate = -1, owner = -1, album = -1, keyword = -1;

    void Bind(const DBFieldInfo* t)
    {
        table = t;
        subject = t->XlateID(&PDBFInfo, PDBFsubject);
        capdate = t->XlateID(&PDBFInfo, PDBFcapdate);
        owner = t->XlateID(&PDBFInfo, PDBFowner);
        album = t->XlateID(&PDBFInfo, PDBFalbum);
        keyword = t->XlateID(&PDBFInfo, PDBFkeyword);
    }
};

const DBField& field_at(const DBRecord& r, int i)
{
    return i < 0 ? DBRecord::Efield : r[i];
}

// The text of a one-valued string field, or null.
const char* single_text(const DBField& f)
{
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

bool same_text(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Runs of records share their subject, owner and keywords: a value just
// put in a set is in it still, so only a value unlike the last one put
// there needs the set's search.
class SetFeed {
public:
    explicit SetFeed(PStringSet* s) : set(s) {}
    void Insert(const char* text)
    {
        if (same_text(text, last))
            return;
        set->Insert(text);
        last = text;
    }
    // All values of a list field, at most 128.
    void Add(const DBField& f)
    {
        const char* texts[128];
        const int n = f.GetDT() == DBDTstring ? f.Get(texts, 128) : 0;
        if (n <= 0)
            return;
        if (SameAsLast(texts, n))
            return;
        set->Add(texts, n);
        std::memcpy(lastList, texts, sizeof(*texts) * (size_t)n);
        lastCount = n;
    }

private:
    bool SameAsLast(const char* const* texts, int n) const
    {
        if (n != lastCount)
            return false;
        for (int i = 0; i < n; i++)
            if (!same_text(texts[i], lastList[i]))
                return false;
        return true;
    }
    PStringSet* set;
    const char* last = nullptr;
    const char* lastList[128];
    int lastCount = 0;
};

// Fewer records than this are catalogued on the caller's thread alone.
const int kThreadedCatalog = 8192;
const int kCatalogChunk = 2048;

typedef std::vector<int64_t, HugeArrayAllocator<int64_t>> Seconds;

// The seconds of each record's date where the timeline takes it (a
// subject and a date, both single texts), 0 elsewhere. The date texts lie
// apart in memory, so a long list's are read on helper threads too.
Seconds date_seconds(const DBRecord* r, int n)
{
    Seconds seconds((size_t)n, 0);
    DBWorkers helpers;
    helpers.ShareRuns(n, kCatalogChunk, DBWorkers::Threads(), [&](int from, int to) {
        CatalogFields at;
        for (int k = from; k < to; k++) {
            const DBRecord& rec = r[k];
            if (!rec.AnyAssigned() || !rec.GetFieldInfo())
                continue;
            if (rec.GetFieldInfo() != at.table)
                at.Bind(rec.GetFieldInfo());
            if (!single_text(field_at(rec, at.subject)))
                continue;
            if (const char* date = single_text(field_at(rec, at.capdate)))
                seconds[(size_t)k] = PsecsFromDate(date);
        }
    });
    return seconds;
}

} // namespace

void PContextState::Catalog(const DBRecord* r, int n)
{
    CatalogFields at;
    SetFeed subjectFeed(&subjects), ownerFeed(&owners), albumFeed(&albums),
        keywordFeed(&keywords);
    const Seconds seconds = r && n >= kThreadedCatalog ? date_seconds(r, n) : Seconds();
    for (int k = 0; r && k < n; k++) {
        const DBRecord& rec = r[k];
        if (!rec.AnyAssigned() || !rec.GetFieldInfo())
            continue;
        if (rec.GetFieldInfo() != at.table)
            at.Bind(rec.GetFieldInfo());
        if (const char* s = single_text(field_at(rec, at.subject))) {
            subjectFeed.Insert(s);
            if (const char* date = single_text(field_at(rec, at.capdate))) {
                if (seconds.empty())
                    timeline.InsertEvent(s, date);
                else
                    timeline.InsertEvent(s, date, seconds[(size_t)k]);
            }
        }
        ownerFeed.Insert(single_text(field_at(rec, at.owner)));
        albumFeed.Add(field_at(rec, at.album));
        keywordFeed.Add(field_at(rec, at.keyword));
    }
}

// ------------------------------------------------------------ selection

bool PContextState::SelectAll()
{
    if (rdisp.GetSize() == 0) {
        SelectNone();
        return false;
    }
    return selection.NewBitMap((uint32_t)rdisp.GetSize(), true);
}

void PContextState::SelectNone()
{
    selection.NewBitMap(0, false);
}

void PContextState::SelectInverse()
{
    if (selection.Length() == 0)
        SelectAll();
    else
        selection.Invert();
}

bool PContextState::Select(int i, bool value)
{
    if (value && selection.Length() == 0 && rdisp.GetSize() > 0)
        selection.NewBitMap((uint32_t)rdisp.GetSize(), false);
    if (i < 0 || (uint32_t)i >= selection.Length())
        return false;
    selection.Set((uint32_t)i, value);
    return true;
}

bool PContextState::IsSelected(int i) const
{
    return i >= 0 && selection.Check((uint32_t)i);
}

int PContextState::TotalSelected() const
{
    return selection.Length() ? (int)selection.SumTotal(true) : 0;
}

bool PContextState::NextSelected(int* i) const
{
    if (!i)
        return false;
    if (*i < 0)
        *i = 0;
    if ((uint32_t)*i >= selection.Length()) {
        *i = rdisp.GetSize();
        return false;
    }
    const uint32_t at = selection.Find((uint32_t)*i, true);
    *i = (int)at;
    return at < selection.Length();
}

// ------------------------------------------------------------ links

DBRecord* PContextState::GetDBOrig(int i)
{
    if (i < 0 || i >= rdisp.GetSize() || !rdisp[i].IsLinked())
        return nullptr;
    if (i < rdisp_link.GetSize() && i < rcommon.GetSize() && rdisp_link[i].IsLinked(&rdisp[i]))
        return &rcommon[i];
    const int j = find_linked(rdisp_link, rdisp[i]);
    return j >= 0 && j < rcommon.GetSize() ? &rcommon[j] : nullptr;
}

void PContextState::GetCommon(ABitMap* map) const
{
    if (!map)
        return;
    const bool all = std::strcmp(source, "*DB") == 0;
    map->NewBitMap((uint32_t)rdisp.GetSize(), all);
    if (all)
        return;
    const LinkIndex shown(rdisp);
    for (int j = 0; j < rdisp_link.GetSize(); j++) {
        const int i = shown.Find(rdisp_link[j].LinkKey());
        if (i >= 0)
            map->Set((uint32_t)i);
    }
}

int PContextState::FindL(const DBRecord& r) const
{
    return find_linked(rdisp, r);
}

int PContextState::FindI(const DBRecord& r) const
{
    if (!r.GetFieldInfo())
        return -1;
    DBQuery q(r.GetFieldInfo());
    if (!PCsetQuery(&q, r, unique))
        return -1;
    for (int i = 0; i < rdisp.GetSize(); i++)
        if (rdisp[i].AnyAssigned() && rdisp[i].MatchQuery(&q))
            return i;
    return -1;
}

// Links entry j to the last displayed record equal to its catalog record.
bool PContextState::RelinkEqual(int j)
{
    if (!rdisp_link[j].AnyAssigned())
        return false;
    for (int i = rdisp.GetSize(); i-- > 0;)
        if (rdisp[i] == rdisp_link[j])
            return rdisp_link[j].Link(&rdisp[i]);
    return false;
}

static int first_match(const DBRecordList& list, const DBQuery* q)
{
    for (int i = 0; i < list.GetSize(); i++)
        if (list[i].AnyAssigned() && list[i].MatchQuery(q))
            return i;
    return -1;
}

// Links entry j to a displayed record of its catalog record's identity;
// false (entry j cleared) when none is found.
bool PContextState::RelinkByQuery(int j, bool force)
{
    (void)force;
    const DBRecord& orig = rcommon[j];
    int i = -1;
    if (orig.GetFieldInfo()) {
        DBQuery q(orig.GetFieldInfo(), true);
        if (!PCsetQuery(&q, orig, unique)) {
            dmessage(DMCwarning, "PCsetQuery failed in FixLinks", __FILE__, __LINE__);
        } else {
            i = first_match(rdisp, &q);
            if (i < 0 && !unique) {
                DBQuery id(orig.GetFieldInfo(), true);
                if (PCsetQuery(&id, orig, true))
                    i = first_match(rdisp, &id);
            }
        }
    }
    if (i >= 0 && rdisp_link[j].Link(&rdisp[i]))
        return true;
    dmessage(DMCwarning, "Lost DB link in FixLinks", __FILE__, __LINE__);
    rcommon[j].Init();
    rdisp_link[j].Init();
    return false;
}

int PContextState::FixLinks(bool force)
{
    const int n = rcommon.GetSize();
    std::vector<char> missing((size_t)n, 0);
    int made = 0;
    int nmissing = 0;
    if (force || rdisp_link.GetSize() != n) {
        rdisp_link.Init(nullptr, n);
        for (int j = 0; j < n; j++)
            missing[(size_t)j] = 1;
        nmissing = n;
    } else {
        for (int j = n; j-- > 0;) {
            if (rdisp_link[j].IsLinked() && FindL(rdisp_link[j]) >= 0)
                continue;
            if (RelinkEqual(j)) {
                made++;
                continue;
            }
            missing[(size_t)j] = 1;
            nmissing++;
        }
    }
    if (nmissing == 0)
        return made;
    if (!force)
        dmessage(DMCwarning, "Resorting to record search in FixLinks", __FILE__, __LINE__);
    for (int j = n; j-- > 0;)
        if (missing[(size_t)j] && RelinkByQuery(j, force))
            made++;
    // Cleared pairs drop out together, keeping the lists index-parallel.
    for (int j = 0; j < n; j++)
        if (!rcommon[j].GetFieldInfo())
            rdisp_link[j].Init();
        else if (!rdisp_link[j].IsLinked())
            rcommon[j].Init();
    rcommon.Compact(false);
    rdisp_link.Compact(false);
    return made;
}

void PContextState::ReflectChange(const DBChangeList* change, bool undo)
{
    if (!change)
        return;
    SelectNone();
    change->ReflectChange(&rdisp, undo);
    change->ReflectChange(&rcommon, undo);
    for (int j = 0; j < rcommon.GetSize(); j++)
        rcommon[j].SetReadOnly(true);
    FixLinks(true);
    if (undo)
        return;
    for (const DBChangeList* c = change; c; c = c->More())
        Catalog(c->added.GetArray(), c->added.GetSize());
}

// ------------------------------------------------------------ sorting

int rptr_cmp(const void* a, const void* b)
{
    const DBRecord* ra = *static_cast<const DBRecord* const*>(a);
    const DBRecord* rb = *static_cast<const DBRecord* const*>(b);
    return ra->Compare(*rb);
}

void PContextState::SortTracked(bool trackSelected, int t)
{
    DBRecordList tracked(nullptr, 0);
    tracked.Resize(t);
    int k = 0;
    for (int i = 0; i < rdisp.GetSize() && k < t; i++)
        if (IsSelected(i) == trackSelected)
            tracked[k++].Link(&rdisp[i]);
    rdisp.Sort();
    if (trackSelected)
        SelectNone();
    else
        SelectAll();
    for (k = 0; k < tracked.GetSize(); k++) {
        const int i = FindL(tracked[k]);
        if (i >= 0)
            Select(i, trackSelected);
    }
}

// Sorts a pointer array and lets each position take the record that
// sorts there, carrying the selection with it.
bool PContextState::SortByPointers()
{
    const int n = rdisp.GetSize();
    DBRecordList all(nullptr, 0);
    if (all.LinkAll(&rdisp) != n)
        return false;
    std::vector<DBRecord*> order((size_t)n);
    for (int i = 0; i < n; i++) {
        all[i].SetSort(&rdisp.SortOrder());
        order[(size_t)i] = &all[i];
    }
    std::qsort(order.data(), (size_t)n, sizeof(DBRecord*), rptr_cmp);
    const ABitMap before = selection;
    const bool any = before.Length() > 0;
    for (int i = 0; i < n; i++) {
        const int from = (int)(order[(size_t)i] - &all[0]);
        rdisp[i].Link(order[(size_t)i]);
        if (any)
            selection.Set((uint32_t)i, before.Check((uint32_t)from));
    }
    return true;
}

void PContextState::SortDisplay()
{
    const int n = rdisp.GetSize();
    if (n == 0 || rdisp.SortOrder().GetSort(0) < 0)
        return;
    const int s = TotalSelected();
    const bool trackSelected = 2 * s <= n;
    const int t = trackSelected ? s : n - s;
    if ((long)t * n < 10000) {
        SortTracked(trackSelected, t);
        return;
    }
    if (SortByPointers())
        return;
    SelectNone();
    rdisp.Sort();
}

// ------------------------------------------------------------ merging

static bool unites(int id)
{
    return id == PDBFlocation || id == PDBFhistory || id == PDBFkeyword || id == PDBFcomment;
}

static bool replaces(int id)
{
    return id == PDBFcapdate || id == PDBFgmtdate || id == PDBFlatitude ||
           id == PDBFlongitude || id == PDBFaltitude || id == PDBForient || id == PDBFflip;
}

// Fields are matched by name, so tables in any order merge correctly.
bool PContextState::TransferFields(DBRecord* dst, const DBRecord& src)
{
    if (!dst || !dst->GetFieldInfo() || !src.GetFieldInfo() || !src.AnyAssigned())
        return false;
    const DBFieldInfo* dt = dst->GetFieldInfo();
    const DBFieldInfo* st = src.GetFieldInfo();
    bool changed = false;
    for (int i = dt->GetNFields(); i-- > 0;) {
        // Tables made from one list share their interned names by index.
        const int j = st == dt ? i : DBFieldID::XlateID(st, dt, i);
        const DBField* sv = j >= 0 ? src.GetField(j) : nullptr;
        if (!sv || sv->GetNV() == 0)
            continue;
        const DBField* dv = dst->GetField(i);
        if (!dv || dv->GetNV() == 0) {
            changed |= dst->SetField(i, *sv);
            continue;
        }
        const int id = DBFieldID::XlateID(&PDBFInfo, dt, i);
        const DBFDetails* d = dt->GetDetails(i);
        if (d && (d->flags & DBF_ARRAY)) {
            if (!unites(id))
                continue;
            DBField both(*dv);
            both |= *sv;
            if (both.GetNV() > dv->GetNV())
                changed |= dst->SetField(i, both);
        } else if (replaces(id) && *dv != *sv) {
            changed |= dst->SetField(i, *sv);
        }
    }
    return changed;
}

// Fields the file may state as well as the person: the file's own value
// stands when it has one.
static bool stated_by_file(int id)
{
    return id == PDBForient || id == PDBFflip;
}

// Where the picture was taken: only the file says so, and a position
// removed from it before sharing must not live on in the record.
static bool position_of_file(int id)
{
    return id == PDBFlatitude || id == PDBFlongitude || id == PDBFaltitude ||
           id == PDBFbearing;
}

// Regions in the picture's pixels: they still fit only a picture of the
// same size.
static bool marks_pixels(int id)
{
    return id == PDBFcrop || id == PDBFredeye || id == PDBFspotexp;
}

static bool same_size(const DBRecord& a, const DBRecord& b)
{
    for (PDBFieldID id : {PDBFxsize, PDBFysize}) {
        const DBField& x = PDBgetField(a, id);
        const DBField& y = PDBgetField(b, id);
        if (x.GetNV() == 0 || y.GetNV() == 0 || x.GetInt(0) != y.GetInt(0))
            return false;
    }
    return true;
}

void PContextState::KeepOwnFields(DBRecord* fresh, const DBRecord& kept)
{
    if (!fresh || !fresh->GetFieldInfo() || !kept.GetFieldInfo())
        return;
    const DBFieldInfo* ft = fresh->GetFieldInfo();
    const DBFieldInfo* kt = kept.GetFieldInfo();
    // A file no reader takes now has no size: the person's regions wait
    // for the picture to come back.
    const bool sized = PDBgetField(*fresh, PDBFxsize).GetNV() == 0 || same_size(*fresh, kept);
    for (int k = 0; k < kept.GetNFields(); k++) {
        const DBField* kv = kept.GetField(k);
        const DBFDetails* d = kt->GetDetails(k);
        const int f = DBFieldID::XlateID(ft, kt, k);
        if (!kv || kv->GetNV() == 0 || !d || f < 0)
            continue;
        const int id = DBFieldID::XlateID(&PDBFInfo, kt, k);
        const DBField* fv = fresh->GetField(f);
        const bool freshHas = fv && fv->GetNV() > 0;
        if (id == PDBFlocation || id == PDBFhistory) {
            DBField both = freshHas ? *fv : *kv;
            both |= *kv;
            fresh->SetField(f, both);
        } else if (!(d->flags & (DBF_USER | DBF_USERDEF)) || (freshHas && stated_by_file(id)) ||
                   position_of_file(id) || (marks_pixels(id) && !sized)) {
            continue;
        } else {
            fresh->SetField(f, *kv);
        }
    }
}

// ------------------------------------------------------------ snapshots

PCSnapshot::PCSnapshot(PContextState* state, bool full)
    : live(nullptr), hasCopy(false), hasAfter(false)
{
    SetState(state, full);
}

void PCSnapshot::SetState(PContextState* state, bool full)
{
    ClearState();
    live = state;
    if (state && full) {
        copy = *state;
        hasCopy = true;
    }
}

void PCSnapshot::ClearState()
{
    copy.ClearState();
    copy.SetSource(nullptr);
    copy.SetAlbumShown(nullptr);
    hasCopy = false;
    after.ClearState();
    after.SetSource(nullptr);
    after.SetAlbumShown(nullptr);
    hasAfter = false;
}

// The copies' records change in place: their links stay.
void PCSnapshot::FollowRewrite(const std::function<void(DBRecordList*)>& follow)
{
    if (hasCopy) {
        follow(&copy.Display());
        follow(&copy.rcommon);
    }
    if (hasAfter) {
        follow(&after.Display());
        follow(&after.rcommon);
    }
}

long PCSnapshot::AfterSize() const
{
    return hasAfter ? afterSize : 0;
}

bool PCSnapshot::Restore(const DBChangeList* change, bool undo)
{
    if (!change || !live)
        return false;
    if (hasCopy) {
        if (undo) {
            hasAfter = !mixed;
            if (hasAfter) {
                after.Take(live);
                afterSize = after.Display().GetSize() + after.TotalCommon();
            } else {
                after.ClearState();
            }
            mixed = false;
            *live = copy;
        } else if (hasAfter) {
            // The next step of this change is its undo, which keeps the
            // display anew: the kept one moves back, it is not copied.
            live->Take(&after);
        } else {
            *live = copy;
            live->ReflectChange(change, false);
        }
    } else {
        live->ReflectChange(change, undo);
    }
    return true;
}
