// The shadow catalog under the controller: opening it with its folder,
// refusing changes it cannot keep, and leaving it for another.

#include "pmainw.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

#include "bv_events.h"
#include "dmessage.h"
#include "dmessagecapture.h"
#include "guiops.h"

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder with its parents; "" when it is there, else the system's
// reason.
std::string makeFolder(const std::string& folder)
{
    struct stat st;
    if (folder.empty() || (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return "";
    wxLogNull quiet;
    errno = 0;
    if (wxFileName::Mkdir(wxString(folder.c_str(), wxConvFile), 0755, wxPATH_MKDIR_FULL))
        return "";
    const int err = errno ? errno : EACCES;
    return "its folder '" + folder + "' cannot be made: " + std::strerror(err);
}

// After a failed open: a lock file left means another process holds it.
bool lockedByAnother(const char* path)
{
    char lock[PCX_PATHLEN];
    return PContext::LockPath(lock, sizeof lock, path) && access(lock, F_OK) == 0;
}

} // namespace

bool PMainWindow::OpenShadow(const char* path)
{
    _shadowMissing.clear();
    _shadowWanted = path ? path : "";
    if (!path || !*path) {
        _context.ShadowDB(nullptr);
        return false;
    }
    std::string why = makeFolder(folderOf(path));
    if (why.empty()) {
        DMessageWorst heard;
        if (_context.ShadowDB(path))
            return true;
        why = lockedByAnother(path) ? "another copy of Brevantoria has it open"
              : heard.Worst().empty() ? "it cannot be opened"
                                      : heard.Worst();
    } else {
        _context.ShadowDB(nullptr);
    }
    _shadowMissing = why;
    dmessagef(DMCwarning, __FILE__, __LINE__,
              "Shadow catalog '%s' is not open (%s): changes to pictures in no catalog are "
              "refused",
              path, why.c_str());
    return false;
}

bool PMainWindow::ShadowRefuses() const
{
    return !_shadowMissing.empty() && !_context.ShadowReady();
}

// A box each time, over the main frame: the alert of an input message
// shows only for the first of the run, and a refusal unseen would look
// like a change made.
void PMainWindow::SayNoShadow()
{
    MessageQuestion box;
    box.title = "Change Not Kept";
    box.message = wxString::Format(
        "Pictures in no catalog cannot be changed now: the shadow catalog '%s' that keeps their "
        "changes is not open (%s).\n\nAdd them to a catalog to change them.",
        SelDisplayText(_shadowWanted.c_str()), SelDisplayText(_shadowMissing.c_str()));
    box.buttons = QB_OK;
    box.icon = BOX_WARNING;
    box.over = ASK_OVER_MAIN_FRAME;
    dmessagef(DMCwarning, __FILE__, __LINE__,
              "Refused a change to pictures in no catalog: shadow catalog '%s' is not open (%s)",
              _shadowWanted.c_str(), _shadowMissing.c_str());
    asker().AskMessage(box);
}

bool PMainWindow::MayReplaceShadow()
{
    for (;;) {
        // A sync outside the idle one may have failed on it unnoticed.
        if (_idleSync.SyncNow() && _context.ShadowUnwritten())
            SyncCatalogs();
        if (!_context.ShadowUnwritten())
            return true;
        gConfirmResponse = AskUnwritten(true, true);
        if (gConfirmResponse == QB_ANSWER_YES)
            continue;
        if (gConfirmResponse != QB_ANSWER_NO)
            return false;
        dmessagef(DMCwarning, __FILE__, __LINE__, "Left unwritten changes of %s",
                  (const char*)UnwrittenCatalog(true).mb_str(wxConvLibc));
        return true;
    }
}
