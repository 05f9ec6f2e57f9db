// Process-wide objects of the application core, start-up and shutdown,
// and opening catalogs from the recent-catalog list.

#include "main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>

#include "bv_events.h"
#include "bv_select.h"
#include "dbase.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "guiops.h"
#include "imgreader.h"
#include "logmessage.h"
#include "pmainw.h"
#include "preference.h"
#include "rescue.h"
#include "system.h"

// The window layer is reached through these pointers. They start null, and leaveTheWindows sets
// the first five back to null while the core is still running, so code here has to test them, or
// go through LiveImager or asker, at each use.
MainFrameOps* gMainWindow = nullptr;
ImagerOps* gImager = nullptr;
InfoOps* gInfo = nullptr;
GuiWindows* gGuiWindows = nullptr;
ExchangeOps* gExchange = nullptr;
PrintOptions* gPrintOptions = nullptr;

DBRecordList gCamResponse;
char gName[16] = "Brevantoria";

// Null stands both for no imager object and for one whose Exists() is false. The test is made on
// each call, so a result kept for later may no longer hold.
ImagerOps* LiveImager()
{
    return gImager && gImager->Exists() ? gImager : nullptr;
}

namespace {

// Stands in while no window layer is installed: nobody can answer.
class CancelAsker : public GuiWindows {
public:
    int AskQuestion(const wxString&, const wxString&, const wxString&, int, int,
                    const wxString[4]) override
    {
        return QB_ANSWER_CANCEL;
    }
    using GuiWindows::AskMessage;
    int AskMessage(const MessageQuestion&) override { return QB_ANSWER_CANCEL; }
    int Alert(const wxString&) override { return QB_ANSWER_OK; }
    int AskLine(const wxString&, const wxString&, const wxString&, wxString*) override
    {
        return QB_ANSWER_CANCEL;
    }
    int AskText(const wxString&, const wxString&, const wxString&, wxString*) override
    {
        return QB_ANSWER_CANCEL;
    }
    int AskFieldValue(const wxString&, const wxString&, const wxArrayString*, const wxString&,
                      bool, wxString*, bool*) override
    {
        return QB_ANSWER_CANCEL;
    }
    int AskTimeAdjustment(TimeAdjustment*) override { return QB_ANSWER_CANCEL; }
    // The output index is set even though the answer is Cancel, so a caller that reads it gets -1
    // and not an uninitialised value.
    int EditFields(DBFieldInfo*, int, int* field) override
    {
        *field = -1;
        return QB_ANSWER_CANCEL;
    }
    void RefreshFieldEditor() override {}
    int AskOpenPath(const PathQuestion&, wxString*) override { return QB_ANSWER_CANCEL; }
    int AskSavePath(PathQuestion*, wxString*) override { return QB_ANSWER_CANCEL; }
    int AskFolder(const PathQuestion&, wxString*) override { return QB_ANSWER_CANCEL; }
    int AskPosition(int, int, int*) override { return QB_ANSWER_CANCEL; }
    bool UpdateProgress(const wxString&, int) override { return true; }
    void CloseProgress() override {}
    bool ProgressShown() const override { return false; }
    void BeginBusy() override {}
    void EndBusy() override {}
    void SafeYield() override {}
    LogWindowOps* NewLogWindow(const wxString&) override { return nullptr; }
};

} // namespace

// Returns a reference, so callers can ask without a null test. The pointer is read anew on each
// call: once leaveTheWindows has cleared it, the same callers get QB_ANSWER_CANCEL, and
// AddFromCameraAnyway, for one, then reports a refusal.
GuiWindows& asker()
{
    static CancelAsker nobody;
    return gGuiWindows ? *gGuiWindows : nobody;
}

// Without an exchange layer the result is false, which reloadRecords takes as no reason of its own
// to redraw.
bool checkRecords(bool update, PContext* ctx)
{
    return gExchange ? gExchange->checkRecords(update, ctx) : false;
}

// ------------------------------------------------------------ start-up

namespace {

// The preferences give the controller's thumbnail cache its folder and
// limit.
void thumbCacheSettings(const char* folder, long limitKB)
{
    if (!gMain)
        return;
    PThumbnailer* cache = gMain->thumbnailer();
    cache->SetCropCutting(true);
    cache->SetOrientFixing(true);
    cache->SetCacheDirectory(folder);
    cache->SetCacheSize(limitKB);
}

void installMessageHooks()
{
    dmessage_alert = postAlertCallout;
    dmessage_call = Log;
    dmessage_exit = nullptr;
    // Both ends of the class range are included. Clearing the single bit leaves the other flags as
    // they were, among them DMFlog, which appendCatalogStats tests.
    for (int cls = DMCresource; cls <= DMCtrace; cls++)
        dmessage_class_flags[cls] &= ~DMFstderr;
}

void openShadowCatalog()
{
    // An empty name never reaches OpenShadow, and a failed open leaves here before the success
    // text is built.
    if (!gShadowCatalog[0] || !gMain->OpenShadow(gShadowCatalog))
        return;
    const wxString text =
        wxString::Format("Opened shadow catalog '%s'", wxString(gShadowCatalog, wxConvLibc));
    if (gMainWindow)
        gMainWindow->ShowMessage(text, false);
    dmessagef(DMCinfo, __FILE__, __LINE__, "Opened shadow catalog '%s'", gShadowCatalog);
}

// "/a/b.db" gives "/a", "/b.db" gives "/" and a bare "b.db" gives ".", so the result can always be
// passed to stat.
std::string folderPartOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why the file at path cannot be read, in words that point at the cause.
std::string whyNotThere(const std::string& path)
{
    struct stat st;
    // lastCatalogThere has already refused this path, so something that exists and is readable
    // here failed its test for a regular file, as a folder would.
    if (stat(path.c_str(), &st) == 0)
        return access(path.c_str(), R_OK) == 0 ? "it is not a catalog file"
                                               : std::strerror(EACCES);
    // Saved at once, because the stat of the folder below may overwrite errno and the last return
    // still needs the first cause.
    const int err = errno;
    const std::string folder = folderPartOf(path);
    if (err == ENOENT && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return "its folder '" + folder +
               "' is not there (renamed or moved, or on a disk that is not mounted)";
    return std::strerror(err);
}

// A last catalog not found at a start (its folder renamed, its disk not
// mounted) stays in the recent list for the start that finds it, and the
// box says once why it was not opened.
bool lastCatalogThere()
{
    const std::string path = std::string(GetCatalogFullName().mb_str(wxConvLibc));
    // The path goes back to its stored bytes first and is then decoded as a file name, since text
    // and file names may use different conversions.
    const wxString name(path.c_str(), wxConvFile);
    if (wxFileName::FileExists(name) && wxFileName::IsFileReadable(name))
        return true;
    const std::string text = "Catalog '" + path + "' was not opened: " + whyNotThere(path) +
                             ". It stays in File > Switch Catalog: choose it there once it "
                             "is back.";
    dmessage(DMCwarning, text.c_str(), __FILE__, __LINE__);
    postAlert(text.c_str());
    return false;
}

} // namespace

// The order matters: the router exists before the message hooks are set, the thumbnail hook is in
// place before the preferences are read, and the shadow catalog's name and the start-up option are
// looked at after that.
int StartBrevantoria()
{
    PtakeUserLocale();
    gMessager = new BvMessager();
    PloadStandardReaders();
    installMessageHooks();
    // A hook that was set earlier is kept.
    if (!gPrefThumbCacheHook)
        gPrefThumbCacheHook = thumbCacheSettings;
    gMain->SetThumbSize(2, false);
    InitPreferences();
    openShadowCatalog();
    // A first start has no catalog to reopen: it asks for one.
    if (gStartupOption == 1 && !GetCatalogFullName().empty() && lastCatalogThere()) {
        // lastCatalogThere must have passed by now: openRecentCatalog drops an entry it cannot
        // open, so without that test a catalog on an unmounted disk would vanish from the list.
        openRecentCatalog(0);
    } else {
        gMain->ShowMessage("Select catalog", false);
        if (gMainWindow)
            gMainWindow->menu_sync();
    }
    if (gExchange)
        gPrintOptions = gExchange->NewPrintOptions();
    OfferRescuedRecords(RescueFolder(gPrefFile));
    return 0;
}

// ------------------------------------------------------------ shutdown

namespace {

// The statistics go into the log file between the lines written before
// and those the router writes after.
void appendCatalogStats()
{
    PContext* ctx = gMain->catalog();
    if (!(dmessage_class_flags[DMCinfo] & DMFlog) || !ctx->Ready())
        return;
    ctx->SyncDB();
    // Pushes out the lines the router still holds, so they land in the file ahead of the
    // statistics.
    if (gMessager)
        gMessager->Flush();
    std::ofstream out(gErrLogFile, std::ios::app);
    if (!out)
        return;
    ctx->GetDB()->PrintStats(&out);
    out.close();
    // The stream is closed before this, so its text is already in the file and the router moves to
    // the end that includes it.
    if (gMessager)
        gMessager->SeekEnd(0);
}

} // namespace

int ExitBrevantoria()
{
    SavePreferences();
    // Needs both the open catalog and the router, so it has to stay ahead of the deletion of
    // gMessager below.
    appendCatalogStats();
    gMain->catalog()->ShadowDB(nullptr);
    gMain->thumbnailer()->SetCacheDirectory(nullptr);
    delete gMessager;
    gMessager = nullptr;
    if (gPrintOptions && gExchange)
        gExchange->DeletePrintOptions(gPrintOptions);
    gPrintOptions = nullptr;
    return 0;
}

// ------------------------------------------------------------ ended from outside

namespace {

// Set once and never cleared, since EndBrevantoria does not return.
bool ending = false;

// Nothing above the core may run from here on: the display may be gone
// (its windows would fail again under the end) and nobody is there to
// answer.
void leaveTheWindows()
{
    // With these null the core falls back by itself: asker() answers Cancel, LiveImager() gives
    // null and checkRecords() gives false. Clearing dmessage_alert keeps the warning that
    // EndBrevantoria logs next from raising a box.
    gMainWindow = nullptr;
    gGuiWindows = nullptr;
    gInfo = nullptr;
    gImager = nullptr;
    gExchange = nullptr;
    dmessage_alert = nullptr;
    if (gMessager)
        gMessager->LogToFileOnly();
    if (gMain)
        gMain->SetWindows(nullptr, nullptr, nullptr);
}

} // namespace

void EndBrevantoria(const char* why)
{
    // The end's own work lost the display as well: nothing more is safe.
    if (ending)
        _exit(EXIT_ENDED_TWICE);
    // Set before the first step of the work, so a second entry from any later step takes the _exit
    // branch and does not repeat the writing.
    ending = true;
    leaveTheWindows();
    dmessagef(DMCwarning, __FILE__, __LINE__, "Ending at %s: writing the catalogs", why);
    if (gMain) {
        PContext* ctx = gMain->catalog();
        if (!ctx->SyncDB())
            WriteRescueFiles(ctx, RescueFolder(gPrefFile));
    }
    // Follows the records here, unlike in ExitBrevantoria, so an end that is cut short has dealt
    // with the catalog first.
    SavePreferences();
    if (gMain) {
        gMain->catalog()->ShadowDB(nullptr);
        gMain->thumbnailer()->SetCacheDirectory(nullptr);
        gMain->catalog()->CloseDB();
    }
    if (gMessager)
        gMessager->Flush();
    // _exit does not flush stdio buffers, so output still held in C streams would be lost without
    // this call.
    std::fflush(nullptr);
    _exit(0);
}

// ------------------------------------------------------------ recent list

static DBHeaderLink* recentCatalogs()
{
    return gPrefLink ? gPrefLink->FindVar("RecentCatalog") : nullptr;
}

wxString GetCatalogFullName()
{
    DBHeaderLink* recent = recentCatalogs();
    const char* first = recent && recent->NValues() > 0 ? recent->GetSVal(0) : nullptr;
    return first ? wxString(first, wxConvLibc) : wxString();
}

wxString GetCatalogDir()
{
    const wxString path = GetCatalogFullName();
    if (path.empty())
        return wxFileName::GetHomeDir();
    return wxFileName(path).GetPath(wxPATH_GET_VOLUME);
}

static bool usableCatalogFile(const char* path)
{
    if (!path || !*path)
        return false;
    // A name that cannot be decoded comes out as an empty wxString, hence the test for emptiness
    // after the one on the bytes.
    const wxString name(path, wxConvFile);
    return !name.empty() && wxFileName::FileExists(name) && wxFileName::IsFileReadable(name);
}

// Three outcomes: a refused switch leaves the list alone, a successful open returns at once, and
// an unusable file or a failed open falls through to the removal. An index below 5 but past the
// end of the list removes nothing and just refreshes the menu.
void openRecentCatalog(unsigned long i)
{
    DBHeaderLink* recent = recentCatalogs();
    if (!recent)
        return;
    if (i >= 5) {
        dmessage(DMCparameter, "Unknown command in openRecentCatalog", __FILE__, __LINE__);
        return;
    }
    const char* entry = (int)i < recent->NValues() ? recent->GetSVal((int)i) : nullptr;
    // A copy, because opening may rearrange the list that entry points into, while the path is
    // still needed to find the entry afterwards.
    const std::string path = entry ? entry : "";
    if (!gMain->MaySwitchTo(path.c_str()))
        return;
    if (usableCatalogFile(entry) && openCatalog(path.c_str()))
        return;
    if ((int)i < recent->NValues()) {
        // The open may have moved entries; drop the one that failed.
        const int k = recent->FindSVal(path.c_str());
        // If entry 2 failed after being moved to the front, FindSVal gives 0 and that one is
        // deleted; index i serves when the path is no longer found.
        recent->DeleteSVal(k >= 0 ? k : (int)i);
        SavePreferences();
    }
    if (gMainWindow)
        gMainWindow->menu_sync();
}

bool openCatalog(const char* path)
{
    const bool ok = gMain->OpenCatalog(path);
    if (ok)
        return true;
    if (path && *path) {
        // The window gets the path converted for display, while the log line below keeps the raw
        // bytes.
        gMain->ShowMessage(wxString::Format("Missing catalog '%s'", SelDisplayText(path)), false);
        dmessagef(DMCresource, __FILE__, __LINE__, "Missing catalog '%s'", path);
    } else {
        gMain->ShowMessage("No catalog", false);
    }
    return false;
}

// ------------------------------------------------------------ refresh

void reloadRecords()
{
    PContext* ctx = gMain->catalog();
    // Taken before Recatalog, and put back further down just for sources that start with '*'. A
    // folder is loaded afresh, so old row numbers would not fit it.
    const ABitMap saved = ctx->selection;
    ctx->Recatalog();
    gMain->UpdateSelectors();
    if (gImager)
        gImager->ReloadAll();
    if (ctx->GetSource()[0] != '*') {
        gContext.folder_tab().load_folder(gRecentDirectory);
        return;
    }
    ctx->selection = saved;
    // Files another program changed are read again first, whatever the
    // check below does.
    const bool reread = gMain->RereadChangedFiles() > 0;
    if (checkRecords(true, nullptr) || reread)
        gMain->BrowserRedraw();
}
