// The program killed (SIGKILL: a crash, a power cut) at random moments
// after it made a catalog and after it switched to another one. The next
// start-up must reopen the catalog it was using, as after a quit, and find
// the preferences file whole: the last one written or none at all.
//
// Start-up runs once per process: each session is a child process of its
// own, the killed one and the one that starts after it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <wx/filename.h>

#include "dbhlink.h"
#include "main.h"
#include "pmainw.h"
#include "preference.h"
#include "session_fixture.h"
#include "support/killed.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::Checks;
using bvtest::Program;

// Every other kill falls within the first few milliseconds, where the
// catalog is opened and the preferences written.
enum { ROUNDS = 8, MAX_DELAY_MICROS = 60000, EARLY_DELAY_MICROS = 4000 };
enum { STEP_STARTED = 1, STEP_DONE = 2 };
// Exit codes of the session after the kill: 10 + the index of the catalog
// it opened among the candidates, 9 none; 99 no display.
enum { OPENED_NONE = 9, OPENED_FIRST = 10, NO_DISPLAY = 99 };

struct Home {
    bvtest::TempDir dir;
    std::string Base() const { return dir.path() + "/.brevantoria"; }
    std::string Prefs() const { return Base() + "/Preferences/Brevantoria"; }
    std::string Catalog(const char* name) const { return dir.path() + "/" + name + ".qvc"; }
};

// A session quit as a person quits: the catalogs opened in turn, then
// Ctrl-Q. Exits with the number of failed checks.
[[noreturn]] void QuitSession(const Home& h, const std::vector<std::string>& catalogs)
{
    setenv("HOME", h.dir.path().c_str(), 1);
    if (!bvtest::StartWx())
        _exit(NO_DISPLAY);
    Checks c;
    Program p;
    StartBrevantoria();
    for (const std::string& path : catalogs)
        c.Expect(gMain->OpenCatalog(path.c_str()), "opened " + path);
    ExitBrevantoria();
    delete gMain;
    gMain = nullptr;
    _exit(c.failed);
}

// The session that is killed: started, then act, then it waits.
template <class Act> void KilledSession(const Home& h, int report, Act act)
{
    setenv("HOME", h.dir.path().c_str(), 1);
    if (!bvtest::StartWx())
        _exit(NO_DISPLAY);
    new Program;  // lives until the kill
    StartBrevantoria();
    bvtest::ReportStep(report, STEP_STARTED);
    if (!act())
        _exit(3);
    bvtest::ReportStep(report, STEP_DONE);
}

// The next start-up: which of candidates it opened (writable, first in the
// recent list), as an exit code.
[[noreturn]] void NextSession(const Home& h, const std::vector<std::string>& candidates)
{
    setenv("HOME", h.dir.path().c_str(), 1);
    if (!bvtest::StartWx())
        _exit(NO_DISPLAY);
    Program p;
    StartBrevantoria();
    int code = OPENED_NONE;
    PContext* ctx = gMain->catalog();
    if (ctx->Ready()) {
        code = 1;  // a catalog, but not a candidate
        const std::string first(GetCatalogFullName().utf8_str());
        for (size_t i = 0; i < candidates.size(); i++)
            if (first == candidates[i] && !ctx->ReadOnly())
                code = OPENED_FIRST + (int)i;
    }
    ExitBrevantoria();
    delete gMain;
    gMain = nullptr;
    _exit(code);
}

template <class Session> int RunSession(Session session)
{
    const pid_t pid = fork();
    if (pid == 0)
        session();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The preferences file is missing (never written) or whole: it ends with
// its last line and every line reads.
void ExpectWholeOrNone(const Home& h)
{
    if (access(h.Prefs().c_str(), F_OK) != 0)
        return;
    const std::string text = bvtest::ReadFile(h.Prefs());
    const std::string last = "}\t// BrevantoriaPreferences\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
    FreePreferences();
    BuildPreferenceLinks();
    EXPECT_EQ(ReadPreferenceText(text.data(), text.size(), h.Prefs().c_str()), 0) << text;
    FreePreferences();
}

struct Scenario {
    const char* name;
    // Catalogs opened and quit before the killed session, in turn.
    std::vector<const char*> before;
    // What the killed session does: open this catalog...
    const char* opens;
    // ...or switch to this entry of the recent list (when opens is null).
    int recentEntry;
    // Opened by the next start-up when the killed session was done, and
    // otherwise the one it may have had.
    const char* after;
    const char* otherwise;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class CatalogKilled : public testing::TestWithParam<Scenario> {};

TEST_P(CatalogKilled, NextStartReopensTheCatalogInUse)
{
    const Scenario& s = GetParam();
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int done = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE(std::string(s.name) + ", seed " + std::to_string(seed) + ", round " +
                     std::to_string(round));
        Home h;
        std::vector<std::string> before;
        for (const char* name : s.before)
            before.push_back(h.Catalog(name));
        if (!before.empty()) {
            ASSERT_EQ(RunSession([&] { QuitSession(h, before); }), 0);
        }
        const std::string opens = s.opens ? h.Catalog(s.opens) : "";
        const long delay = std::uniform_int_distribution<long>(
            0, round % 2 ? EARLY_DELAY_MICROS : MAX_DELAY_MICROS)(rng);
        const bvtest::KilledChild child = bvtest::RunKilledAfter(
            [&](int fd) {
                KilledSession(h, fd, [&] {
                    if (s.opens)
                        return gMain->OpenCatalog(opens.c_str());
                    openRecentCatalog((unsigned long)s.recentEntry);
                    return gMain->catalog()->Ready();
                });
            },
            STEP_STARTED, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        ASSERT_FALSE(child.done.empty()) << "the session did not start";
        ExpectWholeOrNone(h);

        const bool finished = child.done.back() == STEP_DONE;
        done += finished;
        const std::vector<std::string> candidates = {h.Catalog(s.after),
                                                     s.otherwise ? h.Catalog(s.otherwise) : ""};
        const int opened = RunSession([&] { NextSession(h, candidates); });
        if (finished)
            EXPECT_EQ(opened, OPENED_FIRST) << "after the kill of a session done";
        else
            EXPECT_TRUE(opened == OPENED_FIRST || opened == OPENED_FIRST + 1 ||
                        (!s.otherwise && opened == OPENED_NONE))
                << "opened " << opened;
        ExpectWholeOrNone(h);
    }
    std::printf("[ killed ] %s: %d rounds, %d killed after the catalog was open\n", s.name,
                ROUNDS, done);
    EXPECT_GT(done, 0) << "no kill fell after the catalog was open";
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, CatalogKilled,
    testing::Values(Scenario{"made on a first start", {}, "Made", 0, "Made", nullptr},
                    Scenario{"made beside another", {"Old"}, "Made", 0, "Made", "Old"},
                    Scenario{"switched in the recent list", {"Trip", "Home"}, nullptr, 1, "Trip",
                             "Home"}),
    [](const testing::TestParamInfo<Scenario>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; p++)
            if (std::isalnum((unsigned char)*p))
                name += *p;
        return name;
    });

} // namespace
