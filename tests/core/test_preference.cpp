/*
 * Tests the preferences at two levels. PrefText tests pass strings to ReadPreferenceText and look
 * at PreferenceText, with no preferences file involved, while PrefFile tests point HOME at a
 * temporary folder and run InitPreferences and SavePreferences on real files. Both levels work on
 * the same process-wide settings, such as gPrefLink, PFMigrations and gCamResponse, so the
 * fixtures call FreePreferences before and after each test. The usual round trip is to set values,
 * take the text, free everything, read the text back and compare a second text with the first.
 * Captured messages show what the reader skipped or refused.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/filename.h>

#include "cache.h"
#include "dbase.h"
#include "dbhlink.h"
#include "bv_events.h"
#include "logmessage.h"
#include "main.h"
#include "pdispimg.h"
#include "phdrimg.h"
#include "picache.h"
#include "preference.h"
#include "support/asuser.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/coretest.h"

namespace {

using bvtest::MessageCapture;
using bvtest::ReadFile;
using bvtest::TempDir;
using bvtest::WriteFile;

const char HEAD[] = "BrevantoriaPreferences = {\n";
const char TAIL[] = "}\t// BrevantoriaPreferences\n";

// Gives 0 when the text is accepted and, in the tests below, 1 for a bad line among the settings.
// A bad entry inside a MigrationPaths or CameraResponses block leaves the result at 0, so such
// tests look at the messages instead. The name "prefs" is what the skip messages quote.
int Read(const std::string& text)
{
    return ReadPreferenceText(text.data(), text.size(), "prefs");
}

// A match needs a line end before it, so the very first line of the text is not counted.
int CountLines(const std::string& text, const std::string& start)
{
    int n = 0;
    size_t at = 0;
    while ((at = text.find("\n" + start, at)) != std::string::npos) {
        ++n;
        // Moves past the line end just matched; without it the same match would be found again
        // without end.
        ++at;
    }
    return n;
}

// The settings storage starts from its initial values in every test.
class PrefText : public testing::Test {
protected:
    // The settings are globals, so they are freed here and again in TearDown; values left by one
    // test would otherwise pass for values read by the next.
    void SetUp() override { FreePreferences(); }
    void TearDown() override { FreePreferences(); }
    MessageCapture messages;
};

// Adds a camera response that is the generic one under another model name. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void AddResponse(const char* model)
{
    DBRecord generic;
    ASSERT_TRUE(PHDgenericResponse(&generic));
    // The field layout is set up only when it is not in place yet, so a second call just adds its
    // record to the table.
    if (gCamResponse.GetFieldInfo() != &CDBFInfo)
        gCamResponse.Init(&CDBFInfo);
    DBRecord& r = gCamResponse.NewRecord();
    // The assignment fills the new record through the reference, so the model must be set after it
    // or the copy would replace it.
    r = generic;
    r.SetField(CDBFmodel, model);
}

TEST_F(PrefText, SaveReadSaveGivesTheSameBytesWithBothBlocks)
{
    // No text has been read yet in this test, so the links that SetVal works on have to be built
    // by hand.
    BuildPreferenceLinks();
    gPrefLink->SetVal(gRecentCatalogs, "/photos/Trips.qvc");
    // RecentCatalog holds several values: a second SetVal on it adds a value and does not replace
    // the first.
    gPrefLink->SetVal(gRecentCatalogs, "/photos/with space/Family.qvc");
    gPrefLink->SetVal(gRecentDirectory, "/photos/2009 \"summer\"");
    gPrefLink->SetVal(&gStartupOption, 0);
    PFMigrations = new PFileMigration("/Volumes/Photos/a/x.jpg", "/home/u/Photos/a/x.jpg");
    // A tab and a backslash inside the paths make the writer escape them and the reader undo it;
    // the final comparison would show a character lost either way.
    PFMigrations->AddMigration("/mnt/old\tdisk/b.tif", "/mnt/new\\disk/b.tif");
    AddResponse("D70");
    AddResponse("EOS 5D");
    const std::string first = PreferenceText();

    // Everything is dropped between the two texts, so whatever the second one holds can only have
    // come from reading the first.
    FreePreferences();
    EXPECT_EQ(Read(first), 0) << messages.Dump();
    EXPECT_EQ(messages.Count(DMCdata), 0) << messages.Dump();
    EXPECT_STREQ(gRecentDirectory, "/photos/2009 \"summer\"");
    EXPECT_EQ(gStartupOption, 0);
    EXPECT_EQ(gCamResponse.GetSize(), 2);
    ASSERT_NE(PFMigrations, nullptr);
    EXPECT_NE(PFMigrations->GetNext(), nullptr);
    const std::string second = PreferenceText();
    EXPECT_EQ(second, first);

    // Each search text starts with a line end, so it finds the name only at the start of a line
    // and not inside some value.
    const size_t migrations = first.find("\nMigrationPaths = {\n\t{\"");
    const size_t responses = first.find("\nCameraResponses = {\n");
    const size_t thumbs = first.find("\nThumbnailCacheDirectory");
    const size_t recent = first.find("\nRecentDirectory = ");
    EXPECT_TRUE(migrations != std::string::npos && responses != std::string::npos) << first;
    EXPECT_LT(migrations, responses);
    EXPECT_LT(responses, recent);
    // A value holding double quotes and no single quote is written between single quotes. The text
    // also fixes that RecentDirectory follows directly after the response block.
    EXPECT_NE(first.find("} // CameraResponses\nRecentDirectory = '/photos/2009 \"summer\"'\n"),
              std::string::npos) << first;
    EXPECT_NE(first.find("} // MigrationPaths\nCameraResponses"), std::string::npos) << first;
    EXPECT_EQ(thumbs, std::string::npos); // never set, never written
    EXPECT_EQ(first.compare(0, sizeof HEAD - 1, HEAD), 0);
    EXPECT_EQ(first.substr(first.size() - (sizeof TAIL - 1)), TAIL);
}

TEST_F(PrefText, AtMostMaxMigrationsWrittenAndRead)
{
    // The numbers 64 and 70 below are chosen around this limit, so a changed limit stops the test
    // here.
    ASSERT_EQ(gMaxMigrations, 64);
    std::string text = HEAD + std::string("MigrationPaths = {\n");
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        text += "\t{\"/old" + n + "/a\",\"/new" + n + "/a\"}\n";
    }
    // RecentDirectory stands after the block to prove that the reader passes over the six surplus
    // rules and still finds the closing brace.
    text += "} // MigrationPaths\nRecentDirectory = /kept\n" + std::string(TAIL);
    EXPECT_EQ(Read(text), 0);
    EXPECT_STREQ(gRecentDirectory, "/kept");
    int rules = 0;
    for (const PFileMigration* r = PFMigrations; r; r = r->GetNext())
        ++rules;
    EXPECT_EQ(rules, 64);
    // The six rules over the limit (70 - 64) give one message together, not one each.
    EXPECT_EQ(messages.Count(DMCdata), 1) << messages.Dump();

    // 70 rules in memory: the file keeps the first 64 of the list.
    for (int i = 64; i < 70; ++i) {
        const std::string n = std::to_string(i);
        // AddMigration does not enforce the limit, so this brings the list from 64 to 70 rules and
        // leaves the cut to the writer. Adding through the first rule puts new ones behind the
        // old, which is why /old0 is saved and /old64 is not.
        PFMigrations->AddMigration(("/old" + n + "/a").c_str(), ("/new" + n + "/a").c_str());
    }
    const std::string saved = PreferenceText();
    EXPECT_EQ(CountLines(saved, "\t{"), 64);
    // The ending both paths share is not kept in a rule: /old0/a to /new0/a is saved as /old0 to
    // /new0.
    EXPECT_NE(saved.find("\t{\"/old0\",\"/new0\"}\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("/old64"), std::string::npos);
}

// Each bad line is reported with its number and costs only itself.
TEST_F(PrefText, BadLineCostsOnlyItself)
{
    // Each line fails at a different point of the reader: the name, the equals sign, the value,
    // its quote or the opening brace. The value 99999999999 is all digits but does not fit a
    // 32-bit integer, and it gets the same report as text that is no number.
    const struct {
        const char* line;
        const char* message; // the reader's own report
    } cases[] = {
        {"StartupOption = x", "Expected integer value for StartupOption"},
        {"MemoryCacheMegs = 12 junk", "Expected integer value for MemoryCacheMegs"},
        {"MemoryCacheMegs = 99999999999", "Expected integer value for MemoryCacheMegs"},
        {"= 5", "Missing variable name in settings"},
        {"9abc = 1", "Unexpected character ('9') in settings"},
        {"ShadowCatalog \"x\"", "Missing '=' in assignment for ShadowCatalog"},
        {"ErrorLog =", "Could not read value for ErrorLog"},
        {"ShadowCatalog = \"unclosed", "Missing quote for ShadowCatalog setting"},
        {"MigrationPaths = [", "Expected '{' for MigrationPaths in settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FreePreferences();
        // Without this, a message from the case before could satisfy the checks of this one.
        messages.Clear();
        const std::string text = HEAD + std::string("StartupOption = 0\n") + c.line +
                                 "\nMemoryCacheMegs = 64\nRecentDirectory = /after\n" + TAIL;
        EXPECT_EQ(Read(text), 1);
        EXPECT_TRUE(messages.Has(c.message)) << messages.Dump();
        EXPECT_TRUE(messages.Has(DMCdata, "Skipped line 3 of preferences file 'prefs'"))
            << messages.Dump();
        EXPECT_STREQ(gRecentDirectory, "/after");
        EXPECT_EQ(Preferences::memoryCacheMegs, 64);
        EXPECT_EQ(gStartupOption, 0);
    }
}

TEST_F(PrefText, BadValueLeavesTheSettingAsItWas)
{
    EXPECT_EQ(Read(HEAD + std::string("MemoryCacheMegs = 12 junk\n") + TAIL), 1);
    // 128 is the default. The leading 12 must not be used just because it could be parsed before
    // the junk.
    EXPECT_EQ(Preferences::memoryCacheMegs, 128);
    // With no value stored the setting still counts as unset, so the failed line does not turn the
    // default into a value to be saved.
    EXPECT_EQ(gPrefLink->FindVar("MemoryCacheMegs")->NValues(), 0);
}

TEST_F(PrefText, BadMigrationLineIsSkippedAndTheRestRead)
{
    const std::string text = HEAD + std::string("MigrationPaths = {\n") +
                             "\t{\"/a/x\",\"/b/x\"}\n"
                             "\t{\"only one\"}\n"
                             "\t{\"/a/y\",\"/b/y\",\"/c/y\"}\n"
                             "\t{\"/same\",\"/same\"}\n"
                             "\t{\"/c/z\",\"/d/z\"}\n"
                             "} // MigrationPaths\n"
                             "RecentDirectory = /after\n" + TAIL;
    EXPECT_EQ(Read(text), 0);
    EXPECT_TRUE(messages.Has(DMCdata, "Skipped line 4 of preferences file 'prefs'"))
        << messages.Dump();
    EXPECT_TRUE(messages.Has(DMCdata, "Skipped line 5 of preferences file 'prefs'"));
    EXPECT_EQ(messages.Count(DMCassert), 0);
    EXPECT_STREQ(gRecentDirectory, "/after");
    int rules = 0;
    for (const PFileMigration* r = PFMigrations; r; r = r->GetNext())
        ++rules;
    // Of five entries two have the wrong number of paths and one maps a path to itself. That
    // leaves /a/x to /b/x and /c/z to /d/z.
    EXPECT_EQ(rules, 2);
}

TEST_F(PrefText, BadResponseLineIsSkipped)
{
    AddResponse("D70");
    std::string good = PreferenceText();
    FreePreferences();
    const size_t body = good.find("CameraResponses = {\n");
    ASSERT_NE(body, std::string::npos);
    // The opening "CameraResponses = {" and its line end take 20 characters, so this finds the end
    // of the first line inside the block. The bad line goes in right after it, ahead of the real
    // record, which must still be read.
    const size_t names = good.find('\n', body + 20);
    good.insert(names + 1, "\"unclosed|x\n");
    messages.Clear();
    EXPECT_EQ(Read(good), 0);
    EXPECT_EQ(gCamResponse.GetSize(), 1) << messages.Dump();
    EXPECT_GE(messages.Count(DMCdata), 1);
}

TEST_F(PrefText, UnknownSettingsAndCommentsAreSkipped)
{
    // OldBlock has a block inside it, so the reader must match braces: stopping at the first
    // closing one would leave the outer brace to end the settings early. StartupOption comes last
    // to show that reading resumes, since its default is 1.
    const std::string text = HEAD + std::string("# a comment\n// another\n\n") +
                             "OldSetting = 5\n"
                             "OldBlock = {\n\tInner = {\n\t\tx = 1\n\t}\n}\n"
                             "StartupOption = 0\n" + TAIL;
    // Unknown names are only warned about and do not make the read fail.
    EXPECT_EQ(Read(text), 0);
    EXPECT_EQ(gStartupOption, 0);
    EXPECT_TRUE(messages.Has(DMCwarning, "Unrecognized variable: OldSetting"));
    EXPECT_TRUE(messages.Has(DMCwarning, "Unrecognized variable: OldBlock"));
}

// Paths holding both kinds of quote, in a catalog's name and in the home
// folder under every path the program keeps, are saved and read back whole.
TEST_F(PrefText, PathsWithBothKindsOfQuoteReadBackWhole)
{
    const std::string home = "/home/Ho me 'q\"uo'";
    const std::string catalog = "/photos/Dad's \"best\" shots.qvc";
    BuildPreferenceLinks();
    gPrefLink->SetVal(gRecentCatalogs, catalog.c_str());
    gPrefLink->SetVal(gRecentCatalogs, (home + "/Photos.qvc").c_str());
    gPrefLink->SetVal(gShadowCatalog, (home + "/.brevantoria/shadow.qvc").c_str());
    gPrefLink->SetVal(gErrLogFile, (home + "/.brevantoria/log.txt").c_str());
    gPrefLink->SetVal(Preferences::thumbCacheDir, (home + "/.cache/thumbs").c_str());
    // A line end between both kinds of quote: written as it is, it would split the setting over
    // two lines.
    gPrefLink->SetVal(gRecentDirectory, "\"'\n'\"");
    const std::string first = PreferenceText();
    FreePreferences();
    EXPECT_EQ(Read(first), 0) << messages.Dump();
    EXPECT_EQ(messages.Count(DMCdata), 0) << messages.Dump();
    const DBHeaderLink* recent = gPrefLink->FindVar("RecentCatalog");
    ASSERT_EQ(recent->NValues(), 2) << first;
    EXPECT_EQ(recent->GetSVal(0), catalog);
    EXPECT_EQ(recent->GetSVal(1), home + "/Photos.qvc");
    EXPECT_EQ(gShadowCatalog, home + "/.brevantoria/shadow.qvc");
    EXPECT_EQ(gErrLogFile, home + "/.brevantoria/log.txt");
    EXPECT_EQ(Preferences::thumbCacheDir, home + "/.cache/thumbs");
    EXPECT_STREQ(gRecentDirectory, "\"'\n'\"");
    EXPECT_EQ(PreferenceText(), first);
}

// Values the writer cannot give a form that reads back the same.
TEST_F(PrefText, UnwritableValuesAreDroppedSoSavesReadBackTheSame)
{
    const std::string text = HEAD + std::string("RecentCatalog = /a.qvc\n") +
                             "RecentCatalog = it's\"x\n"
                             "RecentCatalog = \"un\vcl\"\n"
                             "RecentCatalog = \vfirst\n"
                             "RecentCatalog = \"with space\vand tab\"\n"
                             "RecentDirectory = /d\n" + TAIL;
    EXPECT_EQ(Read(text), 0);
    // Five catalog lines are given and four are kept. The dropped one costs one message, and the
    // read still returns 0.
    EXPECT_EQ(gPrefLink->FindVar("RecentCatalog")->NValues(), 4);
    EXPECT_EQ(messages.Count(DMCdata), 1) << messages.Dump();
    EXPECT_TRUE(messages.Has(
        DMCdata, "Value of RecentCatalog in preferences file cannot be written back: skipped"));
    const std::string first = PreferenceText();
    FreePreferences();
    // The result is not checked here; what counts is that a second save gives the same text as the
    // first.
    Read(first);
    EXPECT_EQ(PreferenceText(), first);
}

TEST_F(PrefText, FirstLineIsSkippedWhateverItSays)
{
    // There is no header here, so the StartupOption line takes its place and is skipped, leaving
    // the default 1, while the second line is read as usual.
    EXPECT_EQ(Read("StartupOption = 0\nMemoryCacheMegs = 5\n}\n"), 0);
    EXPECT_EQ(gStartupOption, 1);
    EXPECT_EQ(Preferences::memoryCacheMegs, 5);
}

// Hostile files give messages and defaults, never a crash.
TEST_F(PrefText, HostileTextGivesMessagesAndDefaults)
{
    std::string binary(HEAD);
    // 131 is odd, so each run of 256 steps gives every byte value once, zero and line end
    // included; 4096 steps make 16 such runs.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131) & 0xff);
    const std::string longLine = HEAD + std::string("ShadowCatalog = ") + std::string(5000, 'x') +
                                 "\nStartupOption = 0\n" + TAIL;
    std::string deep = HEAD + std::string("Deep = ");
    // The blocks are opened 100000 deep and never closed, which a reader calling itself once per
    // level could pay for with its stack.
    for (int i = 0; i < 100000; ++i)
        deep += "{\n";
    const std::string notUtf8 = HEAD + std::string("RecentDirectory = /f\xff\xfe\xc3(\n") + TAIL;
    for (const std::string& text : {binary, longLine, deep, notUtf8}) {
        FreePreferences();
        Read(text);
        EXPECT_EQ(Preferences::memoryCacheMegs, 128);
        // The result is dropped: the call only makes the writer run over whatever the reader kept.
        PreferenceText();
    }
    // The loop's last text is notUtf8, so its settings are still in place here, with the invalid
    // bytes unchanged.
    EXPECT_STREQ(gRecentDirectory, "/f\xff\xfe\xc3(");
    FreePreferences();
    Read(longLine);
    EXPECT_EQ(gStartupOption, 0);
    // The 5000-character value is dropped whole and not cut to fit, while the line after it is
    // still read.
    EXPECT_EQ(gShadowCatalog[0], '\0');
}

// InitPreferences and SavePreferences over a temporary home folder.
class PrefFile : public bvtest::CoreTest {
protected:
    void SetUp() override
    {
        bvtest::CoreTest::SetUp();
        // An empty path would put base at the root of the file system, where these tests create
        // and remove folders.
        ASSERT_FALSE(home.path().empty());
        const char* old = std::getenv("HOME");
        // Copied before setenv runs, because the pointer from getenv may no longer hold the old
        // value afterwards.
        savedHome = old ? old : "";
        setenv("HOME", home.path().c_str(), 1);
        base = home.path() + "/.brevantoria";
        FreePreferences();
        router = new BvMessager;
        // A start value the hook cannot give for a null folder, so "never called" and "called
        // without a folder", recorded as "(none)", can be told apart.
        thumbFolder = "unset";
        thumbLimit = 0;
        // The lambda captures nothing, so what it records has to go into static members.
        gPrefThumbCacheHook = [](const char* folder, long limitKB) {
            thumbFolder = folder ? folder : "(none)";
            thumbLimit = limitKB;
        };
    }
    void TearDown() override
    {
        gPrefThumbCacheHook = nullptr;
        // A test may have deleted the router itself and set it to null, in which case this does
        // nothing.
        delete router;
        FreePreferences();
        setenv("HOME", savedHome.c_str(), 1);
        bvtest::CoreTest::TearDown();
    }
    std::string PrefPath() const { return base + "/Preferences/Brevantoria"; }
    void WritePrefs(const std::string& body)
    {
        ASSERT_EQ(system(("mkdir -p '" + base + "/Preferences'").c_str()), 0);
        ASSERT_TRUE(WriteFile(PrefPath(), HEAD + body + TAIL));
    }

    static std::string thumbFolder;
    static long thumbLimit;
    TempDir home;
    std::string savedHome, base;
    BvMessager* router = nullptr;
    MessageCapture messages;
};

std::string PrefFile::thumbFolder;
long PrefFile::thumbLimit;

TEST_F(PrefFile, FirstRunWritesTheFirstRunFile)
{
    InitPreferences();
    EXPECT_TRUE(messages.Has(DMCinfo, "New preferences file '" + PrefPath() + "'"))
        << messages.Dump();
    EXPECT_TRUE(router->active());
    EXPECT_EQ(thumbFolder, base + "/Caches/BrevantoriaCache/");
    // The hook takes kilobytes, so the default of 512 megabytes arrives as 524288; the memory
    // budget below is in bytes, 128 << 20 = 134217728.
    EXPECT_EQ(thumbLimit, 512L * 1024);
    EXPECT_EQ(CacheObject::tab.budget, 128UL << 20);
    ASSERT_TRUE(SavePreferences());
    EXPECT_TRUE(messages.Has(DMCinfo, "Wrote preferences to '" + PrefPath() + "'"));
    std::string golden = ReadFile(BV_SOURCE_DIR "/tests/app/data/first_run_preferences");
    // The stored text has a six-character mark where the temporary folder's path belongs, as that
    // path differs from run to run. The loop ends when no mark is left.
    for (size_t at; (at = golden.find("@BASE@")) != std::string::npos;)
        golden.replace(at, 6, base);
    EXPECT_EQ(ReadFile(PrefPath()), golden);
}

TEST_F(PrefFile, SavedFileReadsBackToTheSameSettings)
{
    WritePrefs("RecentCatalog = /p/a.qvc\nRecentCatalog = /p/b.qvc\nStartupOption = 0\n"
               "DisplayExposureFlags = 2\nMemoryCacheMegs = 4096\nThumbnailCacheMegs = 0\n"
               "RecentDirectory = /p/2009\n");
    // The frame double must exist before InitPreferences, which hands it the recent directory.
    bvtest::GuiDoubles gui;
    InitPreferences();
    EXPECT_EQ(gui.frame->Last(), "set_path(/p/2009)");
    router->dmessage(DMCwarning, "on the frame", nullptr, 0);
    EXPECT_EQ(gui.frame->StatusText(), "on the frame");
    EXPECT_TRUE(messages.Has(DMCinfo, "Read preferences from '" + PrefPath() + "'"));
    EXPECT_EQ(PEMDefault, 2);
    // A thumbnail size of 0 megabytes reaches the hook as -1, not as 0 kilobytes.
    EXPECT_EQ(thumbLimit, -1);
    // 4096 << 20 is 4294967296, more than 32 bits hold, hence the unsigned long constant.
    EXPECT_EQ(CacheObject::tab.budget, 4096UL << 20);
    ASSERT_TRUE(SavePreferences());
    const std::string saved = ReadFile(PrefPath());
    FreePreferences();
    InitPreferences();
    ASSERT_TRUE(SavePreferences());
    EXPECT_EQ(ReadFile(PrefPath()), saved);
    EXPECT_NE(saved.find("RecentCatalog = /p/a.qvc\nRecentCatalog = /p/b.qvc\n"), std::string::npos);
}

// A quit that changed no setting leaves the file alone: writing it again
// would make the quit wait for its sync.
TEST_F(PrefFile, UnchangedSettingsAreNotWrittenAgain)
{
    WritePrefs("StartupOption = 0\nRecentDirectory = /p/2009\n");
    InitPreferences();
    // The file was written by hand, so one save comes first to bring it to the writer's own form;
    // the comparison starts from there.
    ASSERT_TRUE(SavePreferences());
    struct stat before;
    ASSERT_EQ(stat(PrefPath().c_str(), &before), 0);
    const std::string saved = ReadFile(PrefPath());
    ASSERT_TRUE(SavePreferences());
    struct stat after;
    ASSERT_EQ(stat(PrefPath().c_str(), &after), 0);
    // Comparing bytes alone would not notice a rewrite with the same content, but a new file put
    // in place has another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one put in its place";
    EXPECT_EQ(ReadFile(PrefPath()), saved);

    gPrefLink->SetVal(gRecentDirectory, "/p/2010");
    ASSERT_TRUE(SavePreferences());
    EXPECT_NE(ReadFile(PrefPath()).find("RecentDirectory = /p/2010\n"), std::string::npos)
        << "a changed setting is written";
}

TEST_F(PrefFile, FallbacksAndMendedValues)
{
    WritePrefs("ErrorLog = /proc/no/such/folder/app.log\nMemoryCacheMegs = -5\n"
               "ThumbnailCacheMegs = -1\nThumbnailCacheDirectory = \"\"\n");
    InitPreferences();
    const std::string tempLog = std::string(wxFileName::GetTempDir().utf8_str()) + "/app.log";
    // No folder can be made under /proc, so the log moves to the temporary folder and keeps its
    // own name, app.log.
    EXPECT_STREQ(gErrLogFile, tempLog.c_str());
    EXPECT_EQ(Preferences::memoryCacheMegs, 128);
    EXPECT_EQ(Preferences::thumbCacheMegs, 512);
    EXPECT_EQ(CacheObject::tab.budget, 128UL << 20);
    // An empty thumbnail directory is a valid choice of no folder: it gives no warning here and is
    // written back as "" below, so it does not turn into the default.
    EXPECT_EQ(thumbFolder, "(none)");
    EXPECT_EQ(messages.Count(DMCwarning), 0) << messages.Dump();
    EXPECT_EQ(messages.Count(DMCdata), 2) << messages.Dump();
    ASSERT_TRUE(SavePreferences());
    EXPECT_NE(ReadFile(PrefPath()).find("ErrorLog = " + tempLog + "\n"), std::string::npos);
    EXPECT_NE(ReadFile(PrefPath()).find("ThumbnailCacheDirectory = \"\"\n"), std::string::npos);
    delete router;
    // The router is deleted before its log file is removed; the null keeps TearDown from deleting
    // it a second time.
    router = nullptr;
    unlink(tempLog.c_str());
}

TEST_F(PrefFile, ThumbnailFolderThatCannotBeMade)
{
    WritePrefs("ThumbnailCacheDirectory = /proc/nope/cache/\n");
    InitPreferences();
    EXPECT_TRUE(messages.Has(DMCwarning, "Cannot create thumbnail cache directory '/proc/nope/cache/'"));
    // The hook is still called, with a null folder, so the rest of the start-up goes on without a
    // thumbnail folder on disk.
    EXPECT_EQ(thumbFolder, "(none)");
}

TEST_F(PrefFile, FileOverTheLimitIsNotRead)
{
    // The filler is a single comment line as long as the limit, so the rest of the text takes the
    // file over it. StartupOption = 0 stands whole at the top, yet its default 1 must stay, as
    // nothing of such a file is used.
    WritePrefs("StartupOption = 0\n" + std::string(PREF_MAX_FILE, '#') + "\n");
    const std::string bytes = ReadFile(PrefPath());
    InitPreferences();
    EXPECT_EQ(gStartupOption, 1);
    EXPECT_TRUE(messages.Has(DMCdata, "Cannot read preferences from '" + PrefPath() +
                                          "': it is larger than 4 MB; default preferences are "
                                          "used, and the file is kept as '" + PrefPath() +
                                          ".damaged'"))
        << messages.Dump();
    EXPECT_FALSE(messages.Has(DMCinfo, "New preferences file '" + PrefPath() + "'"));
    ASSERT_TRUE(SavePreferences());
    EXPECT_EQ(ReadFile(PrefPath() + ".damaged"), bytes);
}

// A file that could not be read whole is never written over: its bytes are
// kept aside (or, when it cannot be read at all, left where they are), the
// box says so once, and what it did not say whole is not used: half a path
// would name another file.
TEST_F(PrefFile, AFileNotReadWholeIsNeverWrittenOver)
{
    const std::string shadow = "/photos/Shadow.qvc";
    const std::string start = HEAD + std::string("RecentCatalog = /p/Trip.qvc\n");
    const std::string big = start + std::string(PREF_MAX_FILE, '#') + "\n" + TAIL;
    const std::string aside = "' is cut short: the settings of its whole lines are used, the "
                              "others take their defaults, and the file is kept as '";
    const struct {
        const char* what;
        std::string bytes;   // of the file; empty: a folder or a pipe in its place
        int kind;            // 0 file, 1 folder, 2 pipe
        int cls;
        std::string said;    // after the quoted path
        bool settingsUsed;   // the recent catalog read
        bool shadowRead;     // the shadow catalog's whole line read
        bool keptAside;
    } cases[] = {
        {"cut inside its last line", start + "ShadowCatalog = /photos/Sha", 0, DMCdata,
         aside + PrefPath() + ".damaged'", true, false, true},
        {"cut before its closing line", start + "ShadowCatalog = " + shadow + "\n", 0, DMCdata,
         aside + PrefPath() + ".damaged'", true, true, true},
        {"over the size limit", big, 0, DMCdata,
         "': it is larger than 4 MB; default preferences are used, and the file is kept as '" +
             PrefPath() + ".damaged'",
         false, false, true},
        {"a folder", "", 1, DMCsystem,
         "' (Is a directory): default preferences are used for this run, and the file is left "
         "as it is and not written over",
         false, false, false},
        {"a pipe nobody writes", "", 2, DMCsystem,
         "' (Invalid argument): default preferences are used for this run, and the file is "
         "left as it is and not written over",
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreePreferences();
        // Each case starts from an empty folder, or a .damaged file kept by an earlier case could
        // pass for this one's.
        ASSERT_EQ(system(("rm -rf '" + base + "' && mkdir -p '" + base + "/Preferences'").c_str()),
                  0);
        if (c.kind == 0)
            ASSERT_TRUE(WriteFile(PrefPath(), c.bytes));
        else if (c.kind == 1)
            ASSERT_EQ(mkdir(PrefPath().c_str(), 0755), 0);
        else
            ASSERT_EQ(mkfifo(PrefPath().c_str(), 0644), 0);
        bvtest::GuiDoubles gui;
        messages.Clear();
        // This global outlasts a case, and neighbouring cases can expect the same message class,
        // so it is set back before each start.
        alertLastClass = DMCnclasses;
        // For the pipe this call must also return: a plain blocking open for reading would wait
        // for a writer that never comes.
        InitPreferences();
        // Only a file cut short still gives settings, so its message opens differently from those
        // for files that give none.
        const std::string said = (c.kind == 0 && c.settingsUsed ? "Preferences file '"
                                                                : "Cannot read preferences from '") +
                                 PrefPath() + c.said;
        EXPECT_TRUE(messages.Has(c.cls, said)) << messages.Dump();
        EXPECT_EQ(gui.windows.Count("Alert"), 1);
        EXPECT_EQ(std::string(gRecentCatalogs), c.settingsUsed ? "/p/Trip.qvc" : "");
        EXPECT_EQ(std::string(gShadowCatalog),
                  c.shadowRead ? shadow : base + "/Caches/Brevantoria.qvc");
        // The result is not checked, as the cases differ in whether a save may happen; the state
        // on disk afterwards decides.
        SavePreferences();
        if (c.keptAside) {
            EXPECT_EQ(ReadFile(PrefPath() + ".damaged"), c.bytes);
            const std::string saved = ReadFile(PrefPath());
            // The cut line ended in /photos/Sha, and that half path must not come back as a saved
            // setting.
            EXPECT_EQ(saved.find("/photos/Sha\n"), std::string::npos) << saved;
            EXPECT_EQ(saved.find("RecentCatalog = /p/Trip.qvc\n") != std::string::npos,
                      c.settingsUsed)
                << saved;
        } else {
            struct stat st;
            // The kind is checked without opening the path, since reading a pipe with no writer
            // could block.
            ASSERT_EQ(lstat(PrefPath().c_str(), &st), 0);
            EXPECT_TRUE(c.kind == 1 ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode));
            EXPECT_NE(access((PrefPath() + ".damaged").c_str(), F_OK), 0);
        }
    }
}

// The last line is used when it is whole, and the closing line needs no
// line end: it holds no value.
TEST_F(PrefFile, AClosingLineWithoutItsLineEndIsNoCut)
{
    WritePrefs("StartupOption = 0\n");
    std::string text = ReadFile(PrefPath());
    // Takes off only the line end after the closing line. Unlike the cut files above, no setting
    // can be incomplete here, so there is no alert and no file kept aside.
    text.pop_back();
    ASSERT_TRUE(WriteFile(PrefPath(), text));
    bvtest::GuiDoubles gui;
    InitPreferences();
    EXPECT_EQ(gStartupOption, 0);
    EXPECT_TRUE(messages.Has(DMCinfo, "Read preferences from '" + PrefPath() + "'"));
    EXPECT_EQ(gui.windows.Count("Alert"), 0);
    EXPECT_EQ(messages.Count(DMCwarning), 0) << messages.Dump();
    EXPECT_NE(access((PrefPath() + ".damaged").c_str(), F_OK), 0);
}

// Root reads any file: a child that has given up root starts with a file it
// may not read. The file stays as it was, and it is said once why.
TEST_F(PrefFile, AFileTheUserMayNotReadIsLeftAsItWas)
{
    WritePrefs("MemoryCacheMegs = 300\n");
    const std::string bytes = ReadFile(PrefPath());
    // As root the change of owner has to succeed; for another user it may fail, and the test goes
    // on.
    ASSERT_EQ(system(("chown -R 65534:65534 '" + home.path() + "'").c_str()) == 0 || geteuid() != 0,
              true);
    ASSERT_EQ(chmod(PrefPath().c_str(), 0), 0);
    const int status = bvtest::AsOrdinaryUser([&] {
        bvtest::GuiDoubles gui;
        messages.Clear();
        InitPreferences();
        // Checks that fail in a child process do not reach the parent's test result, so each one
        // sets its own bit in the returned number: 6, for example, means that the message (2) and
        // the single alert (4) were both wrong.
        int fault = 0;
        fault |= Preferences::memoryCacheMegs == 128 ? 0 : 1;
        fault |= messages.Has(DMCsystem, "Cannot read preferences from '" + PrefPath() +
                                             "' (Permission denied): default preferences are "
                                             "used for this run, and the file is left as it is "
                                             "and not written over")
                     ? 0
                     : 2;
        fault |= gui.windows.Count("Alert") == 1 ? 0 : 4;
        fault |= messages.Has(DMCinfo, "New preferences file '" + PrefPath() + "'") ? 8 : 0;
        // The save must report failure: a file that could not be read is not to be replaced with
        // defaults.
        fault |= SavePreferences() ? 16 : 0;
        if (fault)
            fprintf(stderr, "%s", messages.Dump().c_str());
        return fault;
    });
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(stat(PrefPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    // Mode 0 has just been confirmed as unchanged; read permission is given back only so that the
    // bytes can be compared.
    chmod(PrefPath().c_str(), 0644);
    EXPECT_EQ(ReadFile(PrefPath()), bytes);
    EXPECT_NE(access((PrefPath() + ".damaged").c_str(), F_OK), 0);
}

TEST_F(PrefFile, FolderThatCannotBeMadeWritesNothing)
{
    InitPreferences();
    ASSERT_TRUE(WriteFile(base + "/blocker", "a file, not a folder\n"));
    const std::string path = base + "/blocker/Preferences/Brevantoria";
    // Set after InitPreferences so that only the save is redirected. The path goes through a plain
    // file, so its folder cannot be created.
    std::snprintf(gPrefFile, sizeof gPrefFile, "%s", path.c_str());
    messages.Clear();
    EXPECT_FALSE(SavePreferences());
    EXPECT_TRUE(messages.Has(DMCresource,
                             "Cannot write preferences to file '" + path + "': File exists"))
        << messages.Dump();
    EXPECT_FALSE(messages.Has(DMCinfo, "Wrote preferences to '" + path + "'"));
    // An empty file name means there is nowhere to save, and SavePreferences returns false.
    gPrefFile[0] = '\0';
    EXPECT_FALSE(SavePreferences());
}

// A save killed or failing midway (the file size limit stops the write)
// leaves the old file whole.
TEST_F(PrefFile, SaveStoppedMidwayLeavesTheOldFileWhole)
{
    WritePrefs("StartupOption = 0\n");
    InitPreferences();
    const std::string old = ReadFile(PrefPath());
    // The 900 characters make the new text far longer than the 100 bytes the child may write, so
    // the save is stopped partway.
    gPrefLink->SetVal(gRecentDirectory, std::string(900, 'd').c_str());
    for (bool killed : {true, false}) {
        // The size limit and the ignored signal apply to the child only, so the parent can go on
        // reading and writing files as usual.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit small = {100, 100};
            setrlimit(RLIMIT_FSIZE, &small);
            // By default SIGXFSZ ends the process at the limit, like a kill during the save. When
            // it is ignored the write fails with an error instead, so SavePreferences can return
            // false and the child exits with 3.
            if (!killed)
                signal(SIGXFSZ, SIG_IGN);
            // Leaves without running exit handlers or flushing output buffers copied from the
            // parent, which would otherwise take effect twice.
            _exit(SavePreferences() ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (killed)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        EXPECT_EQ(ReadFile(PrefPath()), old);
    }
}

} // namespace
