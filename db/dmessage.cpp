/*
 * Carries out one message as a set of actions given by its class's flags. dmessagef formats into a
 * buffer of its thread and passes the text to dmessage, which first records where the message came
 * from, then lets the thread's listener and the call hook see it, and then keeps, prints, logs,
 * alerts, aborts or exits as the flags ask. Each action done clears its bit in pending, and the
 * bits cleared are the result.
 */
#include "dmessage.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

const char* const dmessage_class_name[DMCnclasses] = {
    "assert", "memory", "system", "parameter", "resource",
    "data", "input", "warning", "info", "trace"};

// Sums of the DMF bits: 15 is keep, log, stderr and alert; 31 adds exit, 47 adds abort; 3 only
// keeps and logs.
int dmessage_class_flags[DMCnclasses] = {47, 31, 15, 15, 15, 15, 15, 3, 3, 1};
int dmessage_last_class = DMCnclasses;
FILE* dmessage_logfp = nullptr;
DMessageCallHook dmessage_call = nullptr;
DMessageAlertHook dmessage_alert = nullptr;
DMessageExitFunc dmessage_exit = std::exit;
DMessageAbortFunc dmessage_abort = std::abort;

char dmessage_buf[DMESSAGE_BUFSIZE];

const char* dmessage_file[DMCnclasses];
int dmessage_line[DMCnclasses];
int dmessage_class_done[DMCnclasses];
const char* dmessage_record[DMCnclasses];
char dmessage_mine[DMCnclasses][DMESSAGE_KEEPSIZE];

// Helper threads report too (a resampler's trace, a decoder's warning):
// each formats into its own buffer, and the records of the last message
// of each class change under one lock, never held while a hook runs.
static thread_local char formatted[DMESSAGE_BUFSIZE];

static thread_local DMessageListener* listener;

DMessageListener* dmessage_listen(DMessageListener* l)
{
    DMessageListener* before = listener;
    listener = l;
    return before;
}

static std::mutex& records_lock()
{
    static std::mutex lock;
    return lock;
}

static const char* shown_file(const char* file)
{
    if (!file)
        return nullptr;
    const char* cut = std::strrchr(file, '/');
    if (!cut)
        cut = std::strrchr(file, '\\');
    return cut ? cut + 1 : file;
}

// A message that already gives a system reason gets no other: errno at
// the call may be that very reason again or a later call's (a clean-up's).
static bool gives_reason(const char* msg)
{
    // Compares with the texts strerror gives in the current locale, so a reason written in other
    // words is not noticed.
    for (int e = 1; e < 134; e++)
        if (std::strstr(msg, std::strerror(e)))
            return true;
    return false;
}

static bool write_line(FILE* fp, unsigned cls, const char* msg, const char* file,
                       unsigned line, bool with_errno, int err)
{
    if (file)
        std::fprintf(fp, "%s@%u>%s: %s", file, line, dmessage_class_name[cls], msg);
    else
        std::fprintf(fp, "%s: %s", dmessage_class_name[cls], msg);
    if (with_errno && err != 0 && !gives_reason(msg))
        std::fprintf(fp, ": %s\n", std::strerror(err));
    else
        std::fputc('\n', fp);
    // Flushed per line, so the text is out before a later abort or exit; a failed flush leaves the
    // action pending.
    return std::fflush(fp) == 0;
}

int dmessage(unsigned cls, const char* message, const char* file, unsigned line)
{
    if (cls >= DMCnclasses)
        return 0;
    // Saved before anything else, as the hooks and the output below may change errno.
    const int err = errno;
    const int flags = dmessage_class_flags[cls];
    int pending = flags;
    if (!message || !*message)
        message = "(missing message)";
    file = shown_file(file);

    {
        std::lock_guard<std::mutex> hold(records_lock());
        dmessage_file[cls] = file;
        dmessage_line[cls] = (int)line;
        dmessage_class_done[cls] = flags;
        // Holds the lowest class number reported so far, not the latest.
        if ((int)cls < dmessage_last_class)
            dmessage_last_class = (int)cls;
    }

    if (listener)
        listener->Heard((int)cls, message);
    // The hook returns the flags it has dealt with itself; they are skipped below and count as
    // done.
    if (dmessage_call)
        pending &= ~dmessage_call((int)cls, message, file, (int)line);

    if (pending & DMFkeep) {
        std::lock_guard<std::mutex> hold(records_lock());
        // Texts in the two reused buffers, and short ones, are copied and cut to 127 characters. A
        // longer text from elsewhere is kept by address and must outlive the record.
        if (message == dmessage_buf || message == formatted ||
            std::strlen(message) < DMESSAGE_KEEPSIZE) {
            std::strncpy(dmessage_mine[cls], message, DMESSAGE_KEEPSIZE - 1);
            dmessage_mine[cls][DMESSAGE_KEEPSIZE - 1] = '\0';
            dmessage_record[cls] = dmessage_mine[cls];
        } else {
            dmessage_record[cls] = message;
        }
        pending &= ~DMFkeep;
    }
    if (pending & DMFstderr) {
        const bool sys = cls == DMCsystem || cls == DMCresource;
        if (write_line(stderr, cls, message, file, line, sys, err)) {
            pending &= ~DMFstderr;
            // The log is the same stream, so the line would appear twice.
            if (dmessage_logfp == stderr)
                pending &= ~DMFlog;
        }
    }
    if ((pending & DMFlog) && dmessage_logfp) {
        if (write_line(dmessage_logfp, cls, message, file, line, false, 0))
            pending &= ~DMFlog;
    }
    if ((pending & DMFalert) && dmessage_alert) {
        if (dmessage_alert(message))
            pending &= ~DMFalert;
    }
    if ((pending & DMFabort) && dmessage_abort) {
        dmessage_abort();
        pending &= ~DMFabort;
    }
    if ((pending & DMFexit) && dmessage_exit) {
        dmessage_exit(1);
        pending &= ~DMFexit;
    }
    std::lock_guard<std::mutex> hold(records_lock());
    dmessage_class_done[cls] = flags & ~pending;
    // For flags 15 with no log file and no alert hook, keep and stderr clear 1 and 4, pending
    // stays 10 and the result is 5.
    return flags & ~pending;
}

int dmessagef(unsigned cls, const char* file, unsigned line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Output beyond 1023 characters is cut.
    std::vsnprintf(formatted, sizeof formatted, fmt, ap);
    va_end(ap);
    return dmessage(cls, formatted, file, line);
}
