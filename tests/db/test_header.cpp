/*
 * Checks how DBHeader turns the start of a database stream into fields, variables and a sort
 * order, and writes it back as text of a fixed size. The expected bytes are built by hand from
 * header_text() and padded(), so the writer is not checked against itself. A typical test puts
 * bytes at the fixture's path, attaches a header to the fixture's stream, perhaps changes and
 * syncs it, then compares the file through a second stream. Since that second stream sees only
 * what has left the first one's buffer, the stream is flushed or closed after a Sync() before the
 * file is read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "dbhlink.h"
#include "dbheader.h"
#include "support/msgcapture.h"

namespace {


// Returns an empty string for a missing file as well as for an empty one, so a comparison with ""
// cannot tell the two apart.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces the whole content; the bytes are on their way to the file by return, because the local
// stream closes there.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The text of a plain header with the given variables and field lines.
std::string header_text(int size, const std::string& fields, const std::string& sort = " 0",
                        const std::string& software = "(unknown)", int bigendian = 0)
{
    // The sort argument brings its own leading space and its terminating 0: " 2 -1 0" gives
    // "SortOrder = 2 -1 0". The size is only printed here, so a caller can state one that does not
    // match the text.
    return "QVRM = {\nSoftware = " + software + "\nFieldSize = 8\nFieldsPerBlock = 8192\n"
           "BigEndian = " + std::to_string(bigendian) + "\nHeaderSize = " +
           std::to_string(size) + "\nFieldInfo = {\n\tSortOrder =" + sort + "\n" + fields +
           "} // FieldInfo\n}\t// QVRM\n";
}

// Fills up with newlines to the given size. The text must not be longer than that: the unsigned
// difference would wrap and the string constructor would throw.
std::string padded(const std::string& text, int size)
{
    return text + std::string((size_t)size - text.size(), '\n');
}

class HeaderTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        // Process id and test name keep tests that run side by side off one another's files.
        path = std::string(BV_BINARY_DIR) + "/test_header_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvc";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        std::remove(path.c_str());
    }
    // Opens the test file read-write, creating it empty when missing.
    std::fstream& open(const std::string& content = "")
    {
        // There is one stream for the whole fixture, so reopening it also changes what a header
        // attached earlier points at. Sync such a header first.
        if (file.is_open())
            file.close();
        // Without content an existing file keeps its bytes, which lets a test reopen what it has
        // just written. A missing file must be created here, because opening with in and out
        // together does not create one.
        if (!content.empty() || !std::ifstream(path).good())
            spit(path, content);
        file.clear();
        file.open(path, std::ios::in | std::ios::out | std::ios::binary);
        return file;
    }
    std::string path;
    std::fstream file;
};

// An empty writable stream is given a new header of 18871 bytes, which counts as changed until
// Sync() has written it.
TEST_F(HeaderTest, NewFileGetsTheWholeDefaultHeader)
{
    DBHeader h;
    EXPECT_EQ(h.Attach(&open(), false), 18871);
    EXPECT_EQ(h.InfoSize(), 18871);
    EXPECT_FALSE(h.ReadOnly());
    EXPECT_TRUE(h.HasChanged());
    ASSERT_TRUE(h.Sync());
    file.flush();
    EXPECT_EQ(slurp(path), padded(header_text(18871, ""), 18871));
    EXPECT_FALSE(h.HasChanged());
    EXPECT_FALSE(h.NeedByteSwap());
}

// Covers the text of a field line and the way back. The sort order stores field index plus one,
// negated when AddSort() gets true: AddSort(1) then AddSort(0, true) gives 2, -1 and the closing
// 0.
TEST_F(HeaderTest, FieldTableBytes)
{
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    h.SetSoftware("Quorvex Photo 2.1");
    ASSERT_GE(h.Field("File", DBDTstring, "File name", DBF_DEFVIEW), 0);
    ASSERT_GE(h.Field("Rating", DBDTint, "Stars"), 0);
    ASSERT_GE(h.Field("Keywords", DBDTstring, "Key words", DBF_ARRAY | DBF_USER), 0);
    h.SortOrder().AddSort(1);
    h.SortOrder().AddSort(0, true);
    ASSERT_TRUE(h.Sync());
    file.flush();
    const std::string fields = "\t\"File\",\t256,\tstring,\t\"File name\"\n"
                               "\t\"Rating\",\t0,\tint,\t\"Stars\"\n"
                               "\t\"Keywords\",\t1025,\tstring,\t\"Key words\"\n";
    // A software name that was set is written in quotes, while the default (unknown) stands
    // without them.
    EXPECT_EQ(slurp(path), padded(header_text(18871, fields, " 2 -1 0", "\"Quorvex Photo 2.1\""),
                                  18871));

    DBHeader back;
    ASSERT_EQ(back.Attach(&open(), true), 18871);
    EXPECT_TRUE(back.ReadOnly());
    EXPECT_EQ(back.GetNFields(), 3);
    EXPECT_STREQ(back.GetSoftware(), "Quorvex Photo 2.1");
    EXPECT_EQ(back.GetDetails(2)->flags, (uint32_t)(DBF_ARRAY | DBF_USER));
    EXPECT_EQ(back.SortOrder().Array()[0], 2);
    EXPECT_EQ(back.SortOrder().Array()[1], -1);
    EXPECT_EQ(back.SortOrder().Array()[2], 0);
    EXPECT_EQ(back.Hash(), h.Hash());
    EXPECT_FALSE(back.HasChanged());
}

// A refused Attach() returns 0, leaves the size at 0 and makes Sync() fail, with the file's bytes
// unchanged. Emptiness is a reason for refusal only when read-only; a writable empty file would
// get a new header.
TEST_F(HeaderTest, RefusedFiles)
{
    struct Case { const char* what; std::string content; bool read_only; };
    const Case cases[] = {
        {"empty read-only", "", true},
        {"not a database", "hello world\n", false},
        {"truncated magic", "QVRM", false},
        {"magic only", "QVRM = {\n", false},
    };
    for (const Case& c : cases) {
        DBHeader h;
        // Written directly, since open() without content would keep the bytes of the case before.
        spit(path, c.content);
        EXPECT_EQ(h.Attach(&open(), c.read_only), 0) << c.what;
        EXPECT_EQ(h.GetSize(), 0);
        EXPECT_FALSE(h.Sync());
        file.close();
        EXPECT_EQ(slurp(path), c.content) << c.what;
    }
}

TEST_F(HeaderTest, SecondSyncWritesNothing)
{
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    ASSERT_TRUE(h.Sync());
    // Byte 100 lies inside the header's text, in its FieldInfo line, so a second write of the
    // header would replace the mark.
    file.seekp(100);
    file.put('#');
    file.flush();
    EXPECT_TRUE(h.Sync());
    file.flush();
    EXPECT_EQ(slurp(path)[100], '#');
}

// The header owns a fixed region, and a new field line takes the place of padding. The block
// behind it therefore keeps both its offset and its bytes.
TEST_F(HeaderTest, ChangeRewritesInPlaceAndSizeStays)
{
    const std::string block(65548, 'B');
    spit(path, padded(header_text(18871, ""), 18871) + block);
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    EXPECT_FALSE(h.HasChanged());
    ASSERT_GE(h.Field("Subject", DBDTstring, "Subject"), 0);
    EXPECT_TRUE(h.HasChanged());
    ASSERT_TRUE(h.Sync());
    file.close();
    const std::string all = slurp(path);
    ASSERT_EQ(all.size(), 18871u + 65548u);
    EXPECT_TRUE(all.substr(0, 18871) ==
                padded(header_text(18871, "\t\"Subject\",\t0,\tstring,\t\"Subject\"\n"), 18871));
    EXPECT_TRUE(all.substr(18871) == block);
}

// A header that no longer fits its region is refused before anything is
// written: the first block stays intact.
TEST_F(HeaderTest, OverflowNeverTouchesTheFirstBlock)
{
    // Finds a size equal to the length of the text that states it. With "0" the text has 149
    // bytes; stating 149 adds two digits and makes 151; stating 151 keeps it at 151. No padding is
    // left, so one more field line cannot fit.
    const std::string text0 = header_text(0, "");
    int size = (int)text0.size();
    std::string text = header_text(size, "");
    size = (int)text.size();  // the size's own digits may grow it
    text = header_text(size, "");
    ASSERT_EQ((int)text.size(), size);
    const std::string block(65548, 'B');
    spit(path, text + block);
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), size);
    ASSERT_GE(h.Field("Subject", DBDTstring, "Subject"), 0);
    EXPECT_FALSE(h.Sync());
    EXPECT_TRUE(messages.Has(DMCparameter, "Database header overflowed"));
    file.close();
    EXPECT_TRUE(slurp(path) == text + block);
    // The failed sync leaves the change pending instead of marking it as written.
    EXPECT_TRUE(h.HasChanged());
}

// A flag of 1 differs from the 0 that a new header gets in these tests, so the file is accepted
// and only marked as needing its bytes swapped.
TEST_F(HeaderTest, OtherByteOrderReadsNormally)
{
    spit(path, padded(header_text(18871, "", " 0", "(unknown)", 1), 18871));
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    EXPECT_TRUE(h.NeedByteSwap());
}

// Entries are field numbers from 1, with the sign giving direction, so 2 and -2 name the same
// field and the first one wins. With three fields, 4 and -4 are already outside.
TEST_F(HeaderTest, SortOrderIsValidated)
{
    const std::string fields = "\t\"A\",\t0,\tint,\t\"a\"\n\t\"B\",\t0,\tint,\t\"b\"\n"
                               "\t\"C\",\t0,\tint,\t\"c\"\n";
    struct Case { std::string sort; std::vector<int> kept; };
    const Case cases[] = {
        {" 1 2 3 0", {1, 2, 3}},
        {" 2 2 -2 1 0", {2, 1}},        // repeated fields dropped
        {" 4 -4 99 -100 3 0", {3}},     // outside the table
        {" 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3", {1, 2, 3}},
        {" 0", {}},
    };
    for (const Case& c : cases) {
        spit(path, padded(header_text(18871, fields, c.sort), 18871));
        DBHeader h;
        ASSERT_EQ(h.Attach(&open(), false), 18871) << c.sort;
        const int* key = h.SortOrder().Array();
        for (size_t k = 0; k < c.kept.size(); k++)
            EXPECT_EQ(key[k], c.kept[k]) << c.sort;
        // The rest of the array must be zero up to and including index DB_MAXSORT, the slot kept
        // for the terminator.
        for (int k = (int)c.kept.size(); k <= DB_MAXSORT; k++)
            EXPECT_EQ(key[k], 0) << c.sort;
    }
}

// Offers 20 different valid keys, so nothing is dropped as a repeat and the array fills up to its
// limit.
TEST_F(HeaderTest, LongSortOrderKeepsItsTerminator)
{
    std::string fields, sort;
    for (int i = 0; i < 20; i++) {
        fields += "\t\"F" + std::to_string(i) + "\",\t0,\tint,\t\"f\"\n";
        sort += " " + std::to_string(i + 1);
    }
    spit(path, padded(header_text(18871, fields, sort + " 0"), 18871));
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    const int* key = h.SortOrder().Array();
    for (int k = 0; k < DB_MAXSORT; k++)
        EXPECT_NE(key[k], 0);
    EXPECT_EQ(key[DB_MAXSORT], 0);
}

// The file itself is 18871 bytes long in these cases; only the stated size is wrong. The text
// alone needs more than 100 bytes.
TEST_F(HeaderTest, HeaderSizeMustHoldItsText)
{
    struct Case { int size; const char* msg; };
    const Case cases[] = {
        {100, "Database header size (100) is smaller than its text"},
        {0, "Absurd database header size (0)"},
        {-7, "Absurd database header size (-7)"},
        {2000000000, "Absurd database header size (2000000000)"},
    };
    for (const Case& c : cases) {
        messages.Clear();
        spit(path, padded(header_text(c.size, ""), 18871));
        DBHeader h;
        EXPECT_EQ(h.Attach(&open(), false), 0) << c.size;
        bool found = false;
        // Compares only the start of the text, so a message may go on after the expected words.
        for (const bvtest::Message& m : messages.All())
            found |= m.cls == DMCdata && m.text.compare(0, strlen(c.msg), c.msg) == 0;
        EXPECT_TRUE(found) << c.msg;
    }
}

// Each case makes one replacement in a good header, so the refusal can only come from that edit.
// Cases with a null message check the refusal alone.
TEST_F(HeaderTest, BadValuesOrFieldLinesRefuseTheFile)
{
    const std::string good = header_text(18871, "");
    struct Case { std::string from, to; const char* msg; };
    const Case cases[] = {
        {"FieldSize = 8", "FieldSize = 4", nullptr},
        {"FieldsPerBlock = 8192", "FieldsPerBlock = 4096", nullptr},
        {"FieldSize = 8\n", "", nullptr},  // missing: not 8
        {"\tSortOrder = 0\n", "\tSortOrder = 0\n\t\"A\",\t0,\tint,\t\"" + std::string(64, 'd') + "\"\n",
         "Cannot read field description in DBFieldInfo::ReadInfo"},
        {"\tSortOrder = 0\n", "\tSortOrder = 0\n\t\"A\",\t0,\tdouble,\t\"d\"\n",
         "Unrecognized data type in DBFieldInfo::ReadInfo"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        // Without a match the header would stay good and the case would test nothing.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        spit(path, padded(text, 18871));
        messages.Clear();
        DBHeader h;
        EXPECT_EQ(h.Attach(&open(), false), 0) << c.to;
        if (c.msg) {
            EXPECT_TRUE(messages.Has(DMCdata, c.msg)) << c.msg;
        }
    }
}

// The added field is never synced by the test itself; it must reach the old file through the
// second Attach(), which then starts again with no fields.
TEST_F(HeaderTest, ReattachSyncsTheOldFirst)
{
    DBHeader h;
    ASSERT_EQ(h.Attach(&open(), false), 18871);
    ASSERT_GE(h.Field("Subject", DBDTstring, "Subject"), 0);
    std::stringstream other;
    EXPECT_EQ(h.Attach(&other, false), 18871);  // empty: a new header
    file.flush();
    EXPECT_NE(slurp(path).find("\"Subject\""), std::string::npos);
    EXPECT_EQ(h.GetNFields(), 0);
    EXPECT_EQ(h.Attach(nullptr, false), 0);
}

// A derived header's variables follow the base ones and count in the
// size and the hash.
class RecentHeader : public DBHeader {
public:
    RecentHeader()
    {
        recent[0] = 0;
        // Linked in the constructor so that the variable is known before Attach() computes the
        // size and reads the text.
        vars = new DBHeaderLink("Recent", &recent[0], 4, vars);
    }
    // Syncs while recent still exists and the overridden Hash() still applies; in the base
    // destructor both would be gone.
    ~RecentHeader() override { Sync(); }
    unsigned long Hash() const override
    {
        const int n = vars->GetVar("Recent")->NValues();
        unsigned long h = HashFold(DBHeader::Hash(), recent, sizeof recent);
        return HashFold(h, &n, sizeof n);
    }
    int recent[4];
};

TEST_F(HeaderTest, DerivedVariables)
{
    RecentHeader h;
    // 18871 + 32 * 4 = 18999 bytes, so the extra variable enlarges the region rather than using up
    // the field table's room.
    const int size = 18871 + (6 + 26) * 4;
    ASSERT_EQ(h.Attach(&open(), false), size);
    const unsigned long before = h.Hash();
    // The variable is picked by the address of its storage, not by its name.
    h.GetVars()->SetVal(h.recent, 7);
    EXPECT_NE(h.Hash(), before);
    ASSERT_TRUE(h.Sync());
    file.flush();
    const std::string all = slurp(path);
    EXPECT_EQ(all.size(), (size_t)size);
    EXPECT_NE(all.find("} // FieldInfo\nRecent = 7\n}\t// QVRM\n"), std::string::npos);
    RecentHeader back;
    ASSERT_EQ(back.Attach(&open(), true), size);
    EXPECT_EQ(back.recent[0], 7);
}

} // namespace
