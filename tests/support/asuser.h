// Runs a piece of a test as an ordinary user: root is refused nothing by
// file permissions, so a permission fault shows only to another user. The
// work runs in a forked child which, when the test runs as root, first
// gives up root for the user "nobody" (65534) for good.
#ifndef BV_TESTS_SUPPORT_ASUSER_H
#define BV_TESTS_SUPPORT_ASUSER_H

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace bvtest {

enum { AS_USER_NO_DROP = 250, AS_USER_NO_CHILD = 251, AS_USER_DIED = 252 };

// work's result (0 to 249) as the child's exit code; AS_USER_NO_DROP when
// root could not be given up, AS_USER_NO_CHILD when no child could be
// started, AS_USER_DIED when the child died of a signal.
template <class Work> int AsOrdinaryUser(Work work)
{
    const pid_t child = fork();
    if (child < 0)
        return AS_USER_NO_CHILD;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(AS_USER_NO_DROP);
        const int result = work();
        _exit(result < 0 || result >= AS_USER_NO_DROP ? AS_USER_NO_DROP - 1 : result);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return AS_USER_DIED;
    return WEXITSTATUS(status);
}

} // namespace bvtest

#endif
