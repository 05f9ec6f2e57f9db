#include "logmessage.h"

#include <clocale>
#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/intl.h>

#include "bv_events.h"
#include "bv_select.h"
#include "guiops.h"

BvMessager* gMessager = nullptr;

enum { ROUTED_LOG = DMFlog, ROUTED_ALERT = DMFalert, ROUTED_ABORT = DMFabort };

namespace {

// The C library's multibyte text as a toolkit string. Plain ASCII reads the
// same in every locale the C library has, so it skips the conversion (a
// tenth of a line's cost, for every literal too). A text with bytes the
// locale cannot convert (a folder name of other bytes) converts to
// nothing: its bytes are then shown as the list shows them, \xNN.
wxString libcText(const char* text)
{
    const char* end = text;
    for (; *end; ++end)
        if ((unsigned char)*end >= 0x80) {
            const wxString converted(text, wxConvLibc);
            return converted.empty() ? SelDisplayText(text) : converted;
        }
    return wxString(std::wstring(text, end));
}

std::string timeLocale()
{
    const char* name = std::setlocale(LC_TIME, nullptr);
    return name ? name : "";
}

// A log in the shared temporary folder is opened without following a
// symbolic link, so another user cannot point it at one of ours. Every
// log is opened for appending: another instance's lines stay, and lines
// never land at an offset another writer has passed.
int openLogFd(const std::string& path, bool shared)
{
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (shared ? O_NOFOLLOW : 0);
    return open(path.c_str(), flags, 0644);
}

// Whether fd is still the file at path (a start moving it aside may have
// renamed it since it was opened).
bool stillAt(int fd, const std::string& path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The last run's log becomes "<path>.1", replacing the one before it.
// Called only under the exclusive lock: nobody else writes the file.
bool keepAsPrevious(int fd, const std::string& path)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0 || !stillAt(fd, path))
        return false;
    return std::rename(path.c_str(), (path + LOG_PREVIOUS_SUFFIX).c_str()) == 0;
}

// A shared lock, waited for a while: an exclusive one is held only while a
// start moves the log aside. false when the file takes no locks or the
// wait ran out; the log is then written unlocked.
bool shareLock(int fd)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        usleep(10 * 1000);
    }
    return false;
}

// Every instance holds its log under a shared lock for as long as it
// writes it. A start that gets the lock exclusively knows that no other
// instance writes the file, and only then (when fresh) moves the last
// run's log aside; otherwise it appends to the log the others write.
// *joined tells whether another instance was found writing it.
int openHeldLog(const std::string& path, bool shared, bool fresh, bool* joined)
{
    bool moved = !fresh;
    for (int tries = 0; tries < 5; ++tries) {
        const int fd = openLogFd(path, shared);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!moved && keepAsPrevious(fd, path)) {
                close(fd);
                moved = true;
                continue;
            }
            shareLock(fd);
        } else if (errno == EWOULDBLOCK) {
            *joined = true;
            shareLock(fd);
        }
        if (stillAt(fd, path))
            return fd;
        close(fd);
        moved = true;
    }
    return -1;
}

FILE* openLogFile(const wxString& path, bool append, bool* joined)
{
    const wxFileName name(path);
    const bool shared = wxFileName::DirName(name.GetPath()).SameAs(
        wxFileName::DirName(wxFileName::GetTempDir()));
    const wxCharBuffer mb = path.fn_str();
    const int fd = mb.data() ? openHeldLog(mb.data(), shared, !append, joined) : -1;
    if (fd < 0)
        return nullptr;
    FILE* fp = fdopen(fd, "a");
    if (!fp)
        close(fd);
    return fp;
}

class KeepErrno {
public:
    KeepErrno() : saved(errno) {}
    ~KeepErrno() { errno = saved; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int saved;
};

// Makes target inactive if it is the active one. GetActiveTarget would
// create a default target when there is none.
void deactivate(wxLog* target)
{
    wxLog* active = wxLog::SetActiveTarget(nullptr);
    if (active != target)
        wxLog::SetActiveTarget(active);
}

} // namespace

// The toolkit's own format for the router's levels, its texts given as
// wide strings; other levels are the toolkit's.
wxString BvLogFormatter::Format(wxLogLevel level, const wxString& msg,
                                const wxLogRecordInfo& info) const
{
    if (level != wxLOG_Error && level != wxLOG_Warning && level != wxLOG_Message &&
        level != wxLOG_Info)
        return wxLogFormatter::Format(level, msg, info);
    wxString line = FormatTimeMS(info.timestampMS);
    if (level == wxLOG_Error)
        line += wxGetTranslation(L"Error: ");
    else if (level == wxLOG_Warning)
        line += wxGetTranslation(L"Warning: ");
    return line + msg;
}

wxString BvLogFormatter::FormatTimeMS(wxLongLong_t msec) const
{
    const wxString& format = wxLog::GetTimestamp();
    if (format.Contains(L"%l")) // milliseconds
        return wxLogFormatter::FormatTimeMS(msec);
    const wxLongLong_t second = msec / 1000;
    if (second != _second || format != _format || timeLocale() != _time_locale) {
        _stamp = wxLogFormatter::FormatTimeMS(msec);
        _second = second;
        _format = format;
        _time_locale = timeLocale();
    }
    return _stamp;
}

void FatalErrorLine(const char* line)
{
    std::fprintf(stderr, "Fatal Error: %s\n", line);
    std::fflush(stderr);
    if (dmessage_abort)
        dmessage_abort();
}

int Log(int cls, const char* text, const char* file, int line)
{
    return gMessager ? gMessager->dmessage(static_cast<DMsgClass>(cls), text, file, line) : 0;
}

BvMessager::BvMessager()
{
    gMessager = this;
}

BvMessager::~BvMessager()
{
    _active = false;
    dmessage_logfp = nullptr;
    DropLogWindow();
    DropFileTarget();
    _log_file.Close();
    _main_frame = nullptr;
    if (gMessager == this)
        gMessager = nullptr;
}

// The window goes without reactivating the file target behind it.
void BvMessager::DropLogWindow()
{
    if (!_log_window)
        return;
    _log_window->Target()->DetachOldLog();
    deactivate(_log_window->Target());
    delete _log_window;
    _log_window = nullptr;
}

void BvMessager::LogToFileOnly()
{
    remove_frame();
    if (_log_target)
        wxLog::SetActiveTarget(_log_target);
}

void BvMessager::DropFileTarget()
{
    if (!_log_target)
        return;
    deactivate(_log_target);
    delete _log_target;
    _log_target = nullptr;
}

bool BvMessager::Setup(const wxString& path, bool append)
{
    _main_frame = gMainWindow;
    _log_path = path;
    if (path.empty())
        return _active;
    bool joined = false;
    FILE* opened = openLogFile(path, append, &joined);
    const bool wasShown = _log_window && _log_window->IsShown();
    if (!opened) {
        _active = false;
        dmessage_logfp = nullptr;
        if (_log_window) {
            _log_window->Target()->DetachOldLog();
            _log_window->Target()->PassMessages(false);
        }
        DropFileTarget();
        _log_file.Close();
        return false;
    }
    DropLogWindow();
    DropFileTarget();
    _log_file.Close();
    _log_file.Attach(opened, path);
    dmessage_logfp = _log_file.fp();
    _log_target = new wxLogStderr(_log_file.fp());
    delete _log_target->SetFormatter(new BvLogFormatter);
    delete wxLog::SetActiveTarget(_log_target);
    _log_window = asker().NewLogWindow(_("Log"));
    if (_log_window) {
        delete _log_window->Target()->SetFormatter(new BvLogFormatter);
        if (wasShown)
            _log_window->Show(true);
    }
    _active = true;
    if (joined)
        dmessagef(DMCinfo, __FILE__, __LINE__,
                  "Another running instance writes to this log too; its lines are kept");
    return true;
}

int BvMessager::dmessage(DMsgClass cls, const char* text, const char* file, int line)
{
    // Callers give the system's reason from errno after saying what
    // failed; the log, its window and the status line must not change it.
    const KeepErrno keep;
    if (cls < DMCassert || cls > DMCtrace)
        return 0;
    if (!_active)
        return 0;
    const wxString t = libcText(text ? text : "");
    if (cls <= DMCinput)
        return log_error(cls, t, file, line);
    if (cls == DMCwarning)
        return log_warning(cls, t, file, line);
    if (cls == DMCinfo)
        return log_record(cls, t, file, line);
    return log_verbose(cls, t, file, line);
}

int BvMessager::log_error(DMsgClass cls, const wxString& text, const char* file, int line)
{
    show_at_status_bar(text);
    record_message(cls, text, file, line);
    const int done = logerror(cls);
    Flush();
    return done | ROUTED_LOG;
}

int BvMessager::logerror(DMsgClass cls) const
{
    closeProgress();
    if (toAbort(cls)) {
        FatalErrorLine(msg_buf_str());
        return ROUTED_ABORT | ROUTED_ALERT;
    }
    // Texts are never formats: a folder may be called "100%".
    if (wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT))
        wxLogGeneric(wxLOG_Error, L"%s", _msg_buf);
    return ROUTED_ALERT;
}

int BvMessager::log_warning(DMsgClass cls, const wxString& text, const char* file, int line)
{
    show_at_status_bar(text);
    if (wxLog::IsLevelEnabled(wxLOG_Warning, wxLOG_COMPONENT)) {
        record_message(cls, text, file, line);
        wxLogGeneric(wxLOG_Warning, L"%s", _msg_buf);
    }
    Flush();
    return ROUTED_LOG;
}

int BvMessager::log_record(DMsgClass cls, const wxString& text, const char* file, int line)
{
    if (wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT)) {
        record_message(cls, text, file, line);
        wxLogGeneric(wxLOG_Message, L"%s", _msg_buf);
    }
    Flush();
    return ROUTED_LOG;
}

int BvMessager::log_verbose(DMsgClass cls, const wxString& text, const char* file, int line)
{
    record_message(cls, text, file, line);
    if (wxLog::IsLevelEnabled(wxLOG_Info, wxLOG_COMPONENT) && wxLog::GetVerbose())
        wxLogGeneric(wxLOG_Info, L"%s", _msg_buf);
    Flush();
    return ROUTED_LOG;
}

wxString BvMessager::record_message(DMsgClass cls, wxString text, const char* file, int line)
{
    _msg_buf.clear();
    if (file)
        _msg_buf << libcText(file) << L'@' << libcText(std::to_string(line).c_str()) << L'>';
    _msg_buf << libcText(dmessage_class_name[cls]) << L": " << text;
    return _msg_buf;
}

const char* BvMessager::msg_buf_str() const
{
    _msg_mb = _msg_buf.mb_str(wxConvLibc);
    return _msg_mb.data() ? _msg_mb.data() : "";
}

bool BvMessager::toAbort(DMsgClass cls) const
{
    return (dmessage_class_flags[cls] & DMFabort) != 0;
}

void BvMessager::show_at_status_bar(const wxString& text)
{
    if (_main_frame)
        _main_frame->ShowStatus(text);
}

void BvMessager::Flush()
{
    if (_log_target)
        _log_target->Flush();
    if (_log_file.IsOpened())
        _log_file.Flush();
}

bool BvMessager::SeekEnd(wxFileOffset offset)
{
    return _log_file.IsOpened() && _log_file.SeekEnd(offset);
}
