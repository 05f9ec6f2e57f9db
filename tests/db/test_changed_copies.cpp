// A changed copy of a record keeps reading the values it did not change
// from the array it was copied from. What it holds of its own is given
// back when it goes (counted by the intern table's references), and it
// compares with its source, and with other changed copies of it, exactly
// as by value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "dbase.h"
#include "pstrings.h"
#include "support/msgcapture.h"
#include "support/wordlist.h"

namespace {

enum { Name, Size, Any, Title, Words, Gain, Gains, Spare };

struct Table : DBFieldInfo {
    Table()
    {
        Field("Name", DBDTstring, "name");
        Field("Size", DBDTint, "size");
        Field("Any", DBDTunknown, "any type", DBF_ARRAY);
        Field("Title", DBDTstring, "title");
        Field("Words", DBDTstring, "words", DBF_ARRAY);
        Field("Gain", DBDTfloat, "gain");
        Field("Gains", DBDTfloat, "gains", DBF_ARRAY);
        for (int k = 0; k < 40; k++) // most of a catalog's fields are unset
            Field(("Spare" + std::to_string(k)).c_str(), DBDTstring);
    }
};

const Table table;

// References the intern table holds for text, 0 when it has none.
int references(const char* text)
{
    char* dump = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&dump, &length);
    if (!out)
        return -1;
    strprinttab(out);
    std::fclose(out);
    const std::string all(dump, length);
    std::free(dump);
    const std::string key = std::string("(") + text + ")";
    const size_t at = all.find(key);
    if (at == std::string::npos)
        return 0;
    const size_t start = all.rfind(' ', at);
    return std::atoi(all.c_str() + start + 1);
}

// Every kind of value: owned texts and arrays, inline numbers, unset;
// floats as well unless told not to.
void fill(DBRecord* r, bool floats = true)
{
    r->SetField(Name, "changed-copies-name");
    r->SetField(Size, 42);
    r->SetField(Any, 7);
    const char* words[] = {"changed-copies-beach", "changed-copies-dune"};
    r->SetField(Words, words, 2);
    if (!floats)
        return;
    r->SetField(Gain, 1.5f);
    const float gains[] = {0.5f, 2.0f};
    r->SetField(Gains, gains, 2);
}

TEST(ChangedCopies, OwnValuesAreGivenBackBorrowedOnesKept)
{
    bvtest::MessageCapture messages;
    DBRecord base(&table);
    fill(&base);
    {
        DBRecord copy(base);
        copy.SetField(Title, "changed-copies-title");   // was unset
        copy.SetField(Any, "changed-copies-any");       // was a number in place
        copy.SetField(Spare + 39, "changed-copies-last"); // was unset, last field
        copy.ClearField(Name);                          // was borrowed
        copy.SetField(Size, "ignored");                 // wrong type: cleared
        EXPECT_EQ(references("changed-copies-title"), 1);
        EXPECT_EQ(references("changed-copies-any"), 1);
        EXPECT_EQ(references("changed-copies-last"), 1);
        EXPECT_EQ(references("changed-copies-name"), 1);
        EXPECT_EQ(references("changed-copies-beach"), 1);
        EXPECT_EQ(copy.GetField(Name), nullptr);
        EXPECT_EQ(copy.GetField(Size), nullptr);
        EXPECT_STREQ(copy[Words].GetString(1), "changed-copies-dune");

        // A copy of the changed copy, changed in turn, copies what the
        // first owns and borrows the rest from the first's source.
        DBRecord second(copy);
        second.SetField(Gain, 3.0f);
        EXPECT_EQ(references("changed-copies-title"), 2);
        EXPECT_EQ(references("changed-copies-any"), 2);
        EXPECT_EQ(references("changed-copies-beach"), 1);
        second.SetField(Any, 9);
        second.ClearField(Title);
        EXPECT_EQ(references("changed-copies-any"), 1);
        EXPECT_EQ(references("changed-copies-title"), 1);
        EXPECT_EQ(second.GetField(Spare + 38), nullptr);
        EXPECT_STREQ(second[Spare + 39].GetString(), "changed-copies-last");
        EXPECT_EQ(second[Any].GetInt(), 9);
    }
    EXPECT_EQ(references("changed-copies-title"), 0);
    EXPECT_EQ(references("changed-copies-any"), 0);
    EXPECT_EQ(references("changed-copies-last"), 0);
    EXPECT_EQ(references("changed-copies-name"), 1);
    EXPECT_EQ(references("changed-copies-beach"), 1);
    EXPECT_STREQ(base[Name].GetString(), "changed-copies-name");
    EXPECT_EQ(base[Any].GetInt(), 7);
    EXPECT_EQ(base[Size].GetInt(), 42);
    EXPECT_EQ(base.GetField(Title), nullptr);
    EXPECT_TRUE(messages.All().empty());
}

// A value changed in place (&=, |=) on a copy changes the copy only.
TEST(ChangedCopies, InPlaceChangesKeepTheSourceWhole)
{
    DBRecord base(&table);
    fill(&base);
    DBRecord other(&table);
    const char* words[] = {"changed-copies-dune", "changed-copies-ridge"};
    other.SetField(Words, words, 2);
    other.SetField(Title, "changed-copies-other");
    other.SetField(Name, "changed-copies-other-name");
    DBRecord copy(base);
    copy.SetField(Size, 43);
    copy |= other;
    EXPECT_EQ(copy[Words].GetNV(), 3);
    EXPECT_STREQ(copy[Title].GetString(), "changed-copies-other");
    EXPECT_EQ(base[Words].GetNV(), 2);
    EXPECT_EQ(base.GetField(Title), nullptr);
    DBRecord narrowed(base);
    narrowed.SetField(Size, 44);
    narrowed &= other;
    EXPECT_EQ(narrowed[Words].GetNV(), 1);
    EXPECT_EQ(narrowed.GetField(Name), nullptr);
    EXPECT_EQ(base[Words].GetNV(), 2);
    EXPECT_STREQ(base[Name].GetString(), "changed-copies-name");
    copy.Init();
    narrowed.Init();
    EXPECT_EQ(references("changed-copies-ridge"), 1); // other's alone
    EXPECT_EQ(references("changed-copies-beach"), 1);
}

// Changes made on copies of one record, and whether each pair of records
// is then equal: the source against a copy, and two copies.
struct Change {
    int field;
    const char* text; // null: the number
    int number;
};

void apply(DBRecord* r, const Change& c)
{
    if (c.field < 0)
        return;
    if (c.text)
        r->SetField(c.field, c.text);
    else if (c.field == Gain)
        r->SetField(c.field, (float)c.number);
    else
        r->SetField(c.field, c.number);
}

TEST(ChangedCopies, CompareAsTheirValues)
{
    const Change none = {-1, nullptr, 0};
    const struct {
        Change a, b;
        bool sourceEqualsA, aEqualsB;
    } cases[] = {
        {{Title, "t1", 0}, none, false, false},
        {{Title, "t1", 0}, {Title, "t1", 0}, false, true},
        {{Title, "t1", 0}, {Title, "t2", 0}, false, false},
        {{Title, "t1", 0}, {Spare + 5, "t1", 0}, false, false},
        {{Name, "changed-copies-name", 0}, none, true, true}, // the same value again
        {{Size, nullptr, 42}, {Any, nullptr, 7}, true, true},
        {{Size, nullptr, 41}, {Size, nullptr, 41}, false, true},
        {{Any, nullptr, 8}, none, false, false},
        {{Gain, nullptr, 2}, {Gain, nullptr, 2}, false, true},
        {{Spare + 39, "end", 0}, {Spare + 39, "end", 0}, false, true},
    };
    for (int floats = 0; floats < 2; floats++) {
        for (const auto& c : cases) {
            DBRecord base(&table);
            fill(&base, floats);
            DBRecord a(base), b(base);
            apply(&a, c.a);
            if (c.b.field >= 0)
                apply(&b, c.b);
            else
                b.SetField(Size, 42); // a copy of its own, nothing changed
            SCOPED_TRACE(std::to_string(c.a.field) + " " + std::to_string(c.b.field) +
                         (floats ? " with floats" : ""));
            EXPECT_EQ(a == base, c.sourceEqualsA);
            EXPECT_EQ(base == a, c.sourceEqualsA);
            EXPECT_EQ(a == b, c.aEqualsB);
            EXPECT_EQ(b == a, c.aEqualsB);
            // Their indices known (== made them), the quiet compare decides
            // every case alike.
            EXPECT_EQ(a.EqualIfKnown(base), (int)c.sourceEqualsA);
            EXPECT_EQ(b.EqualIfKnown(a), (int)c.aEqualsB);
            // A copy of a copy compares the same way.
            DBRecord again(a);
            again.SetField(Words, a[Words]);
            EXPECT_TRUE(again == a);
            EXPECT_EQ(again == base, c.sourceEqualsA);
        }
    }
}

// Floats compare with a tolerance and by their NaN-ness: a source and its
// copies holding the same NaN (alone or in a list) compare as the fields
// do, not as their storage.
TEST(ChangedCopies, NaNKeepsCopiesUnequal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float gains[] = {0.5f, nan};
    DBField one;
    one.Set(&nan, 1);
    const struct {
        int field;
        const DBField* value;
    } cases[] = {{Gains, nullptr}, {Gain, &one}};
    for (const auto& c : cases) {
        DBRecord base(&table);
        fill(&base);
        if (c.value)
            base.SetField(c.field, *c.value);
        else
            base.SetField(c.field, gains, 2);
        DBField same(base[c.field]);
        const bool fieldSelf = same == base[c.field];
        DBRecord a(base), b(base);
        a.SetField(Title, "t");
        b.SetField(Title, "t");
        EXPECT_EQ(a == b, fieldSelf) << c.field;
        a.ClearField(Title);
        EXPECT_EQ(a == base, fieldSelf) << c.field;
        EXPECT_EQ(base == a, fieldSelf) << c.field;
    }
}

// The quiet compare leaves to == what only it can tell, and says nothing.
TEST(ChangedCopies, EqualIfKnownLeavesTheRestToTheCompare)
{
    bvtest::MessageCapture messages;
    bvtest::WordList words("changed-copies-w", DB_MAXARRAY + 1);
    DBRecord base(&table);
    fill(&base);
    DBRecord fresh(base);
    fresh.SetField(Title, "t");
    EXPECT_EQ(fresh.EqualIfKnown(base), -1); // no index computed yet
    EXPECT_FALSE(fresh == base);
    EXPECT_EQ(fresh.EqualIfKnown(base), 0);

    DBRecord longA(base), longB(base);
    longA.SetField(Words, words.data(), words.size());
    longB.SetField(Words, words.data(), words.size());
    longA.HashIndex();
    longB.HashIndex();
    EXPECT_EQ(longA.EqualIfKnown(longB), -1);
    EXPECT_EQ(messages.Size(), 0u);
    EXPECT_TRUE(longA == longB);
    EXPECT_TRUE(messages.Has("Too many strings in field compare"));

    Table other;
    DBRecord elsewhere(&other);
    fill(&elsewhere);
    elsewhere.HashIndex();
    base.HashIndex();
    EXPECT_EQ(elsewhere.EqualIfKnown(base), -1);
    DBRecord empty(&table), empty2(&table);
    EXPECT_EQ(empty.EqualIfKnown(empty2), 1);
    EXPECT_EQ(empty.EqualIfKnown(base), 0);
    EXPECT_EQ(base.EqualIfKnown(base), 1);
}

} // namespace
