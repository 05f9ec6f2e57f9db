// A day of a user in the real program: the windows driven as a person
// drives them, from the first start to a second start that must find the
// day as it was left. The steps live in tests/gui/day/.
//
// Start-up runs once per process, so each session is a child process of
// its own, forked before the toolkit starts here (this process never starts
// it). Both children share the home folder made here; each reports its
// failed checks on standard error and through its exit code. At the end the
// screenshots of the day go into one labelled contact sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <execinfo.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gui/day/day.h"
#include "support/photoset.h"
#include "support/tempfile.h"
#include "support/tools.h"

namespace {

// The screenshots of the day in the order they were taken; with `all` the
// contact sheet too.
std::vector<std::string> DayShots(bool all)
{
    std::vector<std::pair<long long, std::string>> shots;
    if (DIR* d = opendir(day::ShotsDir().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st;
            if (name.rfind("day-", 0) == 0 && name.size() > 8 &&
                name.compare(name.size() - 4, 4, ".png") == 0 &&
                (all || name != "day-contact.png") &&
                stat((day::ShotsDir() + "/" + name).c_str(), &st) == 0)
                shots.emplace_back(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, name);
        }
        closedir(d);
    }
    std::sort(shots.begin(), shots.end());
    std::vector<std::string> names;
    for (const auto& shot : shots)
        names.push_back(shot.second);
    return names;
}

#ifndef __SANITIZE_ADDRESS__ // the sanitizer's own report says more
// A session that dies writes its stack to standard error before the
// signal takes it: a crash seen once in a loaded run must be traceable
// from the log alone. Only async-signal-safe calls here.
void ReportCrash(int sig)
{
    static const char head[] = "day: the session crashed; its stack:\n";
    ssize_t ignored = write(2, head, sizeof head - 1);
    (void)ignored;
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::signal(sig, SIG_DFL);
    raise(sig);
}

void ReportCrashes()
{
    static char altstack[64 * 1024];
    stack_t ss = {};
    ss.ss_sp = altstack;
    ss.ss_size = sizeof altstack;
    sigaltstack(&ss, nullptr);
    // backtrace loads libgcc on first use, which is not safe in a handler.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction sa = {};
    sa.sa_handler = ReportCrash;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
}
#else
void ReportCrashes() {}
#endif

// Runs a session in a child; its exit status (failed checks), or -1 when
// it died.
int Session(const day::Day& d, int session)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ReportCrashes();
        _exit(day::RunSession(d, session));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "day: session %d died of signal %d\n", session, WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One sheet of every shot, each labelled with its name, for a person.
bool ContactSheet(const std::vector<std::string>& shots, const std::string& sheet)
{
    std::vector<std::string> args = {"montage", "-font", "DejaVu-Sans", "-pointsize", "11",
                                      "-label", "%t", "-background", "#d8d8d8"};
    for (const std::string& s : shots)
        args.push_back(day::ShotsDir() + "/" + s);
    for (const char* a : {"-tile", "6x", "-geometry", "300x220>+6+6", "-title", "A day of a user",
                          "-depth", "8"})
        args.push_back(a);
    args.push_back(sheet);
    std::string err;
    const int status = bvtest::RunTool(args, nullptr, &err);
    if (status != 0)
        std::fprintf(stderr, "montage failed (%d): %s\n", status, err.c_str());
    return status == 0;
}

TEST(DayOfUser, InTheRealWindowsAndAgainAfterRestart)
{
    ASSERT_TRUE(bvtest::RequirePhotoTools());
    ASSERT_TRUE(bvtest::RequireTool("montage", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("xdotool", "xdotool"));
    bvtest::TempDir home;
    day::Day d;
    d.home = home.path();
    d.photos = d.home + "/Photos";
    d.work = d.home + "/Work";
    d.catalog = d.home + "/Day.qvc";
    d.shots = day::ShotsDir();
    mkdir(d.photos.c_str(), 0755);
    mkdir(d.work.c_str(), 0755);
    mkdir(d.shots.c_str(), 0755);
    for (const std::string& old : DayShots(true))
        std::remove((d.shots + "/" + old).c_str());

    int files = 0;
    ASSERT_TRUE(bvtest::MakePhotoFolder(d.photos, &files));
    ASSERT_EQ(files, 40);

    EXPECT_EQ(Session(d, 1), 0) << "the first session (its failed checks above)";
    EXPECT_EQ(Session(d, 2), 0) << "the second session (its failed checks above)";

    const std::vector<std::string> shots = DayShots(false);
    EXPECT_FALSE(shots.empty());
    const std::string sheet = d.shots + "/day-contact.png";
    EXPECT_TRUE(ContactSheet(shots, sheet));
    std::printf("day: %zu screenshots, contact sheet %s\n", shots.size(), sheet.c_str());
}

} // namespace
