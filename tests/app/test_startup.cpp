// Start-up and shutdown run once per process, so each scenario runs in a
// fresh process of its own (a death-test child), with its own home folder.
// The child reports failed checks on standard error and through its exit
// code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "dbhlink.h"
#include "dmessage.h"
#include "logmessage.h"
#include "main.h"
#include "pmainw.h"
#include "preference.h"
#include "session_fixture.h"
#include "support/controllerfixture.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::Checks;
using bvtest::Program;

// Sets HOME to a fresh folder before the toolkit looks at it.
std::string NewHome(const bvtest::TempDir& home)
{
    setenv("HOME", home.path().c_str(), 1);
    return home.path() + "/.brevantoria";
}

// Writes the preferences file as the program writes it, with the
// settings that set gives.
void WritePreferences(const std::string& base, const std::function<void()>& set)
{
    FreePreferences();
    BuildPreferenceLinks();
    set();
    const std::string text = PreferenceText();
    FreePreferences();
    wxFileName::Mkdir(base + "/Preferences", 0755, wxPATH_MKDIR_FULL);
    bvtest::WriteFile(base + "/Preferences/Brevantoria", text);
}

// Writes a preferences file that reopens path at start-up.
void PreferencesReopening(const std::string& base, const std::string& path)
{
    WritePreferences(base, [&] {
        gStartupOption = 1;
        gPrefLink->FindVar("RecentCatalog")->InsertSVal(path.c_str(), 0);
        gPrefLink->FindVar("RecentCatalog")->SetNValues(1);
    });
}

size_t Find(const std::string& text, const std::string& part) { return text.find(part); }

int EmptyBrowserScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    WritePreferences(base, [] {
        gStartupOption = 0;
        gPrefLink->FindVar("StartupOption")->SetNValues(1);
    });
    Program p;
    StartBrevantoria();
    const std::string shadow = base + "/Caches/Brevantoria.qvc";
    const auto& calls = p.gui.frame->calls;
    c.Expect(p.Message() == "Select catalog", "message line: " + p.Message());
    size_t opened = 0, select = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i] == "ShowMessage(Opened shadow catalog '" + shadow + "',0)")
            opened = i + 1;
        if (calls[i] == "ShowMessage(Select catalog,0)")
            select = i + 1;
    }
    c.Expect(opened > 0 && select > opened, "shadow catalog shown before \"Select catalog\"");
    c.Expect(p.gui.frame->Last() == "menu_sync()", "menus synchronised last");
    c.Expect(p.browser->denom == 2, "large thumbnails");
    c.Expect(GetCatalogDir() == wxFileName::GetHomeDir(), "catalog folder is home");
    c.Expect(GetCatalogFullName().empty(), "no recent catalog");
    c.Expect(p.gui.exchange.liveOptions == 1, "print options made");
    c.Expect(gMain->thumbnailer()->IsOpen(), "thumbnail cache open");
    const std::string log = base + "/Logs/Brevantoria.log";
    ExitBrevantoria();
    const std::string text = bvtest::ReadFile(log);
    c.Expect(Find(text, "Opened shadow catalog '" + shadow + "'") != std::string::npos,
             "log names the shadow catalog:\n" + text);
    c.Expect(Find(text, "Database Statistics") == std::string::npos, "no statistics");
    c.Expect(access((base + "/Preferences/Brevantoria").c_str(), F_OK) == 0, "preferences");
    c.Expect(p.gui.exchange.liveOptions == 0, "print options deleted");
    c.Expect(!gMain->thumbnailer()->IsOpen(), "thumbnail cache closed");
    c.Expect(gMessager == nullptr, "router gone");
    return c.failed;
}

int ReopenScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    const std::string path = home.path() + "/Trip.qvc";
    {
        PContext made;
        made.OpenDB(path.c_str(), false);
        made.CloseDB();
    }
    PreferencesReopening(base, path);
    Program p;
    StartBrevantoria();
    c.Expect(std::string(p.gui.frame->GetTitle().utf8_str()) == "Brevantoria - Trip",
             "title: " + std::string(p.gui.frame->GetTitle().utf8_str()));
    c.Expect(gMain->catalog()->Ready(), "catalog open");
    c.Expect(GetCatalogDir() == wxString(home.path()), "catalog folder");
    dmessage(DMCmemory, "no memory for a test block", "test_startup.cpp", 1);
    dmessage(DMCinfo, "before shutdown", "test_startup.cpp", 2);
    const std::string log = base + "/Logs/Brevantoria.log";
    ExitBrevantoria();
    const std::string text = bvtest::ReadFile(log);
    const size_t read = Find(text, "Read preferences from '");
    const size_t shadow = Find(text, "Opened shadow catalog '");
    const size_t opened = Find(text, "catalog '" + path + "'");
    const size_t before = Find(text, "before shutdown");
    const size_t stats = Find(text, "==== Database Statistics ====");
    c.Expect(read < shadow && shadow < opened && opened < before && before < stats &&
                 stats != std::string::npos,
             "log order:\n" + text);
    c.Expect(Find(text, "no memory for a test block") < before, "memory message logged");
    c.Expect(access((home.path() + "/Trip.lock").c_str(), F_OK) == 0, "lock kept until exit");
    delete gMain;
    gMain = nullptr;
    c.Expect(access((home.path() + "/Trip.lock").c_str(), F_OK) != 0, "lock removed");
    return c.failed;
}

// Bytes of no preferences file: lines that start with neither a name
// nor a comment.
std::string Garbage()
{
    std::string bytes;
    for (int i = 0; i < 3000; i++)
        bytes += char((i * 131 + 7) % 251);
    return bytes;
}

// Notes the text of each message box and answers OK.
class NoteAlert : public wxExpectModalBase<wxMessageDialog, NoteAlert> {
public:
    explicit NoteAlert(std::vector<std::string>* seen) : seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        seen->push_back(std::string((box->GetTitle() + ": " + box->GetMessage()).utf8_str()));
        return wxID_OK;
    }

private:
    std::vector<std::string>* seen;
};

// A photo of a folder, in no catalog, shown alone and given a title
// through the change protocol, as the Set commands give it.
void SetTitleOfAPictureInNoCatalog(const char* title)
{
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource("/photos");
    ctx->Display().NewRecord() = bvtest::SamplePhoto(0, ctx->Display().GetFieldInfo());
    ctx->Reconcile();
    gMain->NewChange("Set");
    gMain->ChangeRecord(0).SetField(PDBFtitle, title);
    gMain->CompleteChange();
}

std::string TitleShown()
{
    const char* t = PDBgetField(gMain->catalog()->Display()[0], PDBFtitle).GetString(0);
    return t ? t : "";
}

// Starts the program (its windows made) over a preferences file of these
// bytes; the boxes start-up showed.
std::vector<std::string> StartOver(const std::string& base, const std::string& bytes)
{
    wxFileName::Mkdir(base + "/Preferences", 0755, wxPATH_MKDIR_FULL);
    bvtest::WriteFile(base + "/Preferences/Brevantoria", bytes);
    std::vector<std::string> boxes;
    wxTEST_DIALOG(StartBrevantoria(), NoteAlert(&boxes));
    return boxes;
}

void ExpectOneBox(Checks& c, const std::vector<std::string>& boxes, const std::string& said)
{
    c.Expect(boxes.size() == 1 && boxes[0] == said,
             "one alert naming the file: " + (boxes.empty() ? "none" : boxes[0]));
}

int DamagedPreferencesScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    const std::string prefs = base + "/Preferences/Brevantoria";
    const std::string aside = prefs + ".damaged";
    Program p;
    const std::vector<std::string> boxes = StartOver(base, Garbage());
    ExpectOneBox(c, boxes,
                 "Alert: Cannot read preferences from '" + prefs +
                     "': default preferences are used, and the damaged file is kept as '" + aside +
                     "'");
    c.Expect(p.Message() == "Select catalog", "message line: " + p.Message());
    c.Expect(p.gui.frame->Count("SetTitle") == 0, "title as always");
    c.Expect(Preferences::memoryCacheMegs == 128 && gStartupOption == 1, "defaults");
    c.Expect(gMain->thumbnailer()->IsOpen(), "thumbnail cache in its default folder");
    c.Expect(bvtest::ReadFile(aside) == Garbage(), "damaged file kept aside");
    const std::string log = base + "/Logs/Brevantoria.log";
    ExitBrevantoria();
    c.Expect(bvtest::ReadFile(aside) == Garbage(), "damaged file kept after exit");
    c.Expect(bvtest::ReadFile(prefs).rfind("BrevantoriaPreferences = {", 0) == 0,
             "new preferences written");
    const std::string text = bvtest::ReadFile(log);
    c.Expect(Find(text, "Cannot read preferences from '" + prefs + "'") != std::string::npos &&
                 Find(text, "in settings") == std::string::npos,
             "log says it once, without the garbage:\n" + text);
    return c.failed;
}

// A preferences file cut inside its last line, the shadow catalog's path:
// the half path is not taken (it would make a new, empty shadow catalog
// beside the real one), the file is kept aside, and the box says so once.
int CutPreferencesScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    const std::string cut = "BrevantoriaPreferences = {\nStartupOption = 0\nShadowCatalog = " +
                            base + "/Caches/Brev";
    Program p;
    const std::string prefs = base + "/Preferences/Brevantoria";
    const std::string shadow = base + "/Caches/Brevantoria.qvc";
    ExpectOneBox(c, StartOver(base, cut),
                 "Alert: Preferences file '" + prefs +
                     "' is cut short: the settings of its whole lines are used, the others take "
                     "their defaults, and the file is kept as '" + prefs + ".damaged'");
    c.Expect(gStartupOption == 0, "the whole line read");
    c.Expect(std::string(gShadowCatalog) == shadow, "shadow catalog: " + std::string(gShadowCatalog));
    c.Expect(access((base + "/Caches/Brev").c_str(), F_OK) != 0, "no catalog at the half path");
    ExitBrevantoria();
    c.Expect(bvtest::ReadFile(prefs + ".damaged") == cut, "the cut file kept aside");
    const std::string saved = bvtest::ReadFile(prefs);
    c.Expect(saved.find("ShadowCatalog = " + shadow + "\n") != std::string::npos &&
                 saved.find("StartupOption = 0\n") != std::string::npos,
             "saved:\n" + saved);
    return c.failed;
}

// The second of two instances on one home: started once the first is up,
// it opens the catalog the first holds and quits while the first runs on.
int SecondInstance(int goFd)
{
    char go = 0;
    if (read(goFd, &go, 1) != 1)
        return 98;
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    Program p;
    StartBrevantoria();
    dmessage(DMCinfo, "the second instance at work", "test_startup.cpp", 3);
    // The first holds the shadow catalog: a title on a picture in no
    // catalog cannot be kept here, and is refused with a box saying why.
    std::vector<std::string> boxes;
    wxTEST_DIALOG(SetTitleOfAPictureInNoCatalog("Harbour"), NoteAlert(&boxes).Optional());
    c.Expect(TitleShown().empty(), "the title refused, not shown: " + TitleShown());
    c.Expect(boxes.size() == 1 && boxes[0].rfind("Change Not Kept: ", 0) == 0 &&
                 Find(boxes[0], "another copy of Brevantoria has it open") != std::string::npos,
             "one box with the reason: " + (boxes.empty() ? "none" : boxes[0]));
    ExitBrevantoria();
    return c.failed;
}

// Two instances on one home write one log: the second neither empties it
// nor moves it aside, and the first's later lines follow the second's; the
// first start kept the log of the run before.
int TwoInstancesScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    const std::string log = base + "/Logs/Brevantoria.log";
    wxFileName::Mkdir(base + "/Logs", 0755, wxPATH_MKDIR_FULL);
    bvtest::WriteFile(log, "the run before\n");
    const std::string path = home.path() + "/Trip.qvc";
    {
        PContext made;
        made.OpenDB(path.c_str(), false);
        made.CloseDB();
    }
    PreferencesReopening(base, path);
    int go[2];
    if (pipe(go) != 0)
        return 97;
    // Forked before the toolkit starts: each process has its own display
    // connection.
    const pid_t second = fork();
    if (second == 0)
        std::_Exit(SecondInstance(go[0]));
    Checks c;
    if (second < 0 || !bvtest::StartWx())
        return 99;
    Program p;
    StartBrevantoria();
    dmessage(DMCinfo, "the first instance before the second", "test_startup.cpp", 1);
    c.Expect(write(go[1], "g", 1) == 1, "second instance started");
    int status = -1;
    waitpid(second, &status, 0);
    c.Expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "second instance ran its checks");
    dmessage(DMCinfo, "the first instance after the second", "test_startup.cpp", 2);
    ExitBrevantoria();
    const std::string text = bvtest::ReadFile(log);
    const size_t before = Find(text, "the first instance before the second");
    const size_t middle = Find(text, "the second instance at work");
    const size_t after = Find(text, "the first instance after the second");
    c.Expect(before < middle && middle < after && after != std::string::npos,
             "every line of both, in order:\n" + text);
    c.Expect(text.find('\0') == std::string::npos, "no zero byte in the log:\n" + text);
    c.Expect(bvtest::ReadFile(log + ".1") == "the run before\n", "the run before kept");
    c.Expect(Find(text, "the run before") == std::string::npos, "a new log begun");
    const size_t stats = Find(text, "==== Database Statistics ====");
    c.Expect(stats > middle && stats < after && text.find("Statistics", after) != std::string::npos,
             "the statistics of each at its exit:\n" + text);
    return c.failed;
}

// A first start whose preferences file puts the thumbnail cache
// elsewhere: the folder of the shadow catalog is made all the same, the
// shadow catalog opens, and a title on a picture in no catalog is in it
// after the exit.
int ThumbnailsElsewhereScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    const std::string thumbs = home.path() + "/thumbs";
    WritePreferences(base, [&] {
        std::snprintf(Preferences::thumbCacheDir, PREF_PATH_SIZE, "%s", thumbs.c_str());
        gPrefLink->FindVar("ThumbnailCacheDirectory")->SetNValues(1);
        gStartupOption = 0;
        gPrefLink->FindVar("StartupOption")->SetNValues(1);
    });
    Program p;
    std::vector<std::string> boxes;
    wxTEST_DIALOG(StartBrevantoria(), NoteAlert(&boxes).Optional());
    c.Expect(boxes.empty(), "no box at start: " + (boxes.empty() ? "" : boxes[0]));
    const std::string shadow = base + "/Caches/Brevantoria.qvc";
    c.Expect(std::string(Preferences::thumbCacheDir) == thumbs, "thumbnails elsewhere");
    c.Expect(gMain->catalog()->ShadowReady(), "shadow catalog open");
    wxTEST_DIALOG(SetTitleOfAPictureInNoCatalog("Harbour"), NoteAlert(&boxes).Optional());
    c.Expect(TitleShown() == "Harbour", "title shown: " + TitleShown());
    const std::string log = base + "/Logs/Brevantoria.log";
    ExitBrevantoria();
    c.Expect(bvtest::ReadFile(shadow).find("Harbour") != std::string::npos,
             "the title kept in the shadow catalog");
    const std::string text = bvtest::ReadFile(log);
    c.Expect(Find(text, "Cannot capture lock file") == std::string::npos, "no lock warning:\n" + text);
    return c.failed;
}

// The last catalog not found at a start (its folder renamed): it stays
// in the recent list, and one box says why it was not opened.
int LastCatalogNotFoundScenario()
{
    bvtest::TempDir home;
    const std::string base = NewHome(home);
    Checks c;
    if (!bvtest::StartWx())
        return 99;
    const std::string path = home.path() + "/Trips/Trip.qvc";
    PreferencesReopening(base, path);
    Program p;
    std::vector<std::string> boxes;
    wxTEST_DIALOG(StartBrevantoria(), NoteAlert(&boxes).Optional());
    ExpectOneBox(c, boxes,
                 "Alert: Catalog '" + path + "' was not opened: its folder '" + home.path() +
                     "/Trips' is not there (renamed or moved, or on a disk that is not "
                     "mounted). It stays in File > Switch Catalog: choose it there once it "
                     "is back.");
    c.Expect(p.Message() == "Select catalog", "message line: " + p.Message());
    c.Expect(std::string(GetCatalogFullName().utf8_str()) == path, "still first in the list");
    ExitBrevantoria();
    c.Expect(Find(bvtest::ReadFile(base + "/Preferences/Brevantoria"), path) != std::string::npos,
             "kept in the preferences file");
    return c.failed;
}

TEST(Startup, ThumbnailsElsewhereStillMakeTheShadowCatalogsFolder)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(ThumbnailsElsewhereScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, LastCatalogNotFoundStaysInTheListAndIsSaidOnce)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(LastCatalogNotFoundScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, EmptyBrowser)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(EmptyBrowserScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, DamagedPreferencesAreSaidKeptAsideAndDefaultsUsed)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(DamagedPreferencesScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, TwoInstancesOnOneHomeKeepEachOthersLogLines)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(TwoInstancesScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, CutPreferencesAreSaidKeptAsideAndTheirHalfLineUnused)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(CutPreferencesScenario()), testing::ExitedWithCode(0), "");
}

TEST(Startup, ReopensTheLastCatalogAndLogsStatisticsAtExit)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(ReopenScenario()), testing::ExitedWithCode(0), "");
}

} // namespace
