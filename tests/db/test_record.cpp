/*
 * Checks what records and record lists promise: how values are set or refused, shared between
 * handles, borrowed from slots, matched across tables, compared, hashed, merged and sorted.
 * Records point at a field table, and the second table has the same names at other positions, so a
 * match by position instead of by name shows up as a failure. Small helpers build a filled record,
 * a block-like slot array and the list of a field's texts. Each test builds its own records from
 * these.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbase.h"

namespace {

// Positions of the fields in CatalogTable, in the order its constructor adds them. A field
// inserted there needs its place here too, or the later names point at the wrong fields.
enum { File, NBytes, HashVal, Subject, Keyword, CapDate, Owner, Rating };

// A small catalog-like table.
struct CatalogTable : DBFieldInfo {
    CatalogTable()
    {
        // Bit 0x1000 in the last argument marks a key field. File, NBytes and HashVal carry it,
        // and the hash index is made from them, so changing this bit changes HashIndex.
        Field("File", DBDTstring, "File Name", 0x1900);
        Field("NBytes", DBDTint, "File Length", 0x1800);
        Field("HashVal", DBDTint, "File Hash", 0x1A00);
        Field("Subject", DBDTstring, "General Subject", 0xD00);
        // Bit 0x1 lets a field hold several values. Keyword and Rating have it; Subject lacks it,
        // so two values given to Subject are refused.
        Field("Keyword", DBDTstring, "Keyword", 0x501);
        Field("CapDate", DBDTstring, "Capture Date", 0x100);
        Field("Owner", DBDTstring, "Owner", 0x400);
        Field("Rating", DBDTunknown, "Any type", 0x1);
        // Compare and Sort go through these in turn: records with the same File are decided by
        // CapDate, and so on.
        SortOrder().AddSort(File);
        SortOrder().AddSort(CapDate);
        SortOrder().AddSort(Subject);
        SortOrder().AddSort(Owner);
    }
};

// The same names in another order, without the last.
struct ShuffledTable : DBFieldInfo {
    ShuffledTable()
    {
        // Owner sits at 0 here and File at 5, so tests reach these fields through GetID and not
        // the enum. Extra has no partner in CatalogTable, and CapDate is absent here.
        Field("Owner", DBDTstring);
        Field("Keyword", DBDTstring, nullptr, 0x1);
        Field("Subject", DBDTstring);
        Field("HashVal", DBDTint, nullptr, 0x1000);
        Field("NBytes", DBDTint, nullptr, 0x1000);
        Field("File", DBDTstring, nullptr, 0x1000);
        Field("Extra", DBDTint);
    }
};

const CatalogTable cat;
const ShuffledTable shuf;

// Fills the three key fields, so the result has a valid hash index. Without a subject, the Subject
// field stays unset.
DBRecord image(const char* file, int nbytes, int hash, const char* subject = nullptr)
{
    DBRecord r(&cat);
    r.SetField(File, file);
    r.SetField(NBytes, nbytes);
    r.SetField(HashVal, hash);
    if (subject)
        r.SetField(Subject, subject);
    return r;
}

// Slots and data laid out as in a record block, the File slot holding
// the text file.
template <int N> struct FileBlock {
    explicit FileBlock(const char* file)
    {
        // Zeroed slots count as unset. The clearing has to come before SetOffsetArray, whose work
        // it would otherwise wipe out.
        std::memset(slot, 0, sizeof slot);
        std::memset(data, 0, sizeof data);
        // Copying at most 15 characters leaves the last zero byte in place, so the text ends
        // inside data.
        std::strncpy(data, file, sizeof data - 1);
        // ASSERT macros cannot be used in a constructor, so the result is kept for the test to
        // assert.
        stored = slot[File].SetOffsetArray(DBDTstring, 1, data);
    }
    DBFieldS slot[N];
    char data[16];
    bool stored;
};

std::vector<std::string> texts(const DBField& f)
{
    std::vector<std::string> out;
    for (int i = 0; i < f.GetNV(); i++)
        out.push_back(f.GetString(i));
    return out;
}

TEST(Record, SettingFollowsTheTable)
{
    DBRecord r(&cat);
    EXPECT_EQ(r.GetNFields(), 8);
    // No fields are allocated until the first value is set; then room for all 8 comes at once.
    EXPECT_EQ(r.GetNAlloc(), 0);
    r.SetField(NBytes, 5);
    EXPECT_EQ(r.GetNAlloc(), 8);
    EXPECT_FALSE(r.SetField(NBytes, 2.5f)); // wrong type clears
    EXPECT_EQ(r.GetField(NBytes), nullptr);
    // The text splits into two values, more than Subject may hold. The refusal does not keep the
    // first one.
    EXPECT_FALSE(r.SetText(Subject, "a;b", ';'));
    EXPECT_EQ(r.GetField(Subject), nullptr);
    EXPECT_EQ(r.SetText(Keyword, "a;b", ';'), 2);
    EXPECT_EQ(texts(r[Keyword]), (std::vector<std::string>{"a", "b"}));
    const char* two[] = {"x", "y"};
    EXPECT_FALSE(r.SetField(Subject, two, 2));
    EXPECT_TRUE(r.SetField(Keyword, two, 2));
    // A null text is refused as a value, and it also clears what the field held.
    EXPECT_FALSE(r.SetField(Keyword, (const char*)nullptr));
    EXPECT_EQ(r.GetField(Keyword), nullptr);
    EXPECT_FALSE(r.SetField(99, 1));
    EXPECT_TRUE(r.SetField(Rating, 2.5f)); // type 0 takes any type
    EXPECT_TRUE(r.SetField(Rating, "good"));
    EXPECT_EQ(r.GetNAssigned(), 1);
    EXPECT_EQ(&r[99], &DBRecord::Efield);
    EXPECT_STREQ(r.GetFieldName(Owner), "Owner");
    EXPECT_EQ(r.GetFieldDetails(Owner)->flags, 0x400u);

    DBField unset;
    EXPECT_FALSE(r.SetField(Rating, unset));
    EXPECT_EQ(r.GetField(Rating), nullptr);
    r.SetField(Subject, "s");
    // Source and target are the same storage here, so the old value may not be released before the
    // new one is made.
    EXPECT_TRUE(r.SetField(Subject, r[Subject])); // from itself
    EXPECT_STREQ(r[Subject].GetString(), "s");
}

TEST(Record, SetFromOtherRecordByName)
{
    DBRecord a(&cat), b(&shuf);
    // Subject is at 2 in shuf and at 3 in cat, so the value has to be found through the shared
    // name.
    b.SetField(shuf.GetID("Subject"), "from b");
    EXPECT_TRUE(a.SetField(Subject, b));
    EXPECT_STREQ(a[Subject].GetString(), "from b");
    EXPECT_FALSE(a.SetField(CapDate, b)); // b lacks it
    DBRecord none;
    EXPECT_FALSE(a.SetField(Subject, none));
}

TEST(Record, LinkCopyTake)
{
    DBRecord a = image("a.jpg", 1, 2);
    DBRecord linked, copied;
    // Link makes a second handle on the same values, while assignment makes an independent copy.
    // The later change to Subject tells the two apart.
    EXPECT_TRUE(linked.Link(&a));
    copied = a;
    a.SetField(Subject, "changed");
    EXPECT_STREQ(linked[Subject].GetString(), "changed");
    EXPECT_EQ(copied.GetField(Subject), nullptr);
    EXPECT_TRUE(a.IsLinked(&linked));
    EXPECT_TRUE(a.IsLinked());
    EXPECT_FALSE(copied.IsLinked());
    EXPECT_FALSE(a.Link(nullptr));
    EXPECT_TRUE(a.Link(&a));

    DBRecord moved;
    EXPECT_TRUE(moved.Take(&copied));
    EXPECT_EQ(copied.GetFieldInfo(), nullptr);
    EXPECT_STREQ(moved[File].GetString(), "a.jpg");
    EXPECT_FALSE(moved.Take(nullptr));

    // Dropping linked leaves a as the last handle on the shared values.
    linked.Init();
    EXPECT_FALSE(a.IsLinked());
    DBRecord empty;
    EXPECT_FALSE(linked.Link(&empty));
}

// A copy holds its source's values until one of the two changes; each
// change of either leaves the other as it was, and handles linked to the
// changed one see the change.
TEST(Record, CopiesShareUntilEitherChanges)
{
    // Differs from the sources in every key field and has a Subject they lack, so intersecting
    // finds values that disagree, while uniting and filling have a Subject to add.
    const DBRecord other = image("o.jpg", 9, 9, "other");
    const struct {
        const char* what;
        void (*change)(DBRecord* r, const DBRecord& other);
    } changes[] = {
        {"SetField", [](DBRecord* r, const DBRecord&) { r->SetField(Subject, "new"); }},
        {"ClearField", [](DBRecord* r, const DBRecord&) { r->ClearField(File); }},
        {"SetText", [](DBRecord* r, const DBRecord&) { r->SetText(Keyword, "k;l", ';'); }},
        {"Clear", [](DBRecord* r, const DBRecord&) { r->Clear(); }},
        {"intersect", [](DBRecord* r, const DBRecord& o) { *r &= o; }},
        {"unite", [](DBRecord* r, const DBRecord& o) { *r |= o; }},
        {"FillFrom", [](DBRecord* r, const DBRecord& o) { r->FillFrom(o); }},
    };
    for (const auto& c : changes) {
        for (bool changeCopy : {false, true}) {
            DBRecord source = image("a.jpg", 1, 2);
            source.SetText(Keyword, "x;y", ';');
            DBRecord copy = source;
            DBRecord linked;
            // The link is made after the copy, to the side about to change. When that side gets
            // values of its own, the linked handle must not stay behind on the old ones.
            ASSERT_TRUE(linked.Link(changeCopy ? &copy : &source));
            const DBRecord before = image("a.jpg", 1, 2);
            DBRecord& changed = changeCopy ? copy : source;
            DBRecord& kept = changeCopy ? source : copy;
            c.change(&changed, other);
            EXPECT_TRUE(linked == changed) << c.what;
            EXPECT_EQ(kept.GetNAssigned(), 4) << c.what;
            EXPECT_STREQ(kept[File].GetString(), "a.jpg") << c.what;
            EXPECT_EQ(texts(kept[Keyword]), (std::vector<std::string>{"x", "y"})) << c.what;
            EXPECT_EQ(kept.GetField(Subject), nullptr) << c.what;
            EXPECT_EQ(kept.HashIndex(), before.HashIndex()) << c.what;
            EXPECT_FALSE(kept.ReadOnly()) << c.what;
        }
    }
}

// Three copies of one record let go in every order: each keeps its values
// until it goes (the sanitizer build checks that nothing is freed early
// or twice).
TEST(Record, CopiesOutliveEachOtherInAnyOrder)
{
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        DBRecord r[3];
        r[0] = image("s.jpg", 3, 4, "shared");
        r[1] = r[0];
        // A copy of a copy: its hold must not depend on the record in the middle.
        r[2] = r[1];
        for (int k = 0; k < 3; k++) {
            r[order[k]].Init();
            for (int m = k + 1; m < 3; m++)
                EXPECT_STREQ(r[order[m]][Subject].GetString(), "shared");
        }
    }
}

// A record whose values still lie in a block (a block record made
// writable) is copied value by value: the copy must not depend on the
// block.
TEST(Record, CopyOfBorrowedValuesOwnsThem)
{
    FileBlock<3> b("blk.jpg");
    ASSERT_TRUE(b.stored);
    DBRecord r;
    ASSERT_TRUE(r.Pseudo(&cat, b.slot, 3));
    ASSERT_TRUE(r.SetReadOnly(false));
    // Compares addresses, not texts: the writable record must still read straight from the block,
    // or the copy below proves nothing.
    ASSERT_EQ(r[File].GetString(), b.data);
    DBRecord copy;
    copy.Init(&cat, false);
    copy = r;
    std::strcpy(b.data, "changed");
    EXPECT_STREQ(copy[File].GetString(), "blk.jpg");
}

TEST(Record, FixedTableIsKept)
{
    DBRecord r;
    // The second argument fixes the table. A later Init without it keeps and returns the fixed
    // table, one with it replaces the table, and null removes it even when fixed.
    r.Init(&cat, true);
    EXPECT_EQ(r.Init(&shuf, false), &cat);
    EXPECT_EQ(r.Init(&shuf, true), &shuf);
    EXPECT_EQ(r.Init(nullptr, false), nullptr);
    EXPECT_EQ(r.GetFieldInfo(), nullptr);
}

TEST(Record, ReadOnlyStates)
{
    DBRecord r = image("a", 1, 1);
    EXPECT_FALSE(r.ReadOnly());
    EXPECT_TRUE(r.SetReadOnly(true));
    EXPECT_FALSE(r.SetField(Subject, "x"));
    // -1 marks a refusal, since the result is otherwise the number of fields filled.
    EXPECT_EQ(r.FillFrom(image("b", 1, 1, "s")), -1);
    r.ClearField(File);
    EXPECT_NE(r.GetField(File), nullptr);
    EXPECT_TRUE(r.SetReadOnly(false));
    EXPECT_TRUE(r.SetField(Subject, "x"));
    DBRecord none;
    EXPECT_TRUE(none.ReadOnly());
    EXPECT_FALSE(none.SetReadOnly(false));
    EXPECT_TRUE(none.SetReadOnly(true));
}

TEST(Record, PseudoOverFields)
{
    DBField f[3];
    f[File].Set("p.jpg");
    DBRecord r;
    EXPECT_FALSE(r.Pseudo(&cat, f, 0));
    ASSERT_TRUE(r.Pseudo(&cat, f, 3));
    EXPECT_STREQ(r[File].GetString(), "p.jpg");
    EXPECT_FALSE(r.SetField(File, "q"));
    // A view over whole fields cannot be made writable, unlike the view over slots in
    // PseudoOverSlots.
    EXPECT_FALSE(r.SetReadOnly(false));
    EXPECT_TRUE(r.ReadOnly());
    r.Init();
    EXPECT_STREQ(f[File].GetString(), "p.jpg"); // not freed
}

// Slots and data laid out as in a record block.
struct MiniBlock {
    DBFieldS slot[3];
    char data[16];
};

TEST(Record, PseudoOverSlots)
{
    MiniBlock b;
    std::memset(&b, 0, sizeof b);
    std::strcpy(b.data, "blk.jpg");
    ASSERT_TRUE(b.slot[File].SetOffsetArray(DBDTstring, 1, b.data));
    // A single number lies in the slot itself, so it needs no room in data.
    b.slot[NBytes].type = DBDTint;
    b.slot[NBytes].count = 1;
    b.slot[NBytes].val.i = 77;
    DBRecord r;
    ASSERT_TRUE(r.Pseudo(&cat, b.slot, 3));
    EXPECT_TRUE(r.ReadOnly());
    EXPECT_EQ(r[File].GetString(), b.data); // borrowed
    EXPECT_EQ(r[NBytes].GetInt(), 77);
    EXPECT_FALSE(r.SetField(File, "new"));
    // A writable view takes new values of its own; the block's text must stay as it was.
    EXPECT_TRUE(r.SetReadOnly(false));
    EXPECT_TRUE(r.SetField(File, "new.jpg"));
    EXPECT_STREQ(r[File].GetString(), "new.jpg");
    EXPECT_STREQ(b.data, "blk.jpg");
    // The cast picks the slot overload, since a bare nullptr would fit the DBField one as well.
    EXPECT_FALSE(r.Pseudo(&cat, (const DBFieldS*)nullptr, 3));
}

TEST(Record, CopyByName)
{
    DBRecord src(&shuf);
    const char* kw[] = {"k1", "k2"};
    src.SetField(shuf.GetID("File"), "f.jpg");
    src.SetField(shuf.GetID("Keyword"), kw, 2);
    src.SetField(shuf.GetID("Extra"), 5);
    DBRecord dst;
    // With its table fixed, dst keeps cat on assignment and takes values by name. File and Keyword
    // find a partner and Extra does not, hence 2 assigned fields.
    dst.Init(&cat, true);
    dst = src;
    EXPECT_EQ(dst.GetFieldInfo(), &cat);
    EXPECT_STREQ(dst[File].GetString(), "f.jpg");
    EXPECT_EQ(dst[Keyword].GetNV(), 2);
    EXPECT_EQ(dst.GetNAssigned(), 2);

    // Several values into a single-valued field keep the first.
    DBFieldInfo single;
    single.Field("Keyword", DBDTstring);
    DBRecord one;
    one.Init(&single, true);
    one = src;
    EXPECT_STREQ(one[0].GetString(), "k1");
    EXPECT_EQ(one[0].GetNV(), 1);

    // A value of another declared type is dropped.
    DBFieldInfo typed;
    // The name matches but the source holds a string; nothing is converted, and File stays unset.
    typed.Field("File", DBDTint);
    DBRecord t;
    t.Init(&typed, true);
    t = src;
    EXPECT_EQ(t.GetNAssigned(), 0);
}

TEST(Record, Equality)
{
    DBRecord a = image("a.jpg", 10, 20, "x");
    DBRecord b = image("a.jpg", 10, 20, "y");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    b.SetField(Subject, "x");
    EXPECT_TRUE(a == b);

    DBRecord s(&shuf);
    s.SetField(shuf.GetID("File"), "a.jpg");
    s.SetField(shuf.GetID("NBytes"), 10);
    s.SetField(shuf.GetID("HashVal"), 20);
    s.SetField(shuf.GetID("Subject"), "x");
    EXPECT_EQ(s.HashIndex(), a.HashIndex()); // key names, not positions
    EXPECT_TRUE(a == s);
    EXPECT_TRUE(s == a);
    // Owner is set in s alone. A comparison walking just the left record's values would miss it in
    // a == s, so both directions are checked.
    s.SetField(shuf.GetID("Owner"), "me");
    EXPECT_FALSE(a == s);
    EXPECT_FALSE(s == a);

    DBRecord e1(&cat), e2(&shuf);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 == a);
    EXPECT_FALSE(a == e1);
}

// Through one table: a field set on one side only, in either direction
// and past the other's stored end, makes records differ; a block view
// whose array stops at its last value equals a whole copy.
TEST(Record, EqualityThroughOneTable)
{
    // Its last value is Subject at 3, so the Rating added at 7 lies beyond everything base holds.
    const DBRecord base = image("a.jpg", 10, 20, "x");
    const struct {
        const char* what;
        void (*change)(DBRecord* r);
        bool equal;
    } cases[] = {
        {"unchanged", [](DBRecord*) {}, true},
        {"last field added", [](DBRecord* r) { r->SetField(Rating, 3); }, false},
        {"middle field cleared", [](DBRecord* r) { r->ClearField(Subject); }, false},
        {"same value again", [](DBRecord* r) { r->SetField(Subject, "x"); }, true},
        {"case differs", [](DBRecord* r) { r->SetField(Subject, "X"); }, false},
    };
    for (const auto& c : cases) {
        DBRecord r = base;
        c.change(&r);
        EXPECT_EQ(r == base, c.equal) << c.what;
        EXPECT_EQ(base == r, c.equal) << c.what;
    }

    FileBlock<8> b("a.jpg");
    ASSERT_TRUE(b.stored);
    b.slot[NBytes] = {DBDTint, 0, 1, {10}};
    b.slot[HashVal] = {DBDTint, 0, 1, {20}};
    DBRecord view;
    ASSERT_TRUE(view.Pseudo(&cat, b.slot, 8)); // stops after HashVal
    const DBRecord whole = image("a.jpg", 10, 20);
    EXPECT_TRUE(view == whole);
    EXPECT_TRUE(whole == view);
    EXPECT_FALSE(view == base);
    EXPECT_FALSE(base == view);
}

TEST(Record, HashIndex)
{
    DBRecord r = image("a.jpg", 10, 20);
    long h = r.HashIndex();
    EXPECT_GE(h, 0);
    EXPECT_LE(h, (long)DB_HASHMASK);
    // A filled record missing one key field gives -1, not a hash of the rest. A record with no
    // values at all gives 0 instead.
    r.ClearField(NBytes);
    EXPECT_EQ(r.HashIndex(), -1);
    r.SetField(NBytes, 10);
    EXPECT_EQ(r.HashIndex(), h);
    r.SetField(Subject, "no key");
    EXPECT_EQ(r.HashIndex(), h);
    r.SetField(File, "b.jpg");
    EXPECT_NE(r.HashIndex(), h);
    DBRecord empty(&cat);
    EXPECT_EQ(empty.HashIndex(), 0);
}

// The hash index of a record as it was first pinned, in its own table, a
// copy of it, and a table whose key fields got their names by renaming.
TEST(Record, HashIndexValueFollowsKeyNames)
{
    // A fixed number catches a change in the hash that a comparison of two fresh results would not
    // notice.
    const long pinned = 1138950906;
    EXPECT_EQ(image("IMG_0001.jpg", 123456, 987654321).HashIndex(), pinned);
    const CatalogTable copied(cat);
    DBRecord c(&copied);
    c.SetField(File, "IMG_0001.jpg");
    c.SetField(NBytes, 123456);
    c.SetField(HashVal, 987654321);
    EXPECT_EQ(c.HashIndex(), pinned);
    // The keys start under other names; the index must go by the names after Rename, not the first
    // ones.
    DBFieldInfo renamed;
    renamed.Field("Name", DBDTstring, nullptr, 0x1000);
    renamed.Field("Length", DBDTint, nullptr, 0x1000);
    renamed.Field("Hash", DBDTint, nullptr, 0x1000);
    ASSERT_TRUE(renamed.Rename(0, "File") && renamed.Rename(1, "NBytes") &&
                renamed.Rename(2, "HashVal"));
    DBRecord r(&renamed);
    r.SetField(0, "IMG_0001.jpg");
    r.SetField(1, 123456);
    r.SetField(2, 987654321);
    EXPECT_EQ(r.HashIndex(), pinned);
}

TEST(Record, Compare)
{
    DBRecord nofile(&cat);
    nofile.SetField(Subject, "z");
    DBRecord a1 = image("a.jpg", 1, 1), a2 = image("a.jpg", 1, 1), b = image("B.jpg", 1, 1);
    a1.SetField(CapDate, "2001");
    a2.SetField(CapDate, "2002");
    EXPECT_LT(nofile.Compare(a1), 0);
    EXPECT_GT(a1.Compare(nofile), 0);
    EXPECT_LT(a1.Compare(a2), 0);
    EXPECT_LT(a2.Compare(b), 0); // case-insensitive File
    EXPECT_EQ(a1.Compare(a1), 0);
    DBRecord none;
    EXPECT_EQ(a1.Compare(none), 1);
    EXPECT_EQ(none.Compare(a1), -1);

    // SetSort gives a1 an order of its own, in which a.jpg comes after B.jpg. DBrecordCmp on b and
    // a2 still follows the table's ascending order.
    DBFieldSort desc;
    desc.AddSort(File, true);
    a1.SetSort(&desc);
    EXPECT_GT(a1.Compare(b), 0);
    EXPECT_GT(DBrecordCmp(&b, &a2), 0);
}

TEST(Record, IntersectionAndUnion)
{
    DBRecord a(&cat), b(&cat);
    const char* ab[] = {"a", "b"};
    const char* bc[] = {"b", "c"};
    a.SetField(Keyword, ab, 2);
    b.SetField(Keyword, bc, 2);
    a.SetField(Subject, "x");
    b.SetField(Subject, "x");
    a.SetField(Owner, "me");
    b.SetField(Owner, "you");
    a.SetField(CapDate, "2000");
    DBRecord i(a);
    // Works field by field: {a, b} and {b, c} leave {b}, equal Subjects stay, and Owner with two
    // different values is cleared.
    i &= b;
    EXPECT_EQ(texts(i[Keyword]), (std::vector<std::string>{"b"}));
    EXPECT_STREQ(i[Subject].GetString(), "x");
    EXPECT_EQ(i.GetField(Owner), nullptr);
    EXPECT_STREQ(i[CapDate].GetString(), "2000"); // b's unset field leaves it

    DBRecord u(a);
    // Keyword takes the values it lacks, so b appears once. Owner can hold one value and keeps its
    // own; where it is unset, as in u2, b's comes in.
    u |= b;
    EXPECT_EQ(texts(u[Keyword]), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_STREQ(u[Owner].GetString(), "me");
    DBRecord u2(&cat);
    u2.SetField(Subject, "only");
    u2 |= b;
    EXPECT_STREQ(u2[Owner].GetString(), "you");
    EXPECT_STREQ(u2[Subject].GetString(), "only");

    DBRecord e(&cat);
    e &= a; // empty: becomes a copy
    EXPECT_TRUE(e == a);
}

TEST(Record, FillFrom)
{
    DBRecord a(&cat);
    a.SetField(Subject, "keep");
    DBRecord b(&shuf);
    b.SetField(shuf.GetID("Subject"), "other");
    b.SetField(shuf.GetID("Owner"), "o");
    b.SetField(shuf.GetID("Extra"), 1);
    // Counts the fields filled: Owner alone, since Subject already has a value and Extra has no
    // place in cat.
    EXPECT_EQ(a.FillFrom(b), 1);
    EXPECT_STREQ(a[Subject].GetString(), "keep");
    EXPECT_STREQ(a[Owner].GetString(), "o");
}

TEST(Record, FormatField)
{
    DBRecord r = image("a.jpg", 1234, 1);
    char buf[32];
    EXPECT_STREQ(r.FormatField(NBytes, buf, sizeof buf), "1234");
    EXPECT_EQ(r.FormatField(Subject, buf, sizeof buf), nullptr);
    const char* kw[] = {"x", "y"};
    r.SetField(Keyword, kw, 2);
    EXPECT_STREQ(r.FormatField(Keyword, buf, sizeof buf), "\"x\", \"y\"");
}

TEST(RecordList, ResizeCapacity)
{
    DBRecordList l(&cat);
    struct Step {
        int n, capacity;
    };
    // The first size is taken exactly. Outgrowing the capacity adds 32 spare, so 11 gives 43 and
    // 20 still fits; shrinking to 3 gives 35, and 0 frees the array.
    for (auto s : {Step{10, 10}, {11, 43}, {20, 43}, {3, 35}, {0, 0}}) {
        EXPECT_EQ(l.Resize(s.n), s.n);
        EXPECT_EQ(l.GetCapacity(), s.capacity) << s.n;
    }
    EXPECT_EQ(l.Array(), nullptr);
    l.Resize(-5);
    EXPECT_EQ(l.GetSize(), 0);
    l.Resize(2);
    EXPECT_EQ(l[1].GetFieldInfo(), &cat);
    EXPECT_EQ(l[1].Init(&shuf, false), &cat); // fixed to the list's table
    // An index past either end gives the shared dummy record, told by its address.
    EXPECT_EQ(&l[2], &DBRecordList::dummy);
    EXPECT_EQ(&l.Get(-1), &DBRecordList::dummy);
}

// An empty list takes another list's handles as they are; a list holding
// records, or records of another table, takes nothing.
TEST(RecordList, TakeAllMovesTheHandlesIntoAnEmptyList)
{
    const struct {
        const char* what;
        int held;                  // records the taking list holds already
        const DBFieldInfo* table;  // of the records offered
        bool taken;
    } cases[] = {
        {"empty list, its own table", 0, &cat, true},
        {"list holding a record", 1, &cat, false},
        {"records of another table", 0, &shuf, false},
    };
    for (const auto& c : cases) {
        DBRecordList into(&cat, 3);
        into.Resize(c.held);
        DBRecordList from(nullptr, 2);
        for (int k = 0; k < 2; k++) {
            from[k].Init(c.table, false);
            // Field 0 is a string in both tables, File in cat and Owner in shuf, so one call
            // serves all cases.
            from[k].SetField(0, ("x" + std::to_string(k)).c_str());
        }
        // Array address and link key are noted beforehand; finding both again afterwards shows
        // that the handles moved and were not copied.
        const DBRecord* handles = from.GetArray();
        const void* link = from[1].LinkKey();
        EXPECT_EQ(into.TakeAll(&from), c.taken) << c.what;
        const DBRecordList& holder = c.taken ? into : from;
        EXPECT_EQ(holder.GetSize(), 2) << c.what;
        EXPECT_EQ(holder.GetArray(), handles) << c.what;
        EXPECT_EQ(holder[1].LinkKey(), link) << c.what;
        EXPECT_STREQ(holder[1][0].GetString(), "x1") << c.what;
        EXPECT_EQ(into.GetSize(), c.taken ? 2 : c.held) << c.what;
        EXPECT_EQ(into.GetFieldInfo(), &cat) << c.what;
        EXPECT_EQ(from.GetArray() == nullptr, c.taken) << c.what;
    }
    DBRecordList empty(&cat, 0);
    EXPECT_FALSE(empty.TakeAll(&empty));
    EXPECT_FALSE(empty.TakeAll(nullptr));
}

// Appending one record at a time must not reallocate the array each few
// records: the capacity doubles, and what the handles hold stays put.
TEST(RecordList, NewRecordGrowsGeometrically)
{
    DBRecordList l(&cat);
    int reallocations = 0, capacity = 0;
    for (int i = 0; i < 100000; i++) {
        l.NewRecord().SetField(NBytes, i);
        if (l.GetCapacity() != capacity) {
            EXPECT_GE(l.GetCapacity(), 2 * capacity) << i;
            capacity = l.GetCapacity();
            reallocations++;
        }
    }
    // Starting at 32, twelve doublings reach 131072, so 13 allocations would do for 100000
    // records; the limit allows one more.
    EXPECT_LE(reallocations, 14);
    EXPECT_LT(l.GetCapacity(), 2 * 100000 + 64);
    for (int i : {0, 31, 32, 65535, 99999})
        EXPECT_EQ(l[i][NBytes].GetInt(), i) << i;
    EXPECT_EQ(l.Resize(10), 10);
    EXPECT_EQ(l.GetCapacity(), 42); // a list much shorter than its array shrinks
}

TEST(RecordList, NewRecordFindAndScan)
{
    DBRecordList l(&cat);
    for (int i = 0; i < 5; i++) {
        // The reference is used up before the next NewRecord, which may replace the array.
        DBRecord& r = l.NewRecord();
        r.SetField(File, ("f" + std::to_string(i)).c_str());
        r.SetField(NBytes, i % 2);
    }
    EXPECT_EQ(l.GetSize(), 5);
    EXPECT_EQ(l.FindRecord(l[3]), 3);
    // FindRecord goes by value: an independent copy is found, until its Subject is made to differ.
    DBRecord copy(l[2]);
    EXPECT_EQ(l.FindRecord(copy), 2);
    copy.SetField(Subject, "x");
    EXPECT_EQ(l.FindRecord(copy), -1);

    DBQuery q(&cat);
    // NBytes is i % 2, so records 1 and 3 match. FindNext carries on from the last find and still
    // gives -1 when called after the end.
    q.Low().SetField(NBytes, 1);
    std::vector<int> found;
    for (int i = l.FindFirst(&q); i >= 0; i = l.FindNext())
        found.push_back(i);
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    EXPECT_EQ(l.FindNext(), -1);
    EXPECT_EQ(l.FindFirst(nullptr), -1);
}

TEST(RecordList, SortOnTwoKeys)
{
    DBRecordList l(&cat);
    // IMG9 before img10 needs case ignored and digits read as a number, since a plain comparison
    // puts 1 before 9. The two img10 records are told apart by CapDate.
    const char* names[] = {"img10", "IMG9", "img10", "a"};
    const char* dates[] = {"2002", "2001", "2001", "2003"};
    for (int i = 0; i < 4; i++) {
        DBRecord& r = l.NewRecord();
        r.SetField(File, names[i]);
        r.SetField(CapDate, dates[i]);
    }
    l.NewRecord(); // no File: first
    l.Sort();
    std::vector<std::string> got;
    for (int i = 0; i < l.GetSize(); i++)
        got.push_back(std::string(l[i][File].GetString()) + "/" + l[i][CapDate].GetString());
    EXPECT_EQ(got, (std::vector<std::string>{"/", "a/2003", "IMG9/2001", "img10/2001",
                                             "img10/2002"}));
    l.SortOrder().Clear();
    l.SortOrder().AddSort(CapDate, true);
    l.Sort();
    EXPECT_STREQ(l[0][CapDate].GetString(), "2003");
    EXPECT_EQ(l[0].GetSort(), &l.SortOrder());
}

TEST(RecordList, IntersectionCompactLinkAssign)
{
    DBRecordList l(&cat);
    const char* k1[] = {"a", "b"};
    const char* k2[] = {"b", "c"};
    l.NewRecord().SetField(Keyword, k1, 2);
    // An empty record: the intersection must pass over it and still give b, and Compact(true) must
    // drop it.
    l.NewRecord();
    l.NewRecord().SetField(Keyword, k2, 2);
    DBRecord r;
    l.Intersection(&r);
    EXPECT_EQ(texts(r[Keyword]), (std::vector<std::string>{"b"}));

    DBRecordList linked;
    // LinkAll shares the records and takes over the table, while the assignment further down gives
    // equal records that are not linked.
    EXPECT_EQ(linked.LinkAll(&l), 3);
    EXPECT_EQ(linked.GetFieldInfo(), &cat);
    EXPECT_TRUE(linked[0].IsLinked(&l[0]));
    EXPECT_EQ(linked.LinkAll(nullptr), 0);
    EXPECT_EQ(linked.GetFieldInfo(), nullptr);

    DBRecordList copy;
    copy = l;
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_FALSE(copy[0].IsLinked(&l[0]));
    EXPECT_TRUE(copy[0] == l[0]);

    EXPECT_EQ(l.Compact(true), 2);
    EXPECT_EQ(texts(l[1][Keyword]), (std::vector<std::string>{"b", "c"}));
    // Init takes the table away from record 0, and Compact(false) then removes that record.
    l[0].Init();
    EXPECT_EQ(l.Compact(false), 1);
    EXPECT_EQ(l[0].GetFieldInfo(), &cat);
}

} // namespace
