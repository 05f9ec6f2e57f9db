// A process saving the preferences over and over is killed at random
// moments. After each kill the next start-up reads the file without a bad
// line, and the file is, byte for byte, the last save completed or the
// one under way: the old file or the new one, whole; the start-up
// removes the temporary file a killed save leaves beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

#include "dbhlink.h"
#include "logmessage.h"
#include "preference.h"
#include "support/killed.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/coretest.h"

namespace {

enum { ROUNDS = 50, STEPS_PER_ROUND = 1000000 };

class PrefsKilled : public bvtest::CoreTest {
protected:
    void SetUp() override
    {
        bvtest::CoreTest::SetUp();
        const char* old = std::getenv("HOME");
        savedHome = old ? old : "";
        setenv("HOME", home.path().c_str(), 1);
        FreePreferences();
        router = new BvMessager;
    }
    void TearDown() override
    {
        delete router;
        FreePreferences();
        setenv("HOME", savedHome.c_str(), 1);
        bvtest::CoreTest::TearDown();
    }
    std::string Folder() const { return home.path() + "/.brevantoria/Preferences"; }
    // Step i's setting: long enough that a save takes a few writes' time.
    static std::string Value(int i) { return "/photos/" + std::to_string(i) + std::string(900, 'x'); }
    static void SetDirectory(const std::string& dir)
    {
        gPrefLink->FindVar("RecentDirectory")->SetNValues(0);
        gPrefLink->SetVal(gRecentDirectory, dir.c_str());
    }
    // The file text of step i (0: the file as the first start-up wrote it).
    std::string TextOf(int i)
    {
        SetDirectory(i ? Value(i) : firstDirectory);
        return PreferenceText();
    }
    // Child: saves step after step, each reported once saved.
    [[noreturn]] static void SaveUntilKilled(int first, int report)
    {
        for (int i = first; i < first + STEPS_PER_ROUND; i++) {
            SetDirectory(Value(i));
            if (!SavePreferences())
                _exit(3);
            bvtest::ReportStep(report, i);
        }
        _exit(0);
    }
    // Files in the preferences folder besides the file itself.
    int Strays() const
    {
        int n = 0;
        DIR* d = opendir(Folder().c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            const std::string name = e->d_name;
            n += name != "." && name != ".." && name != "Brevantoria";
        }
        if (d)
            closedir(d);
        return n;
    }

    bvtest::TempDir home;
    std::string savedHome, firstDirectory;
    BvMessager* router = nullptr;
    bvtest::MessageCapture messages;
};

TEST_F(PrefsKilled, TheFileIsTheOldOrTheNewOneWhole)
{
    InitPreferences();
    firstDirectory = gRecentDirectory;
    ASSERT_TRUE(SavePreferences());
    const std::string path = gPrefFile;
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int current = 0, newer = 0, saves = 0, strays = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        const int first = (round + 1) * STEPS_PER_ROUND;
        const long delay = std::uniform_int_distribution<long>(0, 150000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilled([&](int fd) { SaveUntilKilled(first, fd); }, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        const int last = child.done.empty() ? current : child.done.back();
        saves += (int)child.done.size();

        const std::string bytes = bvtest::ReadFile(path);
        const int next = child.done.empty() ? first : last + 1;
        if (bytes == TextOf(last)) {
            current = last;
        } else {
            ASSERT_EQ(bytes, TextOf(next)) << "neither the old nor the new file";
            current = next;
            newer++;
        }
        // The next start-up reads it whole and clears up.
        strays += Strays();
        FreePreferences();
        messages.Clear();
        InitPreferences();
        EXPECT_EQ(Strays(), 0);
        EXPECT_EQ(std::string(gRecentDirectory), current ? Value(current) : firstDirectory);
        EXPECT_TRUE(messages.Has(DMCinfo, "Read preferences from '" + path + "'"))
            << messages.Dump();
        for (const bvtest::Message& m : messages.All())
            EXPECT_NE(m.cls, DMCdata) << m.text;
    }
    std::printf("[ killed ] %d rounds, %d saves completed; %d rounds ended with the save under "
                "way in place; %d temporary files left by kills, removed at start-up\n",
                ROUNDS, saves, newer, strays);
}

// Only the temporary files of saves go; a user's own file beside them stays.
TEST_F(PrefsKilled, StartUpRemovesOnlyUnfinishedSaves)
{
    InitPreferences();
    ASSERT_TRUE(SavePreferences());
    const std::string path = gPrefFile;
    ASSERT_TRUE(bvtest::WriteFile(path + ".new-a1B2c3", "half a save"));
    ASSERT_TRUE(bvtest::WriteFile(path + ".backup", "mine"));
    ASSERT_TRUE(bvtest::WriteFile(path + ".new-toolong", "mine too"));
    FreePreferences();
    InitPreferences();
    EXPECT_NE(access((path + ".new-a1B2c3").c_str(), F_OK), 0);
    EXPECT_EQ(bvtest::ReadFile(path + ".backup"), "mine");
    EXPECT_EQ(bvtest::ReadFile(path + ".new-toolong"), "mine too");
}

} // namespace
