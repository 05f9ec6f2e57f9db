/*
 * Exercises the field table from bare names up to its text form. DBFieldID hands out ids in order
 * of insertion and finds them by exact name; DBFieldInfo adds to each id a type, flags, a
 * description and a formatter, and carries a DBFieldSort. The later tests write such a table as
 * text with WriteInfo and build it again with ReadInfo, so the rules for names and descriptions
 * checked early on are what keeps that text readable. Refused calls are checked by their return
 * value, and several also by the message caught in a MessageCapture, which must exist before the
 * call it is to observe.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dbase.h"
#include "support/msgcapture.h"

namespace {

// Fills a table so that each name gets its place in the list as id, if the table starts out empty.
// A failed ASSERT here leaves only this helper; the calling test runs on with a shorter table.
void add_names(DBFieldID& t, std::vector<const char*> names)
{
    for (const char* n : names)
        ASSERT_GE(t.NewField(n), 0) << n;
}

std::string name_n(int i) { return "F" + std::to_string(i); }

TEST(FieldTable, AddAndLookUp)
{
    // Four names, then 24, so that the same expectations hold for both ways of searching. The
    // first four are out of alphabetical order to show that ids follow insertion and not sorting.
    for (int extra : {0, 20}) { // linear scan and bisection
        DBFieldID t;
        add_names(t, {"D", "B", "A", "C"});
        for (int i = 0; i < extra; i++)
            t.NewField(name_n(i).c_str());
        // A duplicate is refused and uses up no id, as the count on the next line confirms.
        EXPECT_EQ(t.NewField("B"), -1);
        EXPECT_EQ(t.GetNFields(), 4 + extra);
        EXPECT_EQ(t.GetID("D"), 0);
        EXPECT_EQ(t.GetID("B"), 1);
        EXPECT_EQ(t.GetID("A"), 2);
        EXPECT_EQ(t.GetID("C"), 3);
        EXPECT_EQ(t.GetID("b"), -1); // exact
        EXPECT_EQ(t.GetID("E"), -1);
        EXPECT_EQ(t.GetID(nullptr), -1);
        for (int i = 0; i < extra; i++)
            EXPECT_EQ(t.GetID(name_n(i).c_str()), 4 + i);
        // Unlike NewField, Field accepts a known name and returns its id; an unknown one is added
        // and gets the next id, here 4 + extra.
        EXPECT_EQ(t.Field("C"), 3);
        EXPECT_EQ(t.Field("Z"), 4 + extra);
    }
}

// A full table refuses one more name with -1. Empty and null names are refused too and leave
// nothing behind, so id 0 of the second table still has no name.
TEST(FieldTable, Limits)
{
    DBFieldID t;
    for (int i = 0; i < DB_MAXFIELDS; i++)
        ASSERT_EQ(t.NewField(name_n(i).c_str()), i);
    EXPECT_EQ(t.NewField("Extra"), -1);
    DBFieldID u;
    EXPECT_EQ(u.NewField(""), -1);
    EXPECT_EQ(u.NewField(nullptr), -1);
    EXPECT_EQ(u.GetName(0), nullptr);
}

TEST(FieldTable, NamesMustSuitTheHeader)
{
    bvtest::MessageCapture mc;
    DBFieldID t;
    // The longest name allowed has 63 characters; 64 is the first length refused.
    std::string n63(63, 'a'), n64(64, 'a');
    EXPECT_EQ(t.NewField(n63.c_str()), 0);
    EXPECT_EQ(t.NewField(n64.c_str()), -1);
    EXPECT_TRUE(mc.Contains(DMCparameter, "longer than 63 characters"));
    for (const char* bad : {"a b", "a\"b", "x-y", "tab\there", "caf\xc3\xa9"}) {
        // Without this, the message for an earlier name would satisfy the check for the next one.
        mc.Clear();
        EXPECT_EQ(t.NewField(bad), -1) << bad;
        EXPECT_TRUE(mc.Contains(DMCparameter, "may hold only letters, digits and '_'")) << bad;
    }
    // The id is 1 because none of the refused names above took up an id.
    EXPECT_EQ(t.NewField("_ok_9"), 1);
    EXPECT_FALSE(t.Rename(1, "bad name"));
    EXPECT_TRUE(DBFieldID::NameOK("File"));
    EXPECT_FALSE(DBFieldID::NameOK(""));
}

// Renaming must keep both the id and the lookup by name intact. The table holds 14 names, so a
// rename that left the sorted order stale would show up as a name no longer found.
TEST(FieldTable, Rename)
{
    DBFieldID t;
    add_names(t, {"A", "B", "C", "D"});
    for (int i = 0; i < 10; i++)
        t.NewField(name_n(i).c_str());
    // A field may be renamed to its own name, but not to that of another field, to an empty name,
    // or under an id that does not exist.
    EXPECT_TRUE(t.Rename(0, "A"));
    EXPECT_FALSE(t.Rename(0, "B"));
    EXPECT_FALSE(t.Rename(0, ""));
    EXPECT_FALSE(t.Rename(99, "Q"));
    EXPECT_TRUE(t.Rename(0, "zzz")); // sorts last
    EXPECT_TRUE(t.Rename(3, "AA"));  // moves down
    EXPECT_EQ(t.GetID("zzz"), 0);
    EXPECT_EQ(t.GetID("A"), -1);
    EXPECT_EQ(t.GetID("AA"), 3);
    // The neighbours must still be found after entries have moved past them in the sorted order.
    for (const char* n : {"B", "C"})
        EXPECT_GE(t.GetID(n), 1);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(t.GetID(name_n(i).c_str()), 4 + i);
}

// XlateID turns an id of the table passed in into the id of the same name in the table it is
// called on. "Date" is 3 in b and 2 in a, so a.XlateID(&b, 3) gives 2; a name a lacks, an id out
// of range or a missing table gives -1.
TEST(FieldTable, Translate)
{
    DBFieldID a, b;
    add_names(a, {"File", "Size", "Date"});
    add_names(b, {"File", "Size", "Other", "Date"});
    EXPECT_EQ(a.XlateID(&b, 0), 0); // same interned name at the same place
    EXPECT_EQ(a.XlateID(&b, 3), 2);
    EXPECT_EQ(a.XlateID(&b, 2), -1);
    EXPECT_EQ(a.XlateID(&b, 4), -1);
    EXPECT_EQ(a.XlateID(nullptr, 0), -1);
    EXPECT_EQ(a.XlateID(&a, 2), 2);
    EXPECT_EQ(DBFieldID::XlateID(nullptr, &b, 0), -1);
}

// MapIDs fills one entry for each field of the other table: the id of that name in self, or -1.
// The result is more than "some name is missing": {"A", "B"} against {"B"} maps fully and still
// returns true, because the unmatched A sorts before B, while a surplus name of self that sorts
// after all the others, such as X in the first case, leaves it false.
TEST(FieldTable, MapIDs)
{
    struct Case {
        std::vector<const char*> self, other;
        std::vector<int> map;
        bool result;
    };
    const Case cases[] = {
        {{"A", "B", "X"}, {"A", "B"}, {0, 1}, false},
        {{"A", "C"}, {"B", "C"}, {-1, 1}, true},
        {{"B", "A"}, {"A", "B"}, {1, 0}, false}, // reordered equal tables
        {{"A"}, {"A", "B"}, {0, -1}, true},
        {{"A", "B"}, {"B"}, {1}, true}, // A sorts before B
        // Separate tables of the same names match pointer by pointer.
        {{"File", "NBytes", "HashVal", "Subject"}, {"File", "NBytes", "HashVal", "Subject"},
         {0, 1, 2, 3}, false},
        {{"A", "B", "C"}, {"A", "X", "C"}, {0, -1, 2}, true}, // equal sizes, one differs
        {{"A", "B", "C"}, {"a", "B", "C"}, {-1, 1, 2}, true}, // case counts
        {{"A", "B", "C"}, {"A", "B"}, {0, 1}, false},         // self is longer
    };
    for (const auto& c : cases) {
        DBFieldID s, o;
        add_names(s, c.self);
        add_names(o, c.other);
        // The 99 is neither an id in these tables nor -1, so an entry that MapIDs failed to write
        // would be noticed.
        std::vector<int> map(c.other.size(), 99);
        EXPECT_EQ(s.MapIDs(map.data(), &o), c.result);
        EXPECT_EQ(map, c.map);
    }
    DBFieldID o;
    add_names(o, {"A", "B"});
    int map[2];
    EXPECT_FALSE(o.MapIDs(map, &o));
    EXPECT_EQ(map[1], 1);
    // With no table to map to, the entries become -1 and the result is true; with no table to map
    // from, the result is false.
    EXPECT_TRUE(DBFieldID::MapIDs(nullptr, map, &o));
    EXPECT_EQ(map[0], -1);
    EXPECT_FALSE(o.MapIDs(map, nullptr));
}

// Copies must outlive a Clear of their source. The second check compares pointers, not text: both
// copies refer to one interned name.
TEST(FieldTable, CopyKeepsNames)
{
    DBFieldID a;
    add_names(a, {"X", "Y"});
    DBFieldID b(a), c;
    c = a;
    a.Clear();
    EXPECT_EQ(b.GetID("Y"), 1);
    EXPECT_EQ(c.GetName(0), b.GetName(0));
}

// Follows one field through repeated definitions, then checks the defaults for each type and the
// refusal of unusable descriptions. Defining a known name again updates that field and returns the
// same id.
TEST(FieldTable, Definitions)
{
    DBFieldInfo t;
    int i = t.Field("Size", DBDTint, nullptr, 0x1);
    ASSERT_EQ(i, 0);
    const DBFDetails* d = t.GetDetails(0);
    // Without a description the field name serves as one, and flag 0x1 selects the array formatter
    // whatever the type.
    EXPECT_STREQ(d->description, "Size");
    EXPECT_EQ(d->flags, 1u);
    EXPECT_EQ(d->formatter, DBformatArray);
    EXPECT_EQ(t.Field("Size", DBDTint, "", 0x1), 0);
    EXPECT_EQ(t.GetDetails(0)->formatter, DBformatArray);
    // Only some flag bits are kept: 0xffff comes back as 0x3f01, which is bit 0 and bits 8 to 13.
    t.Field("Size", DBDTint, "desc", 0xffff);
    EXPECT_EQ(t.GetDetails(0)->flags, 0x3f01u);
    EXPECT_STREQ(t.GetDetails(0)->description, "desc");

    struct Case {
        DBDataType type;
        DBFormatter want;
    };
    for (auto c : {Case{DBDTunknown, DBformatUnknown}, {DBDTint, DBformatInteger},
                   {DBDTfloat, DBformatFloat}, {DBDTstring, DBformatString}}) {
        int k = t.Field((std::string("T") + DBdtypeName[c.type]).c_str(), c.type);
        EXPECT_EQ(t.GetDetails(k)->formatter, c.want);
    }
    // Field cuts a description that is too long to 63 characters, whereas ReadInfo refuses one of
    // 64.
    std::string longdesc(100, 'd');
    int k = t.Field("Long", DBDTstring, longdesc.c_str());
    EXPECT_EQ(std::strlen(t.GetDetails(k)->description), 63u);
    EXPECT_EQ(t.GetDetails(99), nullptr);
    EXPECT_EQ(DBFieldInfo::GetDetails(nullptr, 0), nullptr);

    // A description the header could not read back is refused.
    bvtest::MessageCapture mc;
    // Taken before the refused calls, so that it shows they added nothing and is also the id the
    // next good field must get.
    const int n = t.GetNFields();
    EXPECT_EQ(t.Field("Quoted", DBDTstring, "say \"cheese\""), -1);
    EXPECT_EQ(t.GetNFields(), n);
    EXPECT_TRUE(mc.Contains(DMCparameter, "may not hold a double quote"));
    // A copy, so that its description can be spoiled and mended without touching field 0. Its
    // flags go along with it to the new field.
    DBFDetails det = *t.GetDetails(0);
    std::strcpy(det.description, "a\"b");
    EXPECT_EQ(t.Field("Other", &det), -1);
    EXPECT_EQ(t.Field("Other", nullptr), -1);
    std::strcpy(det.description, "fine");
    EXPECT_EQ(t.Field("Other", &det), n);
    EXPECT_EQ(t.GetDetails(n)->flags, 0x3f01u);
}

// Stands for a formatter supplied by a program. The tests only compare its address, so what it
// writes plays no part in them.
char* custom_format(char* buffer, int size, const DBField&)
{
    if (size > 1)
        std::strcpy(buffer, "c");
    return buffer;
}

// CopyFormat matches fields by name and not by id: Date is 0 in a and 1 in b. It also asks for the
// same type, so Num, an integer in a and a float in b, keeps its own formatter.
TEST(FieldTable, CopyFormatAndAssignment)
{
    DBFieldInfo a, b;
    a.Field("Date", DBDTstring, nullptr, 0, custom_format);
    a.Field("Num", DBDTint, nullptr, 0, custom_format);
    b.Field("Num", DBDTfloat);
    b.Field("Date", DBDTstring);
    b.CopyFormat(&a);
    EXPECT_EQ(b.GetDetails(1)->formatter, custom_format);
    EXPECT_EQ(b.GetDetails(0)->formatter, DBformatFloat); // other type
    b.CopyFormat(nullptr);
    // An existing field keeps a given formatter when redefined without one.
    b.Field("Date", DBDTstring);
    EXPECT_EQ(b.GetDetails(1)->formatter, custom_format);

    a.SortOrder().AddSort(1);
    // Copy construction and assignment both take the sort order and the formatters along with the
    // names; Clear drops fields and sort keys together.
    DBFieldInfo c(a), d;
    d = a;
    EXPECT_EQ(c.SortOrder().GetSort(0), 1);
    EXPECT_EQ(d.SortOrder().GetSort(0), 1);
    EXPECT_EQ(d.GetDetails(0)->formatter, custom_format);
    d.Clear();
    EXPECT_EQ(d.GetNFields(), 0);
    EXPECT_EQ(d.SortOrder().GetSort(0), -1);
}

TEST(FieldTable, SortOrders)
{
    DBFieldSort s;
    EXPECT_TRUE(s.AddSort(3, true));
    // A key is stored as id + 1, negated for reverse order, so id 3 reversed becomes -4. The shift
    // lets field 0 carry a sign and leaves 0 free to end the list.
    EXPECT_EQ(s.Array()[0], -4);
    bool r = false;
    EXPECT_EQ(s.GetSort(0, &r), 3);
    EXPECT_TRUE(r);
    // A field can be a sort key only once, even if the direction differs.
    EXPECT_FALSE(s.AddSort(3, false));
    EXPECT_FALSE(s.AddSort(-1));
    s.AddSort(5);
    s.AddSort(7);
    // Pushing a key already present moves it and takes the new direction: 3r, 5, 7 becomes 7r, 3r,
    // 5, where r marks reverse order.
    EXPECT_TRUE(s.PushSort(7, true)); // the third key moves to the front
    EXPECT_EQ(s.GetSort(0, &r), 7);
    EXPECT_TRUE(r);
    EXPECT_EQ(s.GetSort(1), 3);
    EXPECT_EQ(s.GetSort(2, &r), 5);
    EXPECT_FALSE(r);
    EXPECT_EQ(s.GetSort(3), -1);
    EXPECT_EQ(s.GetSort(15), -1);
    EXPECT_FALSE(s.PushSort(-2));

    DBFieldSort full;
    for (int i = 0; i < DB_MAXSORT; i++)
        EXPECT_TRUE(full.AddSort(i));
    // On a full list AddSort refuses, while PushSort makes room by dropping the last key: 0 to 14
    // becomes 20, 0 to 13. The array keeps one entry more than DB_MAXSORT for the closing 0.
    EXPECT_FALSE(full.AddSort(20));
    EXPECT_TRUE(full.PushSort(20));
    EXPECT_EQ(full.GetSort(0), 20);
    EXPECT_EQ(full.GetSort(14), 13); // the last one dropped out
    EXPECT_EQ(full.Array()[DB_MAXSORT], 0);
}

DBField one_int(int x)
{
    DBField f;
    f.Set(x);
    return f;
}

// The size includes the terminating zero, so 12345 needs 6 bytes. An integer that does not fit is
// never cut, since its leading digits would read as another number; only its sign is shown, "+" or
// "-".
TEST(FieldTable, NumberFormatters)
{
    struct Case {
        int value;
        int size;
        const char* want;
    };
    for (auto c : {Case{12345, 5, "+"}, {12345, 6, "12345"}, {-7, 2, "-"}, {0, 2, "0"}}) {
        char buf[16] = "untouched";
        EXPECT_EQ(DBformatInteger(buf, c.size, one_int(c.value)), buf);
        EXPECT_STREQ(buf, c.want) << c.value << " " << c.size;
    }
    struct FCase {
        float value;
        int size;
        const char* want;
    };
    // A float first gives up decimals to fit: 3.14159265 in 5 bytes becomes "3.14" and 34.2 in 3
    // bytes "34". When that is not enough, as for 0.5 in 2 bytes, the sign alone remains. Negative
    // zero prints as plain "0".
    for (auto c : {FCase{3.14159265f, 5, "3.14"}, {3.14159265f, 20, "3.1415927"},
                   {-123456.0f, 3, "-"}, {1e30f, 4, "+"}, {0.5f, 2, "+"}, {-0.25f, 3, "-"},
                   {-0.0f, 8, "0"}, {-0.0f, 2, "0"}, {34.2f, 20, "34.2"}, {0.1f, 20, "0.1"},
                   {-1234.5f, 20, "-1234.5"}, {33.123456f, 20, "33.123455"},
                   {34.2f, 3, "34"}}) {
        char buf[32];
        DBField f(c.value);
        DBformatFloat(buf, c.size, f);
        EXPECT_STREQ(buf, c.want) << c.value << " " << c.size;
    }
    char buf[8] = "x";
    // A size of 1 has no room for even one character, so the buffer is left alone; a field of the
    // wrong type returns null as well, but empties the buffer.
    EXPECT_EQ(DBformatInteger(buf, 1, one_int(1)), nullptr);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(DBformatInteger(buf, 8, DBField(1.0f)), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DBformatFloat(nullptr, 8, DBField(1.0f)), nullptr);
}

TEST(FieldTable, TextAndListFormatters)
{
    char buf[64];
    DBField s;
    s.Set("abcdef");
    EXPECT_EQ(DBformatString(buf, 4, s), buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(DBformatString(buf, 4, one_int(1)), nullptr);
    EXPECT_STREQ(buf, "");

    std::strcpy(buf, "untouched");
    // An empty field leaves the buffer as it was, unlike the wrong type given to DBformatString
    // above. Otherwise the type of the value itself decides how it is printed.
    EXPECT_EQ(DBformatUnknown(buf, 64, DBField()), nullptr);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(DBformatUnknown(buf, 64, one_int(42)), buf);
    EXPECT_STREQ(buf, "42");

    int v[] = {1, 2, 3};
    DBField ints;
    ints.Set(v, 3);
    EXPECT_EQ(DBformatArray(buf, 64, ints), buf);
    EXPECT_STREQ(buf, "1, 2, 3");
    // A text that contains a double quote is enclosed in single quotes instead, so its end can
    // still be told.
    const char* t[] = {"a", "b\"c"};
    DBField texts;
    texts.Set(t, 2);
    EXPECT_EQ(DBformatArray(buf, 64, texts), buf);
    EXPECT_STREQ(buf, "\"a\", 'b\"c'");
    DBField single;
    single.Set("solo");
    DBformatArray(buf, 64, single);
    EXPECT_STREQ(buf, "\"solo\"");
    EXPECT_EQ(DBformatArray(buf, 64, one_int(5)), buf);
    EXPECT_STREQ(buf, "5");

    // Cut short: stops without the closing quote, never past size.
    const char* many[] = {"alpha", "beta", "gamma"};
    DBField m;
    m.Set(many, 3);
    char small[20];
    // The fill makes small[16] a guard: it is the first byte past the size of 16 passed below and
    // must keep its 'Z'.
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(DBformatArray(small, 16, m), small);
    EXPECT_EQ(small[16], 'Z');
    EXPECT_STREQ(small, "\"alpha\", \"beta");
    EXPECT_EQ(DBformatArray(small, 10, m), small);
    EXPECT_STREQ(small, "\"alpha");
    EXPECT_EQ(DBformatArray(small, 9, ints), small);
    EXPECT_STREQ(small, "1, 2, 3");
}

} // namespace

namespace {

// Pins the text form byte for byte. Sort keys appear as stored, so field 0 is 1 and field 2
// reversed is -3, with a 0 to end them. Flags are written in decimal: 0x1900 is 6400 and 0x1800 is
// 6144. The second argument sets the number of leading tabs, and the result is the number of
// fields.
TEST(FieldTableText, WriteExact)
{
    DBFieldInfo t;
    t.Field("File", DBDTstring, "File Name", 0x1900);
    t.Field("NBytes", DBDTint, nullptr, 0x1800);
    t.Field("Lat", DBDTfloat, "Degrees", 0);
    t.Field("Any", DBDTunknown, "x", 1);
    t.SortOrder().AddSort(0);
    t.SortOrder().AddSort(2, true);
    std::ostringstream o;
    EXPECT_EQ(t.WriteInfo(&o, 1), 4);
    EXPECT_EQ(o.str(), "\tSortOrder = 1 -3 0\n"
                       "\t\"File\",\t6400,\tstring,\t\"File Name\"\n"
                       "\t\"NBytes\",\t6144,\tint,\t\"NBytes\"\n"
                       "\t\"Lat\",\t0,\tfloat,\t\"Degrees\"\n"
                       "\t\"Any\",\t1,\tunknown,\t\"x\"\n");
    DBFieldInfo empty;
    std::ostringstream e;
    EXPECT_EQ(empty.WriteInfo(&e, 0), 0);
    EXPECT_EQ(e.str(), "SortOrder = 0\n");
    EXPECT_EQ(empty.InfoSize(), 18532);
    EXPECT_EQ(empty.WriteInfo(nullptr, 0), -1);
}

TEST(FieldTableText, RoundTrip)
{
    DBFieldInfo t;
    t.Field("File", DBDTstring, "File Name", 0x1900);
    t.Field("Keyword", DBDTstring, "Keyword for Search", 0x501);
    t.Field("Lat", DBDTfloat, "Degrees North", 0x400);
    t.SortOrder().AddSort(1, true);
    t.SortOrder().AddSort(0);
    std::stringstream s;
    t.WriteInfo(&s, 1);
    // WriteInfo does not write the closing brace, but ReadInfo needs it to know where the table
    // ends, so it is added here together with a line that belongs to whatever follows.
    s << "} // FieldInfo\nNext = 1\n";
    DBFieldInfo back;
    EXPECT_EQ(back.ReadInfo(&s), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(back.GetName(i), t.GetName(i));
        EXPECT_EQ(back.GetDetails(i)->type, t.GetDetails(i)->type);
        EXPECT_EQ(back.GetDetails(i)->flags, t.GetDetails(i)->flags);
        EXPECT_STREQ(back.GetDetails(i)->description, t.GetDetails(i)->description);
        // The formatter is not part of the text; ReadInfo has to arrive at the same one from the
        // type and the flags.
        EXPECT_EQ(back.GetDetails(i)->formatter, t.GetDetails(i)->formatter);
    }
    bool r;
    EXPECT_EQ(back.SortOrder().GetSort(0, &r), 1);
    EXPECT_TRUE(r);
    EXPECT_EQ(back.SortOrder().GetSort(1), 0);
    std::string rest;
    std::getline(s, rest);
    EXPECT_EQ(rest, "Next = 1"); // stops after its closing line
}

// Each kind of broken text gives -1, its own message and an empty table. Nothing read before the
// error survives: in the duplicate case the first "A" was a good line, yet no fields remain.
TEST(FieldTableText, ReadErrors)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"Other = 1\n", "Expected sort order"},
        {"SortOrder = 0\n\"A\",\t0,\tint,\t\"a\"\n", "Unexpected EOF"},
        {"SortOrder = 0\n\"\",\t0,\tint,\t\"a\"\n}\n", "Missing field name"},
        {"SortOrder = 0\n\"A\",\t0,\tint,\t\"a\"\n\"A\",\t0,\tint,\t\"a\"\n}\n", "Duplicate field"},
        {"SortOrder = 0\n\"A\",\tx,\tint,\t\"a\"\n}\n", "Missing flags"},
        {"SortOrder = 0\n\"A\",\t99999999999,\tint,\t\"a\"\n}\n", "Missing flags"},
        {"SortOrder = 0\n\"A\",\t0,\t,\t\"a\"\n}\n", "Missing data type"},
        {"SortOrder = 0\n\"A\",\t0,\tdouble,\t\"a\"\n}\n", "Unrecognized data type"},
        {"SortOrder = 0\n\"A\",\t0,\tint,\t          \"a\"\n}\n", "Expected quote for field description"},
        {"SortOrder = 0\n\"A\",\t0,\tint,\t\"\"\n}\n", "Cannot read field description"},
        {"SortOrder = 0\n\"A\",\t0,\tint,\t\"a\" trailing junk\n}\n", "Syntax error after description"},
        {"SortOrder = 0\nA,\t0,\tint,\t\"a\"\n}\n", "Expected quote for field name"},
        {"SortOrder = 0\n\"A B\",\t0,\tint,\t\"a\"\n}\n", "Field definition failed"},
    };
    for (const auto& c : cases) {
        bvtest::MessageCapture mc;
        std::istringstream in(c.text);
        DBFieldInfo t;
        EXPECT_EQ(t.ReadInfo(&in), -1) << c.text;
        EXPECT_EQ(t.GetNFields(), 0);
        EXPECT_TRUE(mc.Contains(DMCdata, std::string(c.error) + " in DBFieldInfo::ReadInfo"))
            << c.text << mc.Dump();
    }
    // One character more than the 63 a description can hold.
    std::string longdesc = "SortOrder = 0\n\"A\",\t0,\tint,\t\"" + std::string(64, 'd') + "\"\n}\n";
    bvtest::MessageCapture mc;
    std::istringstream in(longdesc);
    DBFieldInfo t;
    EXPECT_EQ(t.ReadInfo(&in), -1);
    EXPECT_TRUE(mc.Contains(DMCdata, "Cannot read field description"));
}

TEST(FieldTableText, HostileSortOrders)
{
    // 17 keys, keys beyond the table and repeated keys: at most 15 valid
    // keys remain and the 16th entry stays 0.
    std::string text = "SortOrder =";
    // Keys 1 to 17 all lie within the 20 fields defined below, so only the limit of 15 cuts them:
    // key 15, which is field 14, is the last one kept. The comment lines after them must be
    // skipped.
    for (int i = 1; i <= 17; i++)
        text += " " + std::to_string(i);
    text += " 0\n# comment\n// another\n";
    for (int i = 0; i < 20; i++)
        text += "\t\"F" + std::to_string(i) + "\",\t0,\tint,\t\"d\"\n";
    text += "}\n";
    std::istringstream in(text);
    DBFieldInfo t;
    EXPECT_EQ(t.ReadInfo(&in), 20);
    EXPECT_EQ(t.SortOrder().GetSort(14), 14);
    EXPECT_EQ(t.SortOrder().Array()[15], 0);

    // With three fields, 3 gives field 2, -3 repeats it, 99 and -100 lie outside the table and 1
    // gives field 0, which leaves 2, 0. The keys stand before the fields, so their range can only
    // be judged once the whole table is read.
    std::istringstream in2("SortOrder = 3 -3 99 -100 1 0\n\"A\",\t0,\tint,\t\"a\"\n"
                           "\"B\",\t0,\tint,\t\"b\"\n\"C\",\t0,\tint,\t\"c\"\n}\n");
    DBFieldInfo u;
    EXPECT_EQ(u.ReadInfo(&in2), 3);
    EXPECT_EQ(u.SortOrder().GetSort(0), 2);
    EXPECT_EQ(u.SortOrder().GetSort(1), 0);
    EXPECT_EQ(u.SortOrder().GetSort(2), -1);
}

} // namespace
