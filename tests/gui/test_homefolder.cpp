// The folder tree's "Home directory" and "Desktop" of a home folder whose
// name is not ASCII, as the started program shows them. The toolkit keeps
// its own locale until the program takes the person's, so each locale is
// tried in a fresh process of this same program.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wx/frame.h> // before dirctrl.h, which needs wx's set-up
#include <wx/dirctrl.h>
#include <wx/treectrl.h>

#include "brevantoria_app.h"
#include "brevantoria_frame.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

const char kChildHome[] = "BV_TEST_HOME_FOLDER";

wxApp* MakeApp()
{
    return new BrevantoriaApp;
}

// The top item of the tree labelled label.
wxTreeItemId TopItem(wxTreeCtrl* tree, const wxString& label)
{
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = tree->GetRootItem();
    for (wxTreeItemId c = tree->GetFirstChild(root, cookie); c.IsOk();
         c = tree->GetNextChild(root, cookie))
        if (tree->GetItemText(c) == label)
            return c;
    return wxTreeItemId();
}

// Runs ChildProgram.ShowsHomeAndDesktop in a new process of this program
// with HOME at home and the locale; its exit status.
int RunChild(const std::string& home, const char* locale)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(kChildHome, home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        // As a desktop session sets it: LANG alone.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        unsetenv("LC_NUMERIC");
        setenv("LANG", locale, 1);
        execl("/proc/self/exe", "homefolder", "--gtest_filter=ChildProgram.*", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HomeFolder, NonAsciiHomeAndDesktopBrowseInEveryUtf8Locale)
{
    if (getenv(kChildHome))
        GTEST_SKIP() << "the child runs only its own test";
    for (const char* locale : {"C.UTF-8", "fr_FR.UTF-8"}) {
        const locale_t made = newlocale(LC_ALL_MASK, locale, (locale_t)0);
        if (made == (locale_t)0) {
            ADD_FAILURE() << locale << " missing: scripts/install-deps.sh makes it";
            continue;
        }
        freelocale(made);
        bvtest::TempDir top;
        const std::string home = top.path() + "/Mes Photos \xc3\x89t\xc3\xa9";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        for (const char* dir : {"/Desktop", "/Desktop/Trip", "/Pictures", "/.brevantoria",
                                "/.brevantoria/Preferences"})
            ASSERT_EQ(mkdir((home + dir).c_str(), 0755), 0) << dir;
        ASSERT_TRUE(bvtest::WriteFile(home + "/.brevantoria/Preferences/Brevantoria",
                                      "BrevantoriaPreferences = {\nRecentDirectory = " + home +
                                          "/Pictures\n}\t// BrevantoriaPreferences\n"));
        EXPECT_EQ(RunChild(home, locale), 0) << locale;
    }
}

TEST(ChildProgram, ShowsHomeAndDesktop)
{
    const char* home = getenv(kChildHome);
    if (!home)
        GTEST_SKIP() << "run by HomeFolder in a process of its own";
    bvtest::SetAppMaker(MakeApp);
    bvtest::StartInProgramLocale();
    ASSERT_TRUE(bvtest::StartWx()) << "no display: run under xvfb-run -a";
    Brevantoria_Frame* frame = static_cast<BrevantoriaApp*>(wxTheApp)->main_window();
    ASSERT_NE(frame, nullptr);
    bvtest::Yield(5);
    wxTreeCtrl* tree = frame->folderControl()->GetTreeCtrl();
    const wxString want = wxString::FromUTF8(home);
    const struct {
        wxString label, path;
    } tops[] = {{_("Home directory"), want}, {_("Desktop"), want + "/Desktop"}};
    for (const auto& t : tops) {
        const wxTreeItemId item = TopItem(tree, t.label);
        ASSERT_TRUE(item.IsOk()) << t.label;
        const wxDirItemData* data = dynamic_cast<wxDirItemData*>(tree->GetItemData(item));
        ASSERT_NE(data, nullptr) << t.label;
        EXPECT_EQ(data->m_path.utf8_string(), t.path.utf8_string()) << t.label;
        tree->Expand(item);
        bvtest::Yield(2);
        EXPECT_GT(tree->GetChildrenCount(item, false), 0u) << t.label << " shows no folder";
    }
}

} // namespace
