// Classed messages: the library's one channel for errors, warnings,
// notices and trace detail.
#ifndef BV_DMESSAGE_H
#define BV_DMESSAGE_H

#include <cstdio>

enum DMsgClass {
    DMCassert = 0,
    DMCmemory,
    DMCsystem,
    DMCparameter,
    DMCresource,
    DMCdata,
    DMCinput,
    DMCwarning,
    DMCinfo,
    DMCtrace,
    DMCnclasses
};

enum {
    DMFkeep = 0x1,   // keep the text as the class's last message
    DMFlog = 0x2,    // write the line to dmessage_logfp
    DMFstderr = 0x4, // write the line to standard error
    DMFalert = 0x8,  // hand the text to the alert hook
    DMFexit = 0x10,  // call dmessage_exit(1)
    DMFabort = 0x20  // call dmessage_abort()
};

enum { DMESSAGE_BUFSIZE = 1024, DMESSAGE_KEEPSIZE = 128 };

typedef int (*DMessageCallHook)(int cls, const char* msg, const char* file, int line);
typedef int (*DMessageAlertHook)(const char* msg);
typedef void (*DMessageExitFunc)(int status);
typedef void (*DMessageAbortFunc)();

extern const char* const dmessage_class_name[DMCnclasses];
extern int dmessage_class_flags[DMCnclasses];
extern int dmessage_last_class;
extern FILE* dmessage_logfp;
extern DMessageCallHook dmessage_call;
extern DMessageAlertHook dmessage_alert;
extern DMessageExitFunc dmessage_exit;
extern DMessageAbortFunc dmessage_abort;

// Shared formatting buffer: format with snprintf(dmessage_buf,
// sizeof dmessage_buf, ...) and call dmessage at once.
extern char dmessage_buf[DMESSAGE_BUFSIZE];

// The last message of each class.
extern const char* dmessage_file[DMCnclasses];
extern int dmessage_line[DMCnclasses];
extern int dmessage_class_done[DMCnclasses];
extern const char* dmessage_record[DMCnclasses];
extern char dmessage_mine[DMCnclasses][DMESSAGE_KEEPSIZE];

// Hears, in full, every message said on the thread that set it, before
// the call-out; a window that tells why an action failed listens while
// the action runs. Other threads' messages never reach it.
class DMessageListener {
public:
    virtual void Heard(int cls, const char* message) = 0;

protected:
    ~DMessageListener() = default;
};

// Makes listener (or none) the calling thread's; returns the one before.
DMessageListener* dmessage_listen(DMessageListener* listener);

// Reports a message; returns the action flags carried out (0 for a class
// out of range).
int dmessage(unsigned cls, const char* message, const char* file, unsigned line);

// Formats into dmessage_buf with bounded output and reports it. Outside
// text goes in as an argument, never as the format.
int dmessagef(unsigned cls, const char* file, unsigned line, const char* fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 4, 5)))
#endif
    ;

#define DASSERT(expr)                                                      \
    do {                                                                   \
        if (!(expr))                                                       \
            dmessagef(DMCassert, __FILE__, __LINE__,                       \
                      "assertion failed ! (%s)", #expr);                   \
    } while (0)

#endif
