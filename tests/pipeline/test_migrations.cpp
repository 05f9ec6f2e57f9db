// Directory migration rules: deriving a rule from a move, matching and
// rewriting paths, list order, and the rules' preferences text.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/msgcapture.h"
#include "picache.h"

namespace {

// Each test starts and ends with an empty global list, because the rules made by one test would
// change the order and counts seen by the next.
struct RuleList : testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        delete PFMigrations;
        PFMigrations = nullptr;
    }
    bvtest::MessageCapture cap;
};

// Writes a list as text in its order, for example "/a1>/b1;/c>/d;", so that one comparison covers
// both content and order. A null list gives an empty string.
std::string rules(const PFileMigration* r)
{
    std::string s;
    for (; r; r = r->GetNext())
        s += std::string(r->GetOldDir()) + ">" + r->GetNewDir() + ";";
    return s;
}

} // namespace

TEST(GetChange, FoldersCarryTheDifference)
{
    // The shared tail is dropped by whole components: /a/bc/x.jpg and /a/b/c/x.jpg lose only
    // x.jpg, although the letter c also agrees. In the photos case a component is kept on both
    // sides, since dropping it would leave the new folder empty. Paths whose last components
    // differ stay whole.
    const struct {
        const char *oldPath, *newPath, *oldDir, *newDir;
    } cases[] = {
        {"/Volumes/Disk1/pics/a.jpg", "/Volumes/Disk2/pics/a.jpg", "/Volumes/Disk1",
         "/Volumes/Disk2"},
        {"/Users/me/Pictures/2009/a.jpg", "/Users/me/Photos/2009/a.jpg", "/Users/me/Pictures",
         "/Users/me/Photos"},
        {"/a/bc/x.jpg", "/a/b/c/x.jpg", "/a/bc", "/a/b/c"},
        {"/x/photos/img.jpg", "/photos/img.jpg", "/x/photos", "/photos"},
        {"/a/img1.jpg", "/a/img2.jpg", "/a/img1.jpg", "/a/img2.jpg"},
    };
    for (const auto& c : cases) {
        char od[PFM_PATHLEN], nd[PFM_PATHLEN];
        ASSERT_TRUE(PFileMigration::GetChange(od, nd, c.oldPath, c.newPath)) << c.oldPath;
        EXPECT_STREQ(od, c.oldDir);
        EXPECT_STREQ(nd, c.newDir);
        // Its own result derives the same folders again.
        char od2[PFM_PATHLEN], nd2[PFM_PATHLEN];
        // A rule read back from the preferences is derived from its own two folders, so a second
        // pass must not shorten them further.
        ASSERT_TRUE(PFileMigration::GetChange(od2, nd2, od, nd));
        EXPECT_STREQ(od2, od);
        EXPECT_STREQ(nd2, nd);
    }
}

TEST(GetChange, RefusesPathsWithoutUsableDifference)
{
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    EXPECT_FALSE(PFileMigration::GetChange(od, nd, "/a/b.jpg", "/a/b.jpg"));
    EXPECT_FALSE(PFileMigration::GetChange(od, nd, nullptr, "/a/b.jpg"));
    EXPECT_FALSE(PFileMigration::GetChange(nullptr, nd, "/a", "/b"));
    EXPECT_FALSE(PFileMigration::GetChange(od, nd, "", "/b"));
    // With its slash this path has 1024 characters and is refused on either side; one character
    // less is accepted.
    const std::string longPath = "/" + std::string(1023, 'x');
    EXPECT_FALSE(PFileMigration::GetChange(od, nd, longPath.c_str(), "/y/x"));
    EXPECT_FALSE(PFileMigration::GetChange(od, nd, "/y/x", longPath.c_str()));
    const std::string fits = "/" + std::string(1022, 'x');
    EXPECT_TRUE(PFileMigration::GetChange(od, nd, fits.c_str(), "/y/x"));
}

TEST_F(RuleList, MatchStopsAtComponentBoundaries)
{
    // The constructor takes the full paths of one moved file and keeps only the folders that
    // differ.
    PFileMigration rule("/Volumes/Disk1/a.jpg", "/Volumes/Disk2/a.jpg");
    EXPECT_TRUE(cap.Has("Added migration path: '/Volumes/Disk1' -> '/Volumes/Disk2'"));
    EXPECT_EQ(rule.Match("/Volumes/Disk1"), &rule);
    EXPECT_EQ(rule.Match("/Volumes/Disk1/pics"), &rule);
    // The character after the matched folder must be a slash or the end, so Disk10 is not taken
    // for Disk1; the comparison also respects case.
    EXPECT_EQ(rule.Match("/Volumes/Disk10/pics"), nullptr);
    EXPECT_EQ(rule.Match("/volumes/disk1/pics"), nullptr);
    EXPECT_EQ(rule.Match(nullptr), nullptr);
    // The form with two paths asks whether that move is the same change as the rule's: a move to
    // Disk2 is, one to Disk3 is not.
    EXPECT_EQ(rule.Match("/Volumes/Disk1/b.jpg", "/Volumes/Disk2/b.jpg"), &rule);
    EXPECT_EQ(rule.Match("/Volumes/Disk1/b.jpg", "/Volumes/Disk3/b.jpg"), nullptr);
    EXPECT_EQ(rule.Match("/same", "/same"), nullptr);
}

TEST_F(RuleList, MigrateRewritesWithinTheBuffer)
{
    // Both paths end in x/a.jpg, so the rule is /old to /new/longer.
    PFileMigration rule("/old/x/a.jpg", "/new/longer/x/a.jpg");
    char out[PFM_PATHLEN];
    ASSERT_TRUE(rule.Migrate(out, sizeof out, "/old/x/b.jpg"));
    EXPECT_STREQ(out, "/new/longer/x/b.jpg");
    ASSERT_TRUE(rule.Migrate(out, sizeof out, "/old"));
    EXPECT_STREQ(out, "/new/longer");
    EXPECT_FALSE(rule.Migrate(out, sizeof out, "/older/b.jpg"));
    // "/new/longer" has 11 characters and needs 12 bytes with the closing null; a result that does
    // not fit is refused, not cut.
    EXPECT_FALSE(rule.Migrate(out, 11, "/old"));
    EXPECT_TRUE(rule.Migrate(out, 12, "/old"));
    std::strcpy(out, "/old/b.jpg");
    // Source and destination may not be the same buffer.
    EXPECT_FALSE(rule.Migrate(out, sizeof out, out));
    EXPECT_FALSE(rule.Migrate(nullptr, 10, "/old/b"));
    EXPECT_FALSE(rule.Migrate(out, 0, "/old/b"));
}

TEST_F(RuleList, AddMigrationKeepsOneRulePerChange)
{
    PFMigrations = new PFileMigration("/a1/x.jpg", "/b1/x.jpg");
    PFileMigration* second = PFMigrations->AddMigration("/c/y.jpg", "/d/y.jpg");
    ASSERT_NE(second, nullptr);
    // This move comes down to /a1 and /b1 again, so the existing rule is returned and the list
    // does not grow.
    EXPECT_EQ(PFMigrations->AddMigration("/a1/z/q.jpg", "/b1/z/q.jpg"), PFMigrations);
    EXPECT_EQ(rules(PFMigrations), "/a1>/b1;/c>/d;");

    EXPECT_EQ(PFMigrations->Promote(PFMigrations), PFMigrations);
    // Promote returns the new head, which has to be stored, or the global would go on pointing at
    // a rule that is no longer first.
    PFMigrations = PFMigrations->Promote(second);
    EXPECT_EQ(rules(PFMigrations), "/c>/d;/a1>/b1;");
    PFileMigration stranger("/e/q", "/f/q");
    // A rule outside the list gives null and leaves the order alone; storing that result would
    // lose the list.
    EXPECT_EQ(PFMigrations->Promote(&stranger), nullptr);
    EXPECT_EQ(rules(PFMigrations), "/c>/d;/a1>/b1;");
}

TEST_F(RuleList, PreferencesTextKeepsOrder)
{
    PFMigrations = new PFileMigration("/Volumes/Disk1/a", "/Volumes/Disk2/a");
    // The quotes, backslash and tab must be escaped in the text to come back unchanged.
    PFMigrations->AddMigration("/My \"Pics\"\\2009/a", "/Tab\there/a");
    PFileMigration* used = PFMigrations->AddMigration("/x/y/a", "/z/a");
    PFMigrations = PFMigrations->Promote(used); // the most recently used first
    std::ostringstream out;
    EXPECT_EQ(writeMigrations(&PFMigrations, &out, 1), 3);
    EXPECT_EQ(out.str().substr(0, 15), "\t{\"/x/y\",\"/z\"}\n");
    const std::string before = rules(PFMigrations);
    // The writer leaves out the closing brace, so it is added here. The reader stops right after
    // it, and the rest of that line is left for the caller.
    std::istringstream in(out.str() + "}\t// MigrationPaths\n");
    EXPECT_EQ(readMigrations(&PFMigrations, &in), 3);
    EXPECT_EQ(rules(PFMigrations), before);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "\t// MigrationPaths");
}

TEST_F(RuleList, WriterStopsAtTheLimit)
{
    PFMigrations = new PFileMigration("/o0/a", "/n0/a");
    // With the rule made above, this gives 70 rules, more than the writer puts out.
    for (int i = 1; i < 70; i++) {
        const std::string n = std::to_string(i);
        PFMigrations->AddMigration(("/o" + n + "/a").c_str(), ("/n" + n + "/a").c_str());
    }
    std::ostringstream out;
    EXPECT_EQ(writeMigrations(&PFMigrations, &out, 1), gMaxMigrations);
    std::istringstream in(out.str() + "}\n");
    EXPECT_EQ(readMigrations(&PFMigrations, &in), 64);
    // The first rules are kept and those at the tail are left out, which suits a list with the
    // most recently used first.
    EXPECT_STREQ(PFMigrations->GetOldDir(), "/o0");
}

TEST_F(RuleList, ReaderRefusesBadBodies)
{
    const struct {
        const char* body;
        int result;
        const char* message;
    } cases[] = {
        {"\t{\"/a\"}\n}\n", -1, "Bad migration path in preferences file"},
        {"\t\"/a\"\n}\n", -1, "Bad migration path in preferences file"},
        {"\t{\"/a\",\"/b\",\"/c\"}\n}\n", -1, "Bad migration path in preferences file"},
        {"\t{1,2}\n}\n", -1, "Bad migration path in preferences file"},
        {"\t{\"/a\",\"/b\"}\n", -1, "Missing '}' in preferences file"},
        {"\t{\"/same\",\"/same\"}\n\t{\"/a\",\"/b\"}\n}\n", 1,
         "Unusable migration path skipped in preferences file"},
        {"}\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        cap.Clear();
        // An old rule is in place before each reading, so the null list after the empty body shows
        // that reading replaces the list and does not add to it.
        PFMigrations = new PFileMigration("/old/a", "/new/a");
        std::istringstream in(c.body);
        EXPECT_EQ(readMigrations(&PFMigrations, &in), c.result) << c.body;
        if (c.message) {
            EXPECT_TRUE(cap.Has(c.message)) << c.body;
        }
        // Bad text in the preferences has to end in an ordinary message, never in an assertion.
        for (const bvtest::Message& m : cap.All())
            EXPECT_NE(m.cls, DMCassert) << m.text;
        if (c.result == 0) {
            EXPECT_EQ(PFMigrations, nullptr);
        }
        // The list has to go before the next round assigns a new one to the same pointer.
        reset();
    }
}

TEST_F(RuleList, ReaderKeepsOneRulePerChange)
{
    // The second pair derives the same folders as the first.
    std::istringstream in("\t{\"/a1/x\",\"/b1/x\"}\n\t{\"/c\",\"/d\"}\n\t{\"/a1/y/z\",\"/b1/y/z\"}\n}\n");
    // The count is of usable pairs read, so a repeated change is included: three pairs, but two
    // rules.
    EXPECT_EQ(readMigrations(&PFMigrations, &in), 3);
    EXPECT_EQ(rules(PFMigrations), "/a1>/b1;/c>/d;");
}
