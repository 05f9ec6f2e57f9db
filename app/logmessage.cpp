#include "logmessage.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/statusbr.h>

#include "bv_events.h"

BvMessager* gMessager = nullptr;

enum { ROUTED_LOG = DMFlog, ROUTED_ALERT = DMFalert, ROUTED_ABORT = DMFabort };

BvLogWindow::BvLogWindow(wxFrame* frame, const wchar_t* title)
    : wxLogWindow(frame, title, false, true)
{
}

bool BvLogWindow::OnFrameClose(wxFrame*)
{
    Show(false);
    return false;
}

namespace {

// A log in the shared temporary folder is opened without following a
// symbolic link, so another user cannot point it at one of ours.
FILE* openLogFile(const wxString& path, bool append)
{
    const wxFileName name(path);
    const bool shared = wxFileName::DirName(name.GetPath()).SameAs(
        wxFileName::DirName(wxFileName::GetTempDir()));
    if (!shared)
        return wxFopen(path, append ? "a" : "w");
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(path.fn_str(), flags, 0644);
    if (fd < 0)
        return nullptr;
    FILE* fp = fdopen(fd, append ? "a" : "w");
    if (!fp)
        close(fd);
    return fp;
}

// Makes target inactive if it is the active one. GetActiveTarget would
// create a default target when there is none.
void deactivate(wxLog* target)
{
    wxLog* active = wxLog::SetActiveTarget(nullptr);
    if (active != target)
        wxLog::SetActiveTarget(active);
}

} // namespace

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
    _log_window->DetachOldLog();
    deactivate(_log_window);
    delete _log_window;
    _log_window = nullptr;
}

void BvMessager::DropFileTarget()
{
    if (!_log_target)
        return;
    deactivate(_log_target);
    delete _log_target;
    _log_target = nullptr;
}

bool BvMessager::Setup(const wxString& path, wxFrame* frame, bool append)
{
    _main_frame = frame;
    _log_path = path;
    if (path.empty())
        return _active;
    FILE* opened = openLogFile(path, append);
    const bool wasShown = _log_window && _log_window->GetFrame() &&
                          _log_window->GetFrame()->IsShown();
    if (!opened) {
        _active = false;
        dmessage_logfp = nullptr;
        if (_log_window) {
            _log_window->DetachOldLog();
            _log_window->PassMessages(false);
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
    delete wxLog::SetActiveTarget(_log_target);
    _log_window = new BvLogWindow(frame, _("Log").wc_str());
    if (wasShown)
        _log_window->Show();
    _active = true;
    return true;
}

int BvMessager::dmessage(DMsgClass cls, const char* text, const char* file, int line)
{
    if (cls < DMCassert || cls > DMCtrace)
        return 0;
    if (!_active)
        return 0;
    const wxString t(text ? text : "", wxConvLibc);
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
        wxLogGeneric(wxLOG_Error, "%s", _msg_buf);
    return ROUTED_ALERT;
}

int BvMessager::log_warning(DMsgClass cls, const wxString& text, const char* file, int line)
{
    show_at_status_bar(text);
    if (wxLog::IsLevelEnabled(wxLOG_Warning, wxLOG_COMPONENT)) {
        record_message(cls, text, file, line);
        wxLogGeneric(wxLOG_Warning, "%s", _msg_buf);
    }
    Flush();
    return ROUTED_LOG;
}

int BvMessager::log_record(DMsgClass cls, const wxString& text, const char* file, int line)
{
    if (wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT)) {
        record_message(cls, text, file, line);
        wxLogGeneric(wxLOG_Message, "%s", _msg_buf);
    }
    Flush();
    return ROUTED_LOG;
}

int BvMessager::log_verbose(DMsgClass cls, const wxString& text, const char* file, int line)
{
    record_message(cls, text, file, line);
    if (wxLog::IsLevelEnabled(wxLOG_Info, wxLOG_COMPONENT) && wxLog::GetVerbose())
        wxLogGeneric(wxLOG_Info, "%s", _msg_buf);
    Flush();
    return ROUTED_LOG;
}

wxString BvMessager::record_message(DMsgClass cls, wxString text, const char* file, int line)
{
    const wxString name(dmessage_class_name[cls]);
    if (file)
        _msg_buf.Printf("%s@%d>%s: %s", wxString(file, wxConvLibc), line, name, text);
    else
        _msg_buf.Printf("%s: %s", name, text);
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
    wxStatusBar* bar = _main_frame ? _main_frame->GetStatusBar() : nullptr;
    if (bar)
        bar->SetStatusText(text, 0);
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
