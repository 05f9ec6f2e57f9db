// Pointing at a record's missing file: the folder the chooser starts in,
// its title, the path handed back and the buffer it must fit.

#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bv_events.h"
#include "chooseimage.h"
#include "expectchooser.h"
#include "quorvex.h"
#include "support/dialogdoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Checks how a replacement for a missing image file is asked for and how the chosen path comes
// back. The helpers for the start folder, the title and the buffer copy are tested directly first,
// without a window. The fixture then runs chooseImage as a whole, either against scripted window
// doubles or against a real modal chooser answered by a hook. Results are read from the caller's
// buffer, the return value, gConfirmResponse and what the chooser was seen to show.
DBRecord Record(const char* file, const char* location)
{
    DBRecord rec(&PDBFInfo);
    // A null argument leaves its field unset, which differs from storing an empty string.
    if (file)
        rec.SetField(PDBFfile, file);
    if (location)
        rec.SetField(PDBFlocation, location);
    return rec;
}

TEST(ChooseImageStart, NearestExistingFolderAbove)
{
    bvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Only the folder "a" is created; the "gone" paths must stay missing for the climb to be
    // tested.
    ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
    const struct {
        std::string location, start;
    } cases[] = {
        {dir.File("a"), dir.File("a")},
        {dir.File("a/gone/also/"), dir.File("a")},
        {dir.File("gone"), dir.path()},
        {"/", "/"},
        {"", ""},
        {"relative-and-gone/x", ""},
    };
    // For "a/gone/also/" the search passes two missing levels and stops at "a", returned without a
    // trailing slash. A relative path with nothing existing gives an empty string, not the current
    // folder.
    for (const auto& c : cases)
        EXPECT_EQ(NearestExistingFolder(c.location), c.start) << c.location;
}

TEST(ChooseImageStart, TitleByWhatTheRecordKnows)
{
    const std::string longFolder(190, 'f');
    EXPECT_EQ(ChooseImageTitle("a.jpg", "/photos"), "Locate image 'a.jpg' last seen in '/photos'");
    // 9 + 190 bytes is the longest pair named in full.
    EXPECT_EQ(ChooseImageTitle("abcde.jpg", longFolder.c_str()),
              "Locate image 'abcde.jpg' last seen in '" + longFolder + "'");
    // One more byte in the name makes 10 + 190 = 200, and the title drops the folder instead of
    // cutting it short.
    EXPECT_EQ(ChooseImageTitle("abcdef.jpg", longFolder.c_str()), "Locate image 'abcdef.jpg'");
    EXPECT_EQ(ChooseImageTitle("a.jpg", nullptr), "Locate image 'a.jpg'");
    // Without a file name the folder is not mentioned, even though it is known.
    EXPECT_EQ(ChooseImageTitle(nullptr, "/photos"), "Choose image to open");
}

TEST(ChooseImageBuffer, APathThatDoesNotFitIsRefusedUntouched)
{
    bvtest::MessageCapture messages;
    char buffer[8] = "keep";
    // The joined literal is 8 characters and needs 9 bytes with its terminator, one more than the
    // buffer has. The 7-character path below fits exactly.
    EXPECT_FALSE(CopyPathToBuffer(buffer, sizeof buffer, "/a/b/cd"  "e"));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(messages.Count(DMCwarning), 1);
    EXPECT_TRUE(CopyPathToBuffer(buffer, sizeof buffer, "/a/b/cd"));
    EXPECT_STREQ(buffer, "/a/b/cd");
    EXPECT_FALSE(CopyPathToBuffer(buffer, 0, "/"));
    EXPECT_FALSE(CopyPathToBuffer(nullptr, 8, "/"));
}

// The chooser as the program shows it.
class ChooseImageTest : public bvtest::WxTest {
protected:
    // The base fixture is set up before the doubles and taken down after them. Resetting
    // gConfirmResponse means a value read later was set by the test's own call.
    void SetUp() override
    {
        WxTest::SetUp();
        dialogs.reset(new bvtest::DialogDoubles);
        gConfirmResponse = 0;
    }
    void TearDown() override
    {
        dialogs.reset();
        WxTest::TearDown();
    }
    std::unique_ptr<bvtest::DialogDoubles> dialogs;
    // Filled through its address by PickInChooser while the dialog is up, and read after it has
    // closed.
    ChooserSeen seen;
};

// Through the asking interface: the question over the main frame, its
// answer obeyed.
TEST_F(ChooseImageTest, TheQuestionIsAskedAndItsAnswerObeyed)
{
    bvtest::TempDir dir;
    const DBRecord rec = Record("lost.jpg", dir.File("moved").c_str());
    const std::string file = dir.File("found.jpg");
    ASSERT_TRUE(bvtest::WriteFile(file, "x"));
    for (int answer : {QB_ANSWER_CANCEL, QB_ANSWER_OK}) {
        // Fresh doubles on each pass keep the call count at one and stop an answer from carrying
        // over.
        bvtest::GuiDoubles doubles;
        doubles.windows.answers = {answer};
        doubles.windows.texts = {file};
        char buffer[1024] = "keep";
        EXPECT_EQ(chooseImage(buffer, sizeof buffer, &rec), answer == QB_ANSWER_OK);
        EXPECT_EQ(std::string(buffer), answer == QB_ANSWER_OK ? file : "keep");
        EXPECT_EQ(gConfirmResponse, answer);
        ASSERT_EQ(doubles.windows.calls.size(), 1u);
        // The folder "moved" was never created, so the chooser starts one level up while the title
        // still names the recorded place.
        EXPECT_EQ(doubles.windows.Last(), "AskOpenPath(Locate image 'lost.jpg' last seen in '" +
                                              dir.File("moved") + "'," + dir.path() + ",lost.jpg)");
        const PathQuestion& asked = doubles.windows.paths.back();
        EXPECT_EQ(asked.wildcard, "*");
        EXPECT_FALSE(asked.mustExist);
        EXPECT_EQ(asked.over, ASK_OVER_MAIN_FRAME);
    }
}

TEST_F(ChooseImageTest, StartsInTheNearestFolderAndHandsBackThePath)
{
    bvtest::TempDir dir;
    const std::string file = dir.File("found.jpg");
    ASSERT_TRUE(bvtest::WriteFile(file, "x"));
    const DBRecord rec = Record("lost.jpg", dir.File("moved/away").c_str());
    char buffer[1024] = "";
    bool chosen = false;
    // The call blocks in a modal dialog, which the hook answers with the given file.
    wxTEST_DIALOG(chosen = chooseImage(buffer, sizeof buffer, &rec), PickInChooser(&seen, file));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(std::string(buffer), file);
    EXPECT_EQ(gConfirmResponse, 5100);
    // Both "away" and "moved" are missing, so the start folder is two levels above the recorded
    // location.
    EXPECT_EQ(seen.folder, dir.path());
    EXPECT_EQ(seen.name, "lost.jpg");
    EXPECT_EQ(seen.wildcard, "*");
    EXPECT_EQ(seen.title, "Locate image 'lost.jpg' last seen in '" + dir.File("moved/away") + "'");
    // Tests the one bit, since the style may carry other flags too.
    EXPECT_TRUE(seen.style & wxFD_OPEN);
}

TEST_F(ChooseImageTest, CancelIsATraceAndNoPath)
{
    bvtest::MessageCapture messages;
    char buffer[16] = "keep";
    // Starts as true so that a false afterwards proves the call returned it.
    bool chosen = true;
    wxTEST_DIALOG(chosen = chooseImage(buffer, sizeof buffer, nullptr),
                  PickInChooser(&seen, "/tmp/x", -1, wxID_CANCEL));
    EXPECT_FALSE(chosen);
    EXPECT_STREQ(buffer, "keep");
    // The same number as wxID_CANCEL, which the hook answered with.
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_EQ(seen.title, "Choose image to open");
    EXPECT_TRUE(messages.Has(DMCtrace, "Choose image cancelled"));
}

TEST_F(ChooseImageTest, APathLongerThanTheBufferIsRefused)
{
    bvtest::TempDir dir;
    const std::string file = dir.File("a-rather-long-file-name.jpg");
    ASSERT_TRUE(bvtest::WriteFile(file, "x"));
    bvtest::MessageCapture messages;
    // The file name alone is 27 bytes, so no temporary folder is short enough for the path to fit
    // in 12.
    char buffer[12] = "keep";
    bool chosen = true;
    wxTEST_DIALOG(chosen = chooseImage(buffer, sizeof buffer, nullptr), PickInChooser(&seen, file));
    EXPECT_FALSE(chosen);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(messages.Count(DMCwarning), 1);
}

TEST_F(ChooseImageTest, NoBufferShowsNothing)
{
    bvtest::ModalCounter modals;
    char buffer[4];
    EXPECT_FALSE(chooseImage(nullptr, 10, nullptr));
    // The buffer is left uninitialised because a size of zero forbids touching it.
    EXPECT_FALSE(chooseImage(buffer, 0, nullptr));
    EXPECT_EQ(modals.Count(), 0);
}

} // namespace
