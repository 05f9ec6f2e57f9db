// The message router: while a log file is open it takes over every message
// of the library's message facility, writes it through the toolkit's
// logging into the log file and a hidden log window (made through the
// asking interface of guiops.h), shows errors and
// warnings on the main frame's status bar, closes the progress dialog on
// errors and ends the program on an assertion failure. While no log is
// open it hands every message back to the facility.
//
// Toolkit log targets while a log is open: log window (active) -> file
// target -> log file. Deleting a log window reactivates the target it
// chained to, so the window is always detached from the file target before
// it goes, and the file target is deleted only once nothing points to it.
#ifndef BV_LOGMESSAGE_H
#define BV_LOGMESSAGE_H

#include <wx/buffer.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/string.h>

#include <string>

#include "dmessage.h"

// Where a start keeps the last run's log: beside it, this appended.
constexpr char LOG_PREVIOUS_SUFFIX[] = ".1";

class LogWindowOps;
class MainFrameOps;

// The toolkit's line format, with the time of day formatted once a second
// (while the time stamp format and the locale's time format stay the same)
// instead of once a line and target.
class BvLogFormatter : public wxLogFormatter {
public:
    wxString Format(wxLogLevel level, const wxString& msg,
                    const wxLogRecordInfo& info) const override;
    wxString FormatTimeMS(wxLongLong_t msec) const override;

private:
    mutable wxLongLong_t _second = -1;
    mutable wxString _format;
    mutable std::string _time_locale;
    mutable wxString _stamp;
};

class BvMessager {
public:
    BvMessager();
    virtual ~BvMessager();
    BvMessager(const BvMessager&) = delete;
    BvMessager& operator=(const BvMessager&) = delete;

    // Opens path as the log file and takes the main frame (gMainWindow)
    // as the place for errors and warnings; true when a log is open
    // afterwards. A log is never emptied: lines are always appended, and
    // the file is held under a shared lock (flock) while it is written.
    // Unless append is set, a log that no other instance holds is first
    // kept as path + LOG_PREVIOUS_SUFFIX (the last run's log) and a new one
    // begun; a log another instance holds is appended to, and that is said
    // in it. An empty path changes only frame and path.
    bool Setup(const wxString& path, bool append);
    // Routes one message; the facility's action flags carried out (0 while
    // no log is open or for a class out of range).
    int dmessage(DMsgClass cls, const char* text, const char* file, int line);

    int log_error(DMsgClass cls, const wxString& text, const char* file, int line);
    int log_warning(DMsgClass cls, const wxString& text, const char* file, int line);
    int log_record(DMsgClass cls, const wxString& text, const char* file, int line);
    int log_verbose(DMsgClass cls, const wxString& text, const char* file, int line);
    // Error output of the line in _msg_buf: 40 when the class aborts, 8
    // otherwise.
    int logerror(DMsgClass cls) const;
    wxString record_message(DMsgClass cls, wxString text, const char* file, int line);
    // _msg_buf in the C library's multibyte form; valid until the next
    // message is formatted.
    const char* msg_buf_str() const;
    bool toAbort(DMsgClass cls) const;
    void show_at_status_bar(const wxString& text);
    void Flush();
    // Moves the open log file to offset bytes from its end; false when no
    // file is open or the seek fails.
    bool SeekEnd(wxFileOffset offset);
    // Null until a log has been opened for the first time, and while the
    // windows cannot make one.
    LogWindowOps* log_window() const { return _log_window; }
    void remove_frame() { _main_frame = nullptr; }
    // From now on lines go to the log file alone, never to a window: at an
    // end whose display may be gone. The log window is left as it is.
    void LogToFileOnly();
    bool active() const { return _active; }

private:
    wxString _msg_buf;
    wxFFile _log_file;
    wxString _log_path;
    wxLog* _log_target = nullptr;
    LogWindowOps* _log_window = nullptr;
    MainFrameOps* _main_frame = nullptr;
    bool _active = false;
    mutable wxCharBuffer _msg_mb;

    void DropLogWindow();
    void DropFileTarget();
};

// The router of the run; null before start-up creates it and after
// shutdown.
extern BvMessager* gMessager;

// The facility's call-out: the router's result, or 0 when there is none.
int Log(int cls, const char* text, const char* file, int line);

// Writes "Fatal Error: " and the line to standard error and calls the
// facility's abort function (the toolkit's fatal-error logging would wait
// in a modal box under a display).
void FatalErrorLine(const char* line);

#endif
