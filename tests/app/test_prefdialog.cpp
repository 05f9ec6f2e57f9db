/*
 * Checks the preferences dialog from both ends: through its controls and buttons, and through the
 * functions that put choices into force. A dialog test hands WhenShown a callback that works the
 * controls, then runs preferencesCommand and looks at what changed. Other tests call
 * ApplyPreferences, ApplyShadowCatalog, ApplyLogFile or ApplyThumbnailFolder directly. The
 * settings are globals shared with the dialog, so the fixture points them into the test's folder
 * first. Results are read from those globals, the thumbnail cache, the files on disk and the
 * recorded messages, whose exact list also proves the order of the steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "cache.h"
#include "dbhlink.h"
#include "logmessage.h"
#include "pdispimg.h"
#include "pipeline/test_thumb_util.h"
#include "prefdialog.h"
#include "test_controller_fixture.h"

namespace {

using bvtest::PressButton;
using bvtest::ReadFile;
using bvtest::WhenShown;

// The target must be a buffer of at least PREF_PATH_SIZE bytes. A longer value is cut to
// PREF_PATH_SIZE - 1 bytes and still ends in a null.
void Put(char* setting, const std::string& value)
{
    std::snprintf(setting, PREF_PATH_SIZE, "%s", value.c_str());
}

// A run with a catalog, a shadow catalog, a thumbnail cache folder, a log
// and a preferences file, all in the test's folder.
class PrefDialogTest : public bvtest::ControllerTest {
protected:
    // The asserts end SetUp at the first failure. GoogleTest then skips the test body but still
    // runs TearDown, so TearDown has to cope with a half-finished set-up.
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
        // The budget and the display mode are global to the process and outlive the test, so their
        // values are kept here for TearDown to put back.
        savedBudget = CacheObject::tab.budget;
        savedExposure = PEMDefault;
        Put(gPrefFile, dir.File("prefs/Brevantoria"));
        catalog = Catalog("Photos");
        OpenWith(catalog, 2);
        Put(gShadowCatalog, dir.File("shadow.qvc"));
        ASSERT_TRUE(ctx()->ShadowDB(gShadowCatalog));
        thumbs = dir.File("thumbs");
        ASSERT_EQ(mkdir(thumbs.c_str(), 0755), 0);
        Put(Preferences::thumbCacheDir, thumbs);
        ASSERT_TRUE(cache()->SetCacheDirectory(thumbs.c_str()));
        // The limit is given to the cache after its folder is opened; PrefClearTest repeats the
        // same pair of steps when it opens the folder again.
        cache()->SetCacheSize(PrefThumbLimitKB(Preferences::thumbCacheMegs));
        Put(gErrLogFile, dir.File("old.log"));
        gMessager = new BvMessager;
        ASSERT_TRUE(gMessager->Setup(gErrLogFile, false));
        // As start-up leaves them.
        for (const char* name : {"ShadowCatalog", "ErrorLog", "StartupOption", "DisplayExposureFlags",
                                 "MemoryCacheMegs", "ThumbnailCacheMegs", "ThumbnailCacheDirectory"})
            PrefMarkSet(name);
        // Drops what the set-up itself reported, so that a test can compare the whole message list
        // with what its own action should say.
        msgs.Clear();
    }
    void TearDown() override
    {
        // The hook goes back before gMessager is deleted. Otherwise, after RouteToLog, messages
        // from the steps below would still be routed towards an object on its way out.
        dmessage_call = savedCall;
        ctx()->ShadowDB(nullptr);
        cache()->SetCacheDirectory(nullptr);
        delete gMessager;
        CacheObject::tab.budget = savedBudget;
        PEMDefault = savedExposure;
        ControllerTest::TearDown();
    }
    PThumbnailer* cache() { return main->thumbnailer(); }
    // Returns the limit in kilobytes. Failure gives -99 because -1 is a real answer here: it is
    // the limit that a setting of 0 megabytes produces.
    long Limit()
    {
        PThumbnailerStats stats;
        return cache()->GetCacheStats(&stats) ? stats.sizeLimit : -99;
    }
    // Trace messages are left out, so tests can compare exact lists without depending on them.
    // Tests that use msgs.All().empty() are stricter and allow no trace either.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const bvtest::Message& m : msgs.All())
            if (m.cls != DMCtrace)
                texts.push_back(m.text);
        return texts;
    }
    // The one message of the class, which starts with text (a long path
    // is cut by the message buffer).
    bool OnlySaid(int cls, const std::string& text) const
    {
        // Two conditions together pin the message down: one message that is not a trace, and one
        // message of the wanted class.
        const std::vector<std::string> texts = Texts();
        if (texts.size() != 1 || msgs.Count(cls) != 1)
            return false;
        // Compares over the shorter of the two lengths, so a message cut by its buffer still
        // matches, and so does one that goes on after text. More than 30 characters must agree,
        // which stops an empty or tiny message from passing.
        const size_t n = std::min(text.size(), texts[0].size());
        return n > 30 && texts[0].compare(0, n, text, 0, n) == 0;
    }
    std::string Wrote() const { return std::string("Wrote preferences to '") + gPrefFile + "'"; }
    // Messages reach the router and so the log files.
    void RouteToLog() { dmessage_call = Log; }

    std::string catalog, thumbs;
    unsigned long savedBudget = 0;
    int savedExposure = 1;
    // Read while the fixture object is being built, before SetUp runs, so TearDown has a hook to
    // restore even when SetUp stops early.
    DMessageCallHook savedCall = dmessage_call;
};

TEST_F(PrefDialogTest, MadeAsTheMenuMakesIt)
{
    PreferencesDialog* dialog = new PreferencesDialog(Parent());
    EXPECT_EQ(dialog->GetId(), ID_PREFERENCES);
    EXPECT_EQ(dialog->GetTitle(), "Preferences");
    // The run-time class name is "Preferences", not the C++ name. The wxCreateDynamicObject call
    // below finds the class by that string.
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"Preferences");
    EXPECT_TRUE(dialog->GetClassInfo()->IsKindOf(wxCLASSINFO(wxDialog)));
    // The ids are spelled as plain numbers, so renumbering a control in the dialog fails here
    // instead of passing along with a changed constant.
    const struct {
        wxWindow* control;
        int id;
    } ids[] = {{dialog->shadowPicker, 17004},  {dialog->logPicker, 17005},
               {dialog->thumbDirPicker, 17006}, {dialog->thumbSizeSpin, 17007},
               {dialog->clearButton, 5034},    {dialog->memorySpin, 17011},
               {dialog->autoCheck, 17013},     {dialog->localCheck, 17014},
               {dialog->humanCheck, 17015},    {dialog->reopenRadio, 17016},
               {dialog->emptyRadio, 17018}};
    for (const auto& c : ids) {
        ASSERT_NE(c.control, nullptr) << c.id;
        EXPECT_EQ(c.control->GetId(), c.id);
    }
    EXPECT_EQ(dialog->shadowPicker->GetPath(), wxString(gShadowCatalog));
    EXPECT_EQ(dialog->logPicker->GetPath(), wxString(gErrLogFile));
    EXPECT_EQ(dialog->thumbDirPicker->GetPath(), wxString(thumbs));
    EXPECT_EQ(dialog->thumbSizeSpin->GetValue(), 512);
    EXPECT_EQ(dialog->memorySpin->GetValue(), 128);
    EXPECT_EQ(dialog->thumbSizeSpin->GetMin(), 0);
    EXPECT_EQ(dialog->usedLabel->GetLabel(), "(0M used)");
    EXPECT_FALSE(dialog->clearButton->IsEnabled());
    EXPECT_TRUE(dialog->autoCheck->GetValue());
    EXPECT_FALSE(dialog->localCheck->GetValue());
    EXPECT_TRUE(dialog->reopenRadio->GetValue());
    // Destroy is the wxWidgets way to remove a top-level window: it may put off the deletion until
    // pending events are handled, which a plain delete would not.
    dialog->Destroy();

    // Dynamic creation uses the default constructor, which builds no controls, hence the null
    // memorySpin. No window exists yet either, so the object can be deleted directly.
    wxObject* made = wxCreateDynamicObject("Preferences");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<PreferencesDialog*>(made)->memorySpin, nullptr);
    delete made;
}

// Values the old spin ranges could not show are shown and kept as they
// are: OK writes the file and reports nothing else.
TEST_F(PrefDialogTest, OkWithoutChangeOnlyWritesTheFile)
{
    const struct {
        int thumbMegs, memoryMegs;
    } cases[] = {{512, 128}, {0, 500}, {2048, 4096}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thumbMegs);
        Preferences::thumbCacheMegs = c.thumbMegs;
        Preferences::memoryCacheMegs = c.memoryMegs;
        cache()->SetCacheSize(PrefThumbLimitKB(c.thumbMegs));
        // A marker that matches none of the cases. Had OK applied the unchanged memory size again,
        // 500 megabytes for example would have replaced it with 524288000.
        CacheObject::tab.budget = 12345;
        msgs.Clear();
        // The callback has to be in place before preferencesCommand, which returns only after a
        // button has closed the dialog.
        WhenShown run([&c](wxDialog* d) {
            PreferencesDialog* p = static_cast<PreferencesDialog*>(d);
            EXPECT_EQ(p->thumbSizeSpin->GetValue(), c.thumbMegs);
            EXPECT_EQ(p->memorySpin->GetValue(), c.memoryMegs);
            PressButton(d, wxID_OK);
        });
        preferencesCommand(Parent());
        EXPECT_EQ(gConfirmResponse, wxID_OK);
        EXPECT_EQ(Texts(), std::vector<std::string>{Wrote()});
        EXPECT_EQ(Preferences::thumbCacheMegs, c.thumbMegs);
        EXPECT_EQ(Preferences::memoryCacheMegs, c.memoryMegs);
        EXPECT_EQ(Limit(), PrefThumbLimitKB(c.thumbMegs));
        EXPECT_EQ(CacheObject::tab.budget, 12345UL);
        EXPECT_STREQ(cache()->GetFolder(), thumbs.c_str());
        EXPECT_TRUE(ctx()->ShadowReady());
    }
    // The last case left the memory size at 0, so the file must hold that 0 as an ordinary value
    // and not drop the line.
    const std::string written = ReadFile(gPrefFile);
    EXPECT_NE(written.find("MemoryCacheMegs = 0"), std::string::npos) << written;
}

// All three paths change in one OK. The message list fixes the order: shadow catalog, thumbnail
// cache, log file, and the preferences file last, so that it is written after the new values are
// in force.
TEST_F(PrefDialogTest, TypedPathsApplyInOrderThroughOk)
{
    // The folder name has a letter outside ASCII. The path goes into the picker as UTF-8 and must
    // come back into gShadowCatalog byte for byte. The test makes neither this folder nor "logs"
    // itself.
    const std::string shadow = dir.File("Zürich/shadow.qvc");
    const std::string log = dir.File("logs/new.log");
    // A copy, not a pointer: the buffer gShadowCatalog is overwritten by OK, and the expected
    // message needs the former path.
    const std::string old = gShadowCatalog;
    WhenShown run([&](wxDialog* d) {
        PreferencesDialog* p = static_cast<PreferencesDialog*>(d);
        p->shadowPicker->SetPath(wxString::FromUTF8(shadow.c_str()));
        p->logPicker->SetPath(log);
        p->thumbDirPicker->SetPath("");
        PressButton(d, wxID_OK);
    });
    preferencesCommand(Parent());
    EXPECT_STREQ(gShadowCatalog, shadow.c_str());
    EXPECT_STREQ(gErrLogFile, log.c_str());
    EXPECT_FALSE(cache()->IsOpen());
    const std::vector<std::string> expected = {"Closing shadow catalog '" + old + "'",
                                               "Opened shadow catalog '" + shadow + "'",
                                               "Turned off thumbnail cache",
                                               "Changing log file to '" + log + "'",
                                               "Changed log file from '" + dir.File("old.log") + "'",
                                               Wrote()};
    EXPECT_EQ(Texts(), expected);
}

TEST_F(PrefDialogTest, ChangedSpinsApplyIn64Bits)
{
    // The sizes pass the 32-bit limits. 4096 megabytes are 4294967296 bytes, one more than an
    // unsigned 32-bit value holds, and 3000000 megabytes are 3072000000 kilobytes, above the
    // signed maximum 2147483647. Zero differs between the two: the thumbnail limit becomes -1, the
    // memory budget plain 0.
    const struct {
        int thumbMegs;
        long limitKB;
        int memoryMegs;
        unsigned long budget;
    } cases[] = {{0, -1, 0, 0},
                 {1024, 1048576, 4096, 4294967296UL},
                 {3000000, 3072000000L, 2147483647, 2147483647UL * 1048576UL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thumbMegs);
        // 77 occurs in none of the cases, so each pass starts from stored sizes that really differ
        // from the chosen ones.
        Preferences::thumbCacheMegs = 77;
        Preferences::memoryCacheMegs = 77;
        msgs.Clear();
        PrefChoices choices = CurrentPrefChoices();
        // The choices start as a copy of the current settings, and the flags mark what to apply.
        // With just these two set, the paths stay untouched and add no messages.
        choices.thumbMegsChanged = choices.memoryMegsChanged = true;
        choices.thumbMegs = c.thumbMegs;
        choices.memoryMegs = c.memoryMegs;
        ApplyPreferences(choices);
        EXPECT_EQ(Limit(), c.limitKB);
        EXPECT_EQ(CacheObject::tab.budget, c.budget);
        const std::vector<std::string> expected = {
            "Changed thumbnail cache size to " + std::to_string(c.thumbMegs) + " Megabytes",
            "Changed memory cache size to " + std::to_string(c.memoryMegs) + " Megabytes", Wrote()};
        EXPECT_EQ(Texts(), expected);
    }
}

TEST_F(PrefDialogTest, ShadowCatalogMovesToANewFolder)
{
    const std::string old = gShadowCatalog;
    const std::string moved = dir.File("new/deeper/shadow.qvc");
    ApplyShadowCatalog(moved);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Closing shadow catalog '" + old + "'",
                                                 "Opened shadow catalog '" + moved + "'"}));
    EXPECT_STREQ(gShadowCatalog, moved.c_str());
    EXPECT_TRUE(ctx()->ShadowReady());
    struct stat st;
    ASSERT_EQ(stat(dir.File("new/deeper").c_str(), &st), 0);
    // The mask removes the file type bits. Mode 0744 lets the owner enter the new folder, while
    // group and others may list its names but not enter it.
    EXPECT_EQ(st.st_mode & 0777, 0744u);

    msgs.Clear();
    // An empty path and the path already in use both leave the open shadow catalog alone, without
    // even a trace message.
    ApplyShadowCatalog("");
    ApplyShadowCatalog(moved);
    EXPECT_TRUE(msgs.All().empty());
    EXPECT_STREQ(gShadowCatalog, moved.c_str());
}

TEST_F(PrefDialogTest, ShadowCatalogNeverTakesTheCatalogOrTheLog)
{
    // The link has a different name but leads to the open catalog, so comparing path strings would
    // not catch it; the check has to look at the file behind the path.
    const std::string link = dir.File("link.qvc");
    ASSERT_EQ(symlink(catalog.c_str(), link.c_str()), 0);
    const std::string catalogBytes = ReadFile(catalog);
    const std::string logPath = gErrLogFile;
    // A single name of more than 1100 characters is beyond the 255 that common Linux file systems
    // accept. Further down the test checks that no file of that name appeared.
    const std::string tooLong = dir.File(std::string(1100, 's') + ".qvc");
    const std::string refused[] = {catalog, link, logPath, tooLong};
    const std::string old = gShadowCatalog;
    for (const std::string& path : refused) {
        msgs.Clear();
        ApplyShadowCatalog(path);
        EXPECT_TRUE(OnlySaid(DMCinput, "Cannot open shadow database '" + path + "'"));
        EXPECT_STREQ(gShadowCatalog, old.c_str());
        // The old shadow catalog is still open after a refusal. OnlySaid also rules out a
        // "Closing" message, so the path is judged before the old one is given up.
        EXPECT_TRUE(ctx()->ShadowReady());
    }
    EXPECT_EQ(ReadFile(catalog), catalogBytes);
    EXPECT_EQ(access(tooLong.c_str(), F_OK), -1);

    // A folder that cannot be made: nothing happens, nothing is said.
    ASSERT_TRUE(bvtest::WriteFile(dir.File("plain"), "x"));
    // "plain" is an ordinary file, so no folder can be made below it. The log and thumbnail
    // functions report this situation; the shadow catalog stays silent.
    msgs.Clear();
    ApplyShadowCatalog(dir.File("plain/sub/s.qvc"));
    EXPECT_TRUE(msgs.All().empty());
    EXPECT_STREQ(gShadowCatalog, old.c_str());
}

TEST_F(PrefDialogTest, LogChangeEndsTheOldAndStartsTheNew)
{
    RouteToLog();
    const std::string old = gErrLogFile;
    const std::string fresh = dir.File("logs/new.log");
    ApplyLogFile(fresh);
    // Messages may still be waiting in the messager, so they are flushed before the files are
    // read.
    gMessager->Flush();
    EXPECT_STREQ(gErrLogFile, fresh.c_str());
    const std::string oldText = ReadFile(old), newText = ReadFile(fresh);
    const std::string changing = "Changing log file to '" + fresh + "'\n";
    // Without this check a short old log would make the subtraction below wrap round, and substr
    // would throw instead of failing the test cleanly.
    ASSERT_GE(oldText.size(), changing.size());
    EXPECT_EQ(oldText.substr(oldText.size() - changing.size()), changing);
    const std::string from = "Changed log file from '" + old + "'\n";
    EXPECT_NE(newText.find(from), std::string::npos) << newText;
    // The text sought ends in a newline, so its last character must be the first newline of the
    // file. Something may stand before the text on that line, but no complete line may come before
    // it.
    EXPECT_EQ(newText.find('\n'), newText.find(from) + from.size() - 1) << "not the first line";

    // The same file again, by its path or by another name, does nothing.
    const std::string link = dir.File("again.log");
    ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
    // Puts the recording hook back, since the checks that follow read msgs and no longer the log
    // files.
    dmessage_call = savedCall;
    msgs.Clear();
    ApplyLogFile(fresh);
    ApplyLogFile(link);
    ApplyLogFile("");
    EXPECT_TRUE(msgs.All().empty());
    EXPECT_STREQ(gErrLogFile, fresh.c_str());
}

// No file can be made in /proc/self, even by root: the old log takes the
// messages again, appended, and says why.
TEST_F(PrefDialogTest, LogThatCannotOpenKeepsTheOld)
{
    RouteToLog();
    const std::string old = gErrLogFile;
    // This line is in the old log before the failed change. Finding it afterwards shows that the
    // log was opened again for appending and not emptied.
    dmessagef(DMCinfo, __FILE__, __LINE__, "before the change");
    const std::string bad = "/proc/self/new.log";
    ApplyLogFile(bad);
    gMessager->Flush();
    EXPECT_STREQ(gErrLogFile, old.c_str());
    EXPECT_TRUE(gMessager->active());
    const std::string text = ReadFile(old);
    EXPECT_NE(text.find("before the change"), std::string::npos) << text;
    const size_t changing = text.find("Changing log file to '" + bad + "'");
    const size_t cannot = text.find("Cannot open log file '" + bad + "'");
    ASSERT_NE(changing, std::string::npos) << text;
    ASSERT_NE(cannot, std::string::npos) << text;
    EXPECT_LT(changing, cannot);
}

TEST_F(PrefDialogTest, LogRefusedBeforeAnythingIsTruncated)
{
    // Saves first so that gPrefFile exists with real contents; otherwise the comparison of its
    // bytes before and after would prove nothing.
    ASSERT_TRUE(SavePreferences());
    const std::string logs = dir.File("logs");
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    // The refused targets are files the program itself is using, two folders, and a name too long
    // to create. Opening one of those files as a fresh log would wipe its contents.
    const std::string refused[] = {catalog, gShadowCatalog, gPrefFile, logs, dir.path(),
                                   dir.File(std::string(1030, 'l') + ".log")};
    const std::string old = gErrLogFile;
    for (const std::string& path : refused) {
        // The trace is cut to 80 characters, since one of the paths has a name of over a thousand.
        SCOPED_TRACE(path.substr(0, 80));
        const std::string before = ReadFile(path);
        msgs.Clear();
        ApplyLogFile(path);
        EXPECT_TRUE(OnlySaid(DMCinput, "Cannot open log file '" + path + "'"));
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_STREQ(gErrLogFile, old.c_str());
        EXPECT_TRUE(gMessager->active());
    }
    ASSERT_TRUE(bvtest::WriteFile(dir.File("plain"), "x"));
    msgs.Clear();
    ApplyLogFile(dir.File("plain/sub/x.log"));
    // When the parent folder cannot be made, the message names that folder and not the log file,
    // and it is the one message given.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create log file directory '" +
                                                dir.File("plain/sub") + "'"});
    EXPECT_EQ(msgs.Count(DMCinput), 1);
    EXPECT_STREQ(gErrLogFile, old.c_str());
}

TEST_F(PrefDialogTest, ThumbnailFolderChangedRefusedAndTurnedOff)
{
    // Neither level of this path is made by the test, so the function has to create both before
    // the cache can move there.
    const std::string other = dir.File("elsewhere/cache");
    ApplyThumbnailFolder(other);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Changed thumbnail cache directory to '" + other +
                                                "'"});
    EXPECT_STREQ(cache()->GetFolder(), other.c_str());
    EXPECT_STREQ(Preferences::thumbCacheDir, other.c_str());

    ASSERT_TRUE(bvtest::WriteFile(dir.File("plain"), "x"));
    const std::string bad[] = {dir.File("plain/cache"), dir.File(std::string(1100, 't'))};
    for (const std::string& path : bad) {
        msgs.Clear();
        ApplyThumbnailFolder(path);
        EXPECT_TRUE(OnlySaid(DMCinput, "Cannot create thumbnail cache directory '" + path + "'"));
        EXPECT_STREQ(cache()->GetFolder(), other.c_str());
    }

    msgs.Clear();
    ApplyThumbnailFolder("");
    EXPECT_EQ(Texts(), std::vector<std::string>{"Turned off thumbnail cache"});
    EXPECT_FALSE(cache()->IsOpen());
    EXPECT_STREQ(Preferences::thumbCacheDir, "");
    // Turning the cache off is saved as an explicit empty value. The line stays in the preferences
    // text, so the choice can be told apart from a setting that was never written.
    EXPECT_NE(PreferenceText().find("ThumbnailCacheDirectory = \"\""), std::string::npos);
    msgs.Clear();
    ApplyThumbnailFolder("");
    EXPECT_TRUE(msgs.All().empty());
}

TEST_F(PrefDialogTest, DisplayModeAndStartupFromTheBoxes)
{
    // The stored mode is a sum of bits: Auto 1, Local 2, Human 4, so 5 shows Auto and Human. For
    // start-up, 1 means reopening the last catalog; the 0 and the odd 7 both show as Empty
    // Browser.
    const struct {
        int stored, startup;
        bool boxes[3]; // as shown
        bool reopen;
    } cases[] = {{1, 1, {true, false, false}, true},
                 {5, 0, {true, false, true}, false},
                 {6, 7, {false, true, true}, false},
                 {0, 1, {false, false, false}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        PEMDefault = c.stored;
        gStartupOption = c.startup;
        PreferencesDialog* dialog = new PreferencesDialog(Parent());
        wxCheckBox* boxes[3] = {dialog->autoCheck, dialog->localCheck, dialog->humanCheck};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(boxes[i]->GetValue(), c.boxes[i]) << i;
        EXPECT_EQ(dialog->reopenRadio->GetValue(), c.reopen);
        EXPECT_EQ(dialog->emptyRadio->GetValue(), !c.reopen);
        // Flipping all three boxes must give the complement within three bits: 5 becomes 7 & ~5 =
        // 2. The radio choice is reversed too, and is stored as plain 0 or 1 even where 7 stood
        // before.
        for (wxCheckBox* box : boxes)
            box->SetValue(!box->GetValue());
        (c.reopen ? dialog->emptyRadio : dialog->reopenRadio)->SetValue(true);
        ApplyPreferences(dialog->Choices());
        EXPECT_EQ(PEMDefault, 7 & ~c.stored);
        EXPECT_EQ(gStartupOption, c.reopen ? 0 : 1);
        dialog->Destroy();
    }
}

// Starts with a thumbnail cache that already holds 3 megabytes, so that Clear is enabled and has
// something to remove.
class PrefClearTest : public PrefDialogTest {
protected:
    void SetUp() override
    {
        PrefDialogTest::SetUp();
        // The cache is closed while its files are built and then opened again, so that it takes in
        // the new contents on opening.
        cache()->SetCacheDirectory(nullptr);
        thumbt::BuildCache(thumbs, {{1, 3 << 20, 5}});
        ASSERT_TRUE(cache()->SetCacheDirectory(thumbs.c_str()));
        cache()->SetCacheSize(PrefThumbLimitKB(Preferences::thumbCacheMegs));
        ASSERT_GE(ThumbnailCacheKB(), 3 * 1024);
    }
};

// Clear empties the cache at once and keeps the stored limit; Cancel then
// changes no setting, and the cache stays empty.
TEST_F(PrefClearTest, ClearThenCancel)
{
    WhenShown run([this](wxDialog* d) {
        PreferencesDialog* p = static_cast<PreferencesDialog*>(d);
        EXPECT_EQ(p->usedLabel->GetLabel(), "(3M used)");
        EXPECT_TRUE(p->clearButton->IsEnabled());
        // The spin is changed before Clear on purpose. Clear must work with the stored 512
        // megabytes, so the limit stays at 524288 kilobytes and does not become 102400.
        p->thumbSizeSpin->SetValue(100);
        PressButton(d, wxID_CLEAR);
        EXPECT_EQ(p->usedLabel->GetLabel(), "(0M used)");
        EXPECT_FALSE(p->clearButton->IsEnabled());
        EXPECT_EQ(Limit(), 512 * 1024L);
        EXPECT_EQ(ThumbnailCacheKB(), 0);
        PressButton(d, wxID_CANCEL);
    });
    preferencesCommand(Parent());
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_EQ(Preferences::thumbCacheMegs, 512);
    EXPECT_EQ(Limit(), 512 * 1024L);
    EXPECT_EQ(ThumbnailCacheKB(), 0);
    EXPECT_FALSE(msgs.Has(Wrote()));
}

TEST_F(PrefClearTest, ClearThenOkAppliesTheSpin)
{
    WhenShown run([](wxDialog* d) {
        PreferencesDialog* p = static_cast<PreferencesDialog*>(d);
        p->thumbSizeSpin->SetValue(100);
        PressButton(d, wxID_CLEAR);
        PressButton(d, wxID_OK);
    });
    preferencesCommand(Parent());
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(Preferences::thumbCacheMegs, 100);
    EXPECT_EQ(Limit(), 100 * 1024L);
    // The 3 << 20 bytes are 3072 kilobytes. Clear reports them at once, before OK applies the new
    // size and writes the file.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Emptied 3072 Kbytes from thumbnail cache",
                                                 "Changed thumbnail cache size to 100 Megabytes",
                                                 Wrote()}));
}

// Below a megabyte the cache's use is shown in kilobytes, not as "0M".
TEST_F(PrefDialogTest, CacheUseBelowAMegabyteInKilobytes)
{
    // Megabytes take over at exactly 1 << 20 bytes and are rounded down, so 5000 bytes above 3
    // megabytes still read 3M. An empty cache is the exception and reads "(0M used)".
    const struct {
        long bytes;
        const char* label;
    } cases[] = {{728L << 10, "(728K used)"}, {1023L << 10, "(1023K used)"},
                 {1L << 20, "(1M used)"},    {(3L << 20) + 5000, "(3M used)"}};
    for (const auto& c : cases) {
        cache()->SetCacheDirectory(nullptr);
        // The byte count in the name gives each case a folder of its own, so thumbnails of an
        // earlier case cannot add to the total.
        const std::string folder = dir.File("cache" + std::to_string(c.bytes));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        thumbt::BuildCache(folder, {{1, c.bytes, 5}});
        ASSERT_TRUE(cache()->SetCacheDirectory(folder.c_str()));
        PreferencesDialog* dialog = new PreferencesDialog(Parent());
        EXPECT_EQ(dialog->usedLabel->GetLabel(), c.label) << c.bytes;
        EXPECT_TRUE(dialog->clearButton->IsEnabled());
        dialog->Destroy();
    }
}

TEST_F(PrefDialogTest, CacheWithoutFolderShowsNoUse)
{
    cache()->SetCacheDirectory(nullptr);
    PreferencesDialog* dialog = new PreferencesDialog(Parent());
    // With no cache folder the label is empty, unlike the "(0M used)" of an open but empty cache.
    // Clear is disabled in both situations.
    EXPECT_TRUE(dialog->usedLabel->GetLabel().empty());
    EXPECT_FALSE(dialog->clearButton->IsEnabled());
    dialog->Destroy();
}

TEST_F(PrefDialogTest, LabelsWholeAndApart)
{
    PreferencesDialog* dialog = new PreferencesDialog(Parent());
    std::vector<wxString> texts;
    for (wxWindow* child : dialog->GetChildren())
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
            dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxButton*>(child))
            texts.push_back(wxControl::RemoveMnemonics(child->GetLabel()));
    // Mnemonic marks were stripped above, so these are the words as the user reads them, and
    // moving a shortcut letter does not break the test.
    const char* const labels[] = {"Shadow Catalog", "Log File", "Thumbnail Directory",
                                  "Thumbnail Cache Size", "Memory Usage", "HDR Image Display",
                                  "On Startup", "Megabytes", "Clear", "Auto", "Local", "Human",
                                  "Reopen Last Catalog", "Empty Browser", "OK", "Cancel"};
    for (const char* label : labels)
        EXPECT_NE(std::find(texts.begin(), texts.end(), wxString(label)), texts.end()) << label;
    bvtest::CheckLooks(dialog, "preferences");
}

} // namespace
