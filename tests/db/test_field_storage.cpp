// The cheap first check of field equality: whenever it finds two fields
// equal by their bytes, the full compare must agree; where it declines,
// the full compare decides, and record equality stays what it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dbase.h"
#include "support/msgcapture.h"

namespace {

struct Fields {
    char data[16];
    DBFieldS slot;
    std::vector<DBField> all;
    Fields()
    {
        std::memcpy(data, "abc\0de", 7);
        slot.Clear();
        all.resize(16);
        all[1].Set(7);
        all[2].Set(7);
        all[3].Set(8);
        all[4].Set(2.5f);
        all[5].Set(2.5f + 1e-7f); // within the float tolerance of 2.5
        all[6].Set("abc");
        all[7].Set("abc");        // the same interned text
        all[8] = data;            // borrowed, another address
        const char* two[] = {"abc", "de"};
        all[9].Set(two, 2);
        all[10] = all[9];         // a deep copy: the same interned texts
        all[11] = &all[9];        // borrowing the same storage
        const int v[] = {1, 2, 3};
        all[12].Set(v, 3);
        all[13] = &all[12];
        const char* one[] = {"abc"};
        all[14].Set(one, 1);      // stored as a single text
    }
};

TEST(FieldStorage, SameStorageNeverDisagreesWithTheCompare)
{
    bvtest::MessageCapture messages;
    Fields f;
    int same = 0;
    for (const DBField& a : f.all)
        for (const DBField& b : f.all) {
            if (!a.SameStorage(b))
                continue;
            same++;
            EXPECT_TRUE(a == b) << a.GetDT() << "/" << a.GetNV() << " " << b.GetDT() << "/"
                                << b.GetNV();
        }
    EXPECT_GT(same, (int)f.all.size()); // more than each field with itself
}

TEST(FieldStorage, DeclinedCasesLeftToTheCompare)
{
    Fields f;
    EXPECT_TRUE(f.all[1].SameStorage(f.all[2]));   // equal integers
    EXPECT_FALSE(f.all[1].SameStorage(f.all[3]));
    EXPECT_FALSE(f.all[4].SameStorage(f.all[4])); // floats: tolerance, NaN
    EXPECT_TRUE(f.all[4] == f.all[5]);
    EXPECT_TRUE(f.all[6].SameStorage(f.all[7]));
    EXPECT_FALSE(f.all[6].SameStorage(f.all[8])); // equal bytes elsewhere
    EXPECT_TRUE(f.all[6] == f.all[8]);
    EXPECT_TRUE(f.all[9].SameStorage(f.all[10]) || f.all[9] == f.all[10]);
    EXPECT_TRUE(f.all[6] == f.all[14]);

    DBField nan1, nan2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DBFieldS s;
    s.Clear();
    s.type = DBDTfloat;
    s.count = 1;
    s.val.f = nan; // a stored slot may hold what Set never makes
    nan1 = &s;
    nan2 = &s;
    EXPECT_FALSE(nan1.SameStorage(nan2));
    EXPECT_EQ(nan1 == nan2, RealClose(nan, nan, 1e-6f));

    // Nor two fields borrowing one float array: one storage, and still the
    // element compare decides.
    const float values[] = {1.5f, nan};
    DBField list, first, second;
    list.Set(values, 2);
    first = &list;
    second = &list;
    EXPECT_FALSE(first.SameStorage(second));
    EXPECT_EQ(first == second, RealClose(nan, nan, 1e-6f));
}

// Records compare as before whether their fields share storage or not.
TEST(FieldStorage, RecordsEqualByStorageOrByValue)
{
    DBFieldInfo table;
    ASSERT_GE(table.Field("Name", DBDTstring, "name"), 0);
    ASSERT_GE(table.Field("Size", DBDTint, "size"), 0);
    ASSERT_GE(table.Field("Words", DBDTstring, "words", DBF_ARRAY), 0);
    ASSERT_GE(table.Field("Gain", DBDTfloat, "gain"), 0);
    DBRecord a(&table), b(&table);
    char name[] = "photo.jpg";
    a.SetField(0, "photo.jpg");
    a.SetField(1, 42);
    const char* words[] = {"beach", "sunset"};
    a.SetField(2, words, 2);
    a.SetField(3, 1.5f);
    b.SetField(0, name);
    b.SetField(1, 42);
    b.SetField(2, a[2]);
    b.SetField(3, 1.5f);
    EXPECT_TRUE(a == b);
    b.SetField(1, 43);
    EXPECT_FALSE(a == b);
    b.SetField(1, 42);
    b.SetField(3, 1.75f);
    EXPECT_FALSE(a == b);
    b.SetField(3, 1.5f);
    char other[] = "photo.JPG";
    b.SetField(0, other);
    EXPECT_FALSE(a == b);
    b.SetField(0, name);
    EXPECT_TRUE(a == b);
    const char* one[] = {"photo.jpg"};
    DBField list;
    list.Set(one, 1);
    b.SetField(0, list); // one text however it was given
    EXPECT_TRUE(a == b);
    b.ClearField(2);
    EXPECT_FALSE(a == b);
}

} // namespace
