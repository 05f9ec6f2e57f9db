// The record text the catalog's writers give for a varied catalog (user
// fields beside the standard ones, unset and empty values, texts needing
// escapes, dates, numbers at their limits, lists, a pending change and a
// stored sort order), pinned as digests: the writers' speed may change,
// their bytes may not, in any locale.

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fnv1a.h"
#include "lumicorder.h"
#include "quorvex.h"
#include "support/coretest.h"
#include "support/tempfile.h"
#include "system.h"

namespace {

const int kRecords = 3000;  // several pages of the file
const int kPending = 40;    // added after the last sync

// Make fills a catalog with records from Varied, Sorted returns what WriteSorted gives under the
// header's current sort order, and the test compares digests of that text. Varied is a pure
// function of i, so the digests hold only as long as its patterns, tables and the record counts
// stay as they are.
class CatalogTextTest : public bvtest::CoreTest {
protected:
    void TearDown() override
    {
        ctx.CloseDB();
        bvtest::CoreTest::TearDown();
    }

    // Record i: most fields follow a pattern, some take their extremes.
    DBRecord Varied(int i)
    {
        // Indexed by i % 9; the empty string is a value that is set, unlike a field left out by
        // one of the conditions below.
        static const char* const odd[] = {
            "tab\there", "line\nbreak", "cr\rhere", "say \"cheese\"", "back\\slash",
            "Café crème", "", "\\\"\t\n\r", "plain"};
        static const int ints[] = {0, -1, 1, INT_MAX, INT_MIN, 1000000, -99999};
        static const float floats[] = {0.0f, 51.5f, -0.1275f, 1e-10f, 3.4e38f, -2.5e-38f,
                                       1.0f / 3.0f, 123456.789f};
        // Needs the catalog open and mood, rating and gain already set by Make, since they start
        // at -1.
        PDBHeader* h = ctx.GetDBHeader();
        DBRecord r(h);
        char text[64];
        std::snprintf(text, sizeof text, "IMG_%05d.jpg", i);
        r.SetField(PDBFfile, i % 97 == 5 ? odd[i % 9] : text);
        if (i % 13 != 0)
            r.SetField(PDBFlocation, i % 2 ? "/photos/a b" : "/photos");
        r.SetField(PDBFnbytes, i % 11 == 0 ? ints[i % 7] : 200000 + 13 * i);
        // The product passes the int range from i = 1 on, so it is taken in long long and cut to
        // 31 bits: i = 1 gives 506952113, never a negative number.
        r.SetField(PDBFhashval, (int)(((long long)i * 2654435761LL) & 0x7fffffff));
        // Rises with every i, so sorting by this field gives the storage order again.
        r.SetField(PDBFmodtime, 1262304000 + i * 37);
        // Days stop at 28, so the date exists in every month: i = 13 gives 2011:02:14 13:13:31.
        std::snprintf(text, sizeof text, "20%02d:%02d:%02d %02d:%02d:%02d", 10 + i % 12,
                      1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
        r.SetField(PDBFcapdate, text);
        if (i % 5 == 0)
            r.SetField(PDBFlatitude, floats[i % 8]);
        if (i % 7 == 0)
            r.SetField(PDBFlongitude, floats[(i + 3) % 8]);
        if (i % 3 == 0)
            r.SetField(PDBFtitle, odd[i % 9]);
        if (i % 4 != 3) {
            // One to three keywords: i = 1 gives "sunset" and "line\nbreak", the pair the test
            // looks for in escaped form.
            const char* words[] = {"sunset", odd[i % 9], "kw"};
            r.SetField(PDBFkeyword, words, 1 + i % 3);
        }
        if (i % 6 == 1) {
            // For i = 1 this is 1, -1, 4000, -1, the list the test searches for.
            const int crop[] = {i % 100, -(i % 50), 4000, ints[i % 7]};
            r.SetField(PDBFcrop, crop, 4);
        }
        if (i % 9 == 2)
            r.SetField(PDBFexptime, 1.0f / (float)(1 + i % 500));
        r.SetField(PDBFxsize, 6000 - i % 3);
        r.SetField(PDBFysize, 4000);
        if (i % 8 == 0)
            r.SetField(mood, odd[(i / 8) % 9]);
        if (i % 10 == 1)
            r.SetField(rating, ints[i % 7]);
        if (i % 12 == 2)
            r.SetField(gain, floats[(i / 12) % 8]);
        return r;
    }

    void Make()
    {
        ASSERT_TRUE(ctx.OpenDB(path.c_str(), false));
        PDBHeader* h = ctx.GetDBHeader();
        // The user fields come before any record, because Varied sets them through these indexes.
        mood = h->Field("Mood", DBDTstring, "Mood", DBF_USER | DBF_USERDEF);
        rating = h->Field("Rating", DBDTint, "Rating", DBF_USER | DBF_USERDEF);
        gain = h->Field("Gain", DBDTfloat, "Gain", DBF_USER | DBF_USERDEF);
        ASSERT_GE(mood, 0);
        ASSERT_GE(rating, 0);
        ASSERT_GE(gain, 0);
        DBRecordList all(h, 0);
        for (int i = 0; i < kRecords; i++)
            all.NewRecord() = Varied(i);
        ASSERT_EQ(ctx.GetDB()->AddRecordList(all), kRecords);
        // Only the first 3000 records are synced; the 40 added below are still pending when the
        // writers run.
        ASSERT_TRUE(ctx.SyncDB());
        DBRecordList more(h, 0);
        for (int i = kRecords; i < kRecords + kPending; i++)
            more.NewRecord() = Varied(i);
        ASSERT_EQ(ctx.GetDB()->AddRecordList(more), kPending);
    }

    std::string Sorted()
    {
        std::ostringstream text;
        ctx.GetDB()->WriteSorted(&text, '\t');
        return text.str();
    }

    // Declared first: path is built from it, and it is destroyed after ctx.
    bvtest::TempDir dir;
    std::string path = dir.File("varied.qvc");
    PContext ctx;
    int mood = -1, rating = -1, gain = -1;
};

TEST_F(CatalogTextTest, WritersGiveTheseBytesInEveryLocale)
{
    Make();
    const struct {
        const char* what;
        // ~field equals -(field + 1), so field 4 is 5 ascending and -5 descending, and even field
        // 0 never gives the 0 that means no key.
        int key1;  // field + 1, or ~field descending; 0: no sort order
        int key2;
        // The rows by time and by height repeat the storage order digest: times already rise in
        // that order, and records with equal keys must keep it.
        uint64_t expect;
    } cases[] = {
        {"storage order", 0, 0, 0xc4c306342b6bb663u},
        {"by date", PDBFcapdate + 1, PDBFfile + 1, 0x8208225ca469c139u},
        {"by file descending", ~PDBFfile, 0, 0x8d178c812b644b4du},
        {"by length then mood", PDBFnbytes + 1, mood + 1, 0x38e3d7f0eae02d51u},
        {"by rating descending", ~rating, PDBFfile + 1, 0x3f2891b87f21cb3fu},
        {"by time, stored so", PDBFmodtime + 1, 0, 0xc4c306342b6bb663u},
        {"by height, all equal", PDBFysize + 1, 0, 0xc4c306342b6bb663u},
        {"by latitude then file", PDBFlatitude + 1, PDBFfile + 1, 0xbd820b717fbeb59fu},
    };
    for (const char* locale : {"C", "C.UTF-8", "de_DE.UTF-8"}) {
        // Copied at once, since a later setlocale call may overwrite the string it returned.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        // A locale that isn't installed is skipped, with the current one left unchanged; "C"
        // always exists, so at least one pass runs.
        if (!std::setlocale(LC_ALL, locale))
            continue;
        for (const auto& c : cases) {
            DBFieldSort& sort = ctx.GetDBHeader()->SortOrder();
            // The order stays in the header between cases; without this, "by file descending"
            // would keep the second key of "by date".
            sort.Clear();
            if (c.key1)
                sort.Array()[0] = c.key1;
            if (c.key2)
                sort.Array()[1] = c.key2;
            const std::string text = Sorted();
            EXPECT_EQ(fnv1a_catalog(text), c.expect) << c.what << " in " << locale;
            // Record 14 has 51.5 as longitude and gain; a writer that followed the German locale
            // would put a comma here.
            EXPECT_NE(text.find("\t5.15000000e+01\t"), std::string::npos) << locale;
            EXPECT_NE(text.find("\t{\"sunset\",\"line\\nbreak\"}\t"), std::string::npos);
            EXPECT_NE(text.find("\t{1,-1,4000,-1}\t"), std::string::npos);
        }
        std::ostringstream reversed;
        ctx.GetDB()->Write(&reversed, '\t');
        EXPECT_EQ(fnv1a_catalog(reversed.str()), 0xf48a573667d5bf9fu)
            << "reverse storage order in " << locale;
        // The checks above are EXPECTs, which don't return early, so the locale is put back even
        // after a failure.
        std::setlocale(LC_ALL, saved.c_str());
    }
}

// Numbers are written as a stream in the classic locale writes them:
// every float, also those a stored slot holds that a value set from a
// program could not (infinities, NaN), and ints at their limits.
TEST(NumberText, AsTheClassicStreamWritesThem)
{
    std::vector<float> floats = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1.0f / 3.0f, 12345685.0f,
                                 12345675.0f, 16777215.0f, 1e-45f, 1.17549435e-38f,
                                 3.40282347e38f, -3.40282347e38f, 7e-39f, 0.5f, 2.5e-7f};
    // A fixed start gives the same bit patterns on every run; the unsigned arithmetic wraps at 32
    // bits by design.
    uint32_t bits = 12345;
    for (int k = 0; k < 200000; k++) {
        bits = bits * 1664525u + 1013904223u;
        float x;
        std::memcpy(&x, &bits, sizeof x);
        floats.push_back(x);
    }
    for (int k = 0; k < 200000; k++) // halfway between two texts of seven digits
        floats.push_back((float)(10000000 + 10 * k + 5));
    floats.push_back(std::numeric_limits<float>::infinity());
    floats.push_back(-std::numeric_limits<float>::infinity());
    floats.push_back(std::numeric_limits<float>::quiet_NaN());
    floats.push_back(-std::numeric_limits<float>::quiet_NaN());
    int mismatched = 0;
    for (float x : floats) {
        DBFieldS slot{};
        slot.type = DBDTfloat;
        slot.count = 1;
        slot.val.f = x;
        DBField value;
        // Loading from a hand-filled slot bypasses the setters, so infinities and NaN get through
        // as well.
        value = &slot;
        std::ostringstream stream;
        stream.setf(std::ios_base::scientific, std::ios_base::floatfield);
        // Nine significant digits in all, enough to tell any two floats apart: 51.5 becomes
        // 5.15000000e+01.
        stream.precision(8);
        stream << x;
        std::string text;
        appendFieldText(&text, value);
        // Every mismatch is counted, but only the first five are printed.
        if (text != stream.str() && mismatched++ < 5)
            ADD_FAILURE() << text << " for " << stream.str();
    }
    EXPECT_EQ(mismatched, 0);
    // INT_MIN has no positive counterpart in int, so a writer that simply negated it would
    // overflow; INT_MIN + 1 is the lowest value that can be negated.
    for (int x : {0, 1, -1, 9, 10, -10, 99999, INT_MAX, INT_MIN, INT_MIN + 1}) {
        DBField value;
        value.Set(x);
        std::string text;
        appendFieldText(&text, value);
        EXPECT_EQ(text, std::to_string(x));
    }
}

} // namespace
