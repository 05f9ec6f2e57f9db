#include "logmessage.h"

#include <clocale>
#include <cstdio>
#include <fcntl.h>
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
    FILE* opened = openLogFile(path, append);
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
    return true;
}

int BvMessager::dmessage(DMsgClass cls, const char* text, const char* file, int line)
{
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
