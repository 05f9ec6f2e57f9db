#include "detached.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool (*gStartDetached)(const std::vector<std::string>& argv, std::string* why) = StartDetached;

namespace {

// In the grandchild: only calls that are safe after fork.
[[noreturn]] void ExecOrReport(char* const* args, int reportFd)
{
    execvp(args[0], args);
    const int error = errno;
    if (write(reportFd, &error, sizeof error) < 0) {
    }
    _exit(127);
}

} // namespace

// A double fork leaves no child to reap; a close-on-exec pipe tells an
// exec that failed from one that ran.
bool StartDetached(const std::vector<std::string>& argv, std::string* why)
{
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setsid();
        if (fork() == 0)
            ExecOrReport(args.data(), fds[1]);
        _exit(0);
    }
    close(fds[1]);
    int error = child < 0 ? errno : 0;
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ssize_t got;
        while ((got = read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof error))
            error = 0;
    }
    close(fds[0]);
    if (error && why)
        *why = std::strerror(error);
    return error == 0;
}
