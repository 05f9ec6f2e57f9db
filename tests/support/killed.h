// A child process killed with SIGKILL at a random moment while it writes.
// The child reports each step it completed (a number) through a pipe, so
// the parent knows what it must find after the kill.
#ifndef BV_TESTS_SUPPORT_KILLED_H
#define BV_TESTS_SUPPORT_KILLED_H

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bvtest {

// The seed of a run's kill moments: $BV_KILL_SEED, else the clock; tests
// name it in their failures so that a run can be repeated.
inline unsigned KillSeed()
{
    const char* s = std::getenv("BV_KILL_SEED");
    return s && *s ? (unsigned)std::strtoul(s, nullptr, 10) : (unsigned)std::time(nullptr);
}

// A pipe write of one int is atomic, and what is written survives the
// writer's death.
inline void ReportStep(int fd, int step)
{
    if (::write(fd, &step, sizeof step) != (ssize_t)sizeof step)
        _exit(4);
}

struct KilledChild {
    bool killed = false;       // died of our SIGKILL
    int status = 0;            // waitpid's status
    std::vector<int> done;     // the steps it reported, in order
};

// Forks a child that runs work(report_fd) and then waits to be killed;
// the child's pid, or -1 (with fds closed) when it cannot be started.
template <class Work> pid_t StartChild(Work work, int fds[2])
{
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        work(fds[1]);
        for (;;)
            pause();
    }
    close(fds[1]);
    return pid;
}

// Kills the child after delayMicros (unless it died before) and collects
// what it reported besides the steps already in out.
inline void KillAndCollect(pid_t pid, int readFd, long delayMicros, KilledChild* out)
{
    // A child that dies of itself sooner is not waited for.
    pid_t gone = 0;
    for (long waited = 0; waited < delayMicros && gone == 0; waited += 1000) {
        usleep((useconds_t)std::min(1000L, delayMicros - waited));
        gone = waitpid(pid, &out->status, WNOHANG);
    }
    if (gone == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &out->status, 0);
    }
    out->killed = WIFSIGNALED(out->status) && WTERMSIG(out->status) == SIGKILL;
    int step = 0;
    while (read(readFd, &step, sizeof step) == (ssize_t)sizeof step)
        out->done.push_back(step);
    close(readFd);
}

// Forks a child that runs work(report_fd) and then waits to be killed;
// kills it after delayMicros (unless it died before) and collects what it
// reported.
template <class Work> KilledChild RunKilled(Work work, long delayMicros)
{
    KilledChild out;
    int fds[2];
    const pid_t pid = StartChild(work, fds);
    if (pid > 0)
        KillAndCollect(pid, fds[0], delayMicros, &out);
    return out;
}

// As RunKilled, but the delay runs from the child's report of step mark,
// so that the kills fall within a stretch of its work however long what
// comes before takes. A child that ends without reporting it is killed at
// once, and so is one that reports nothing for 10 s.
template <class Work> KilledChild RunKilledAfter(Work work, int mark, long delayMicros)
{
    KilledChild out;
    int fds[2];
    const pid_t pid = StartChild(work, fds);
    if (pid < 0)
        return out;
    int step = 0;
    pollfd wait = {fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) == 1 && read(fds[0], &step, sizeof step) == (ssize_t)sizeof step) {
        out.done.push_back(step);
        if (step == mark)
            break;
    }
    const bool marked = !out.done.empty() && out.done.back() == mark;
    KillAndCollect(pid, fds[0], marked ? delayMicros : 0, &out);
    return out;
}

} // namespace bvtest

#endif
