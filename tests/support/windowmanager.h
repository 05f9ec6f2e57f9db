// A window manager (openbox) on the test's own display, for the window
// tests that need what a person's desktop does: frames sized after they
// map, and an active window that follows the newest one. Start it before
// the toolkit.
#ifndef BV_TESTS_SUPPORT_WINDOWMANAGER_H
#define BV_TESTS_SUPPORT_WINDOWMANAGER_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace bvtest {

// Starts openbox and waits until it manages windows; 0 when it is not
// installed or does not start. ready: a file to make once it runs (in a
// folder of the test's own).
inline pid_t StartWindowManager(const std::string& ready)
{
    const std::string command = "touch " + ready;
    const char* argv[] = {"openbox", "--sm-disable", "--startup", command.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openbox", &quiet, nullptr, const_cast<char**>(argv),
                                environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0)
        return 0;
    for (int i = 0; i < 600; ++i) {
        if (access(ready.c_str(), F_OK) == 0)
            return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return 0;
        usleep(50 * 1000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
}

inline void StopWindowManager(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace bvtest

#endif
