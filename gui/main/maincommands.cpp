/*
 * Ties the main window's command ids to the functions that carry them out. kMainCommands pairs an
 * id with a handler taking the frame and the event; most handlers are thin and pass the work to
 * the frame or to the global controllers gMain, gImager and gExchange, doing nothing through a
 * controller that is null. Where several ids share a handler, it tells them apart by the event's
 * id, through a small table of its own or by the id's distance from a first one. The containing
 * folder commands stand outside that pattern: ContainingFolder works out and checks a path, and
 * OpenContainingFolder hands it to the desktop.
 */
#include "maincommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <wx/defs.h>

// After a header that brings the toolkit's settings.
#include <wx/dirctrl.h>
#include <wx/notebook.h>

#include "aboutbox.h"
#include "brevantoria_frame.h"
#include "bv_events.h"
#include "bv_set.h"
#include "detached.h"
#include "dmessage.h"
#include "listbrowserwindow.h"
#include "logmessage.h"
#include "main.h"
#include "mainids.h"
#include "newcatalog.h"
#include "palbums.h"
#include "pathbytes.h"
#include "pdensity.h"
#include "pmainw.h"
#include "preference.h"
#include "prefdialog.h"
#include "prename.h"
#include "psearch.h"
#include "psearch_dialog.h"
#include "psetfield.h"
#include "quorvex.h"

namespace {

using Event = wxCommandEvent;
using Frame = Brevantoria_Frame;

// A missing field and a null string both become empty text, so callers need only test empty() and
// no std::string is built from null.
std::string FirstText(const DBRecord& record, int field)
{
    const DBField* value = record.GetField(field);
    const char* text = value ? value->GetString(0) : nullptr;
    return text ? text : "";
}

// ---------------------------------------------------------------- File

void OpenFolder(Frame&, Event&)
{
    // The result can be dropped: failures have already been reported with dmessage on the way.
    if (gMain)
        OpenContainingFolder(*gMain->context());
}

void OpenImage(Frame&, Event&)
{
    if (gImager)
        gImager->OpenImager(-1);
}

void ShowInfo(Frame& frame, Event&)
{
    frame.ShowInfo();
}

void AddToCatalog(Frame&, Event&)
{
    if (gMain)
        gMain->AddRecords();
}

void CloseImage(Frame& frame, Event&)
{
    // The command is disabled and the focus returns to the frame even when there is no viewer left
    // to close.
    if (ImagerOps* viewer = LiveImager())
        viewer->CloseViewer();
    frame.EnableCommand(ID_CLOSE_IMAGE, false);
    frame.SetFocus();
}

void Rename(Frame&, Event&) { renameFiles(); }

void MakeHDR(Frame&, Event&)
{
    if (gImager)
        gImager->makeHDR();
}

void MakePanorama(Frame&, Event&)
{
    if (gImager)
        gImager->makePano(PARENT_MAIN_FRAME);
}

void ExportImages(Frame&, Event&)
{
    if (gExchange)
        gExchange->exportImages();
}

void ExportWebPage(Frame&, Event&)
{
    if (gExchange)
        gExchange->exportWebPage();
}

void ExportRecords(Frame&, Event&)
{
    if (gExchange)
        gExchange->exportRecords();
}

void ExportCatalog(Frame&, Event&)
{
    if (gExchange)
        gExchange->exportCatalog();
}

void CloseCatalog(Frame&, Event&)
{
    // The question comes first; a refusal leaves the catalog open.
    if (gMain && gMain->MayCloseCatalog(true))
        gMain->CloseCatalog();
}

void RecentCatalog(Frame&, Event& event)
{
    // The catalog ids must follow MID_CURRENT_CATALOG in sequence, as the distance is the entry:
    // an id two above it opens entry 2. A distance outside 0 to 4 falls back to entry 0.
    const int entry = event.GetId() - MID_CURRENT_CATALOG;
    openRecentCatalog(entry >= 0 && entry <= 4 ? entry : 0);
}

// The chooser leaves the working folder alone; the name goes to the
// catalog as the bytes it has on disk.
void OtherCatalog(Frame&, Event&)
{
    PathQuestion question;
    question.title = _("Select Catalog");
    question.folder = GetCatalogDir();
    question.wildcard = _("Brevantoria catalog files (*.qvc)|*.qvc");
    question.over = ASK_OVER_MAIN_FRAME;
    wxString chosen;
    // The answer is also left in the global gConfirmResponse, reduced to two values: whatever is
    // not wxID_OK is stored as wxID_CANCEL.
    gConfirmResponse = asker().AskOpenPath(question, &chosen) == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse != wxID_OK)
        return;
    std::string path;
    // The order matters: the name must convert to bytes before it can be asked about, and
    // MaySwitchTo must agree before OpenCatalog is called.
    if (ChosenPathBytes(chosen, &path) && gMain && gMain->MaySwitchTo(path.c_str()))
        gMain->OpenCatalog(path.c_str());
}

void NewCatalogCmd(Frame& frame, Event&) { newCatalogCommand(&frame); }

void ImportRecords(Frame&, Event&)
{
    if (gExchange)
        gExchange->importRecords(nullptr);
}

void Print(Frame&, Event&)
{
    if (gExchange)
        gExchange->printCmd(PARENT_MAIN_FRAME);
}

void PrintPreview(Frame&, Event&)
{
    if (gExchange)
        gExchange->printPreviewCmd(PARENT_MAIN_FRAME);
}

// Page Margins too: the margins are those of the page set-up.
void PrintSetup(Frame&, Event&)
{
    if (gExchange)
        gExchange->printSetupCmd(PARENT_MAIN_FRAME);
}

void PrintIndex(Frame&, Event&)
{
    if (gExchange)
        gExchange->printIndexCmd();
}

void PrintIndexPreview(Frame&, Event&)
{
    if (gExchange)
        gExchange->printIndexPreviewCmd();
}

// False lets the frame's close handler veto, so Exit can still be cancelled.
void Exit(Frame& frame, Event&) { frame.Close(false); }

// ---------------------------------------------------------------- Edit

void Undo(Frame&, Event&)
{
    if (gMain)
        gMain->Undo();
}

void Redo(Frame&, Event&)
{
    if (gMain)
        gMain->Redo();
}

// The clip command of each Edit item, and whether the selection changes.
void Clip(Frame& frame, Event& event)
{
    static const struct {
        int id;
        PCommand command;
    } kClips[] = {{MID_CUT, PC_CUT}, {MID_COPY, PC_COPY}, {MID_CLEAR, PC_CLEAR},
                  {MID_CLEAR_INVERSE, PC_CLEAR_INVERSE}, {MID_DELETE, PC_DELETE_FILES}};
    for (const auto& clip : kClips) {
        // An id that is not in kClips matches no entry and does nothing.
        if (clip.id != event.GetId())
            continue;
        if (gExchange)
            gExchange->clipRecords(clip.command);
        // Of these commands only the copy skips the update. The others make it even when gExchange
        // is null and nothing was clipped.
        if (clip.command != PC_COPY)
            frame.select_gui_update(true);
    }
}

void CopyFilenames(Frame&, Event&)
{
    if (gExchange)
        gExchange->copyFilenames();
}

void CopyPositions(Frame&, Event&)
{
    if (gExchange)
        gExchange->copyGlobalPositions();
}

void Paste(Frame& frame, Event&)
{
    if (gExchange)
        gExchange->pasteRecords();
    // Made after the paste, so that the update sees the selection the paste leaves.
    frame.select_gui_update(true);
}

void Duplicate(Frame&, Event&)
{
    if (gMain)
        gMain->DuplicateRecords();
}

void SelectAll(Frame& frame, Event&) { frame.SelectAll(); }
void SelectNone(Frame& frame, Event&) { frame.SelectNone(); }
void SelectInverse(Frame& frame, Event&) { frame.SelectInverse(); }
void Find(Frame& frame, Event&) { showFind(&frame); }
void FindNearby(Frame&, Event&) { findNearby(); }
void PreferencesCmd(Frame& frame, Event&) { preferencesCommand(&frame); }

// ---------------------------------------------------------------- Set

void RepeatSet(Frame& frame, Event&) { repeatSetField(frame.setMenus().repeat); }

// Title and Comment ask for the value: no menu, item 0.
void SetTextField(Frame&, Event& event)
{
    // An id other than MID_SET_TITLE means the comment, so a further text field sent here needs
    // its own case.
    setField(event.GetId() == MID_SET_TITLE ? PDBFtitle : PDBFcomment, nullptr, nullptr, 0,
             std::string());
    if (gMain)
        gMain->UpdateSelectors();
}

void SetCaption(Frame&, Event&)
{
    if (gMain)
        gMain->SetCaption(nullptr);
}

void SetPositionCmd(Frame&, Event&) { setPosition(-1); }
void SetDate(Frame&, Event&) { adjustDate(); }
void SetDensity(Frame&, Event&) { setDensity(-1); }

// ---------------------------------------------------------------- View

void SlideShow(Frame&, Event&)
{
    if (!gImager)
        return;
    // The viewer is opened before the show is started in it; the early return guards both calls.
    gImager->OpenImager(-1);
    gImager->SlideShow();
}

void Reorient(Frame&, Event& event)
{
    // The rotate and flip ids must run in the same order as the PCommand values from
    // PC_ROTATE_RIGHT on: the id one above ID_ROTATE_RIGHT gives PC_ROTATE_RIGHT + 1. Reordering
    // either list alone would turn pictures the wrong way.
    if (gMain)
        gMain->Reorient(static_cast<PCommand>(PC_ROTATE_RIGHT + event.GetId() - ID_ROTATE_RIGHT));
}

void Enlarge(Frame&, Event&)
{
    if (gMain)
        gMain->ThumbIncr(+1);
}

void Reduce(Frame&, Event&)
{
    if (gMain)
        gMain->ThumbIncr(-1);
}

void ThumbSize(Frame&, Event& event)
{
    static const struct {
        int id, denom;
    } kSizes[] = {{MID_PREVIEW, TSD_PREVIEW}, {MID_LARGE_THUMBS, TSD_LARGE},
                  {MID_MEDIUM_THUMBS, TSD_MEDIUM}, {MID_SMALL_THUMBS, TSD_SMALL}};
    // The denominator comes from the table, so a new size needs an entry both here and in
    // kMainCommands.
    for (const auto& size : kSizes)
        if (size.id == event.GetId() && gMain)
            gMain->SetThumbSize(size.denom, true);
}

void FieldGroup(Frame& frame, Event& event)
{
    static const struct {
        int id, code;
    } kGroups[] = {{MID_GROUP_SETTINGS, FG_SETTINGS}, {MID_GROUP_FILE, FG_FILE},
                   {MID_GROUP_ORIGIN, FG_ORIGIN}, {MID_GROUP_OTHER, FG_OTHER},
                   {MID_SHOW_ALL, FG_SHOW_ALL}};
    for (const auto& group : kGroups)
        if (group.id == event.GetId()) {
            // The choice is set before Present, which picks the columns and rebuilds header and
            // rows. The list's Redraw would not do instead: after its first call it refills the
            // rows only and keeps the old header.
            frame.SetDisplayFields(group.code, true);
            frame.list()->Present();
        }
}

void Refresh(Frame& frame, Event&)
{
    // The folder tree is rebuilt only while the notebook's first page is selected; the records are
    // reloaded whichever page is shown. gRecentDirectory holds bytes in the C library's encoding,
    // hence the conversion.
    if (frame.notebook()->GetSelection() == 0) {
        frame.set_path(wxString(gRecentDirectory, wxConvLibc));
        frame.folderControl()->ReCreateTree();
    }
    reloadRecords();
}

// ---------------------------------------------------------------- Window, Help

void Log(Frame&, Event&)
{
    // Both the messager and its window may be absent; the item then does nothing.
    if (gMessager && gMessager->log_window())
        gMessager->log_window()->Show(true);
}

// Skipping lets the event go on to other handlers, as if this one had not taken it.
void Help(Frame&, Event& event) { event.Skip(); }

void About(Frame& frame, Event&)
{
    showAboutBox(&frame, _(kAboutVersion), kAboutNotice, kAboutSite);
}

} // namespace

// Clip, ThumbSize and FieldGroup look the id up again in their own tables, so an id added here for
// one of them must be added there too, or the command does nothing. RecentCatalog and Reorient
// compute from the id and depend on its numeric order instead.
const MainCommand kMainCommands[] = {
    {MID_OPEN_FOLDER, OpenFolder},
    {MID_OPEN_IMAGE, OpenImage},
    {MID_SHOW_INFO, ShowInfo},
    {ID_ADD_TO_CATALOG, AddToCatalog},
    {ID_CLOSE_IMAGE, CloseImage},
    {MID_RENAME, Rename},
    {MID_MAKE_HDR, MakeHDR},
    {ID_MAKE_PANORAMA, MakePanorama},
    {MID_EXPORT_IMAGES, ExportImages},
    {MID_EXPORT_WEB_PAGE, ExportWebPage},
    {MID_EXPORT_RECORDS, ExportRecords},
    {MID_EXPORT_CATALOG, ExportCatalog},
    {MID_CLOSE_CATALOG, CloseCatalog},
    {MID_CURRENT_CATALOG, RecentCatalog},
    {MID_CATALOG_1, RecentCatalog},
    {MID_CATALOG_2, RecentCatalog},
    {MID_CATALOG_3, RecentCatalog},
    {MID_CATALOG_4, RecentCatalog},
    {MID_OTHER_CATALOG, OtherCatalog},
    {MID_NEW_CATALOG, NewCatalogCmd},
    {MID_IMPORT_RECORDS, ImportRecords},
    {ID_PRINT, Print},
    {ID_PRINT_PREVIEW, PrintPreview},
    {ID_PRINT_SETUP, PrintSetup},
    {MID_PAGE_MARGINS, PrintSetup},
    {MID_PRINT_INDEX, PrintIndex},
    {MID_PRINT_INDEX_PREVIEW, PrintIndexPreview},
    {MID_EXIT, Exit},

    {ID_UNDO, Undo},
    {ID_REDO, Redo},
    {MID_CUT, Clip},
    {MID_COPY, Clip},
    {MID_COPY_FILENAMES, CopyFilenames},
    {MID_COPY_POSITIONS, CopyPositions},
    {MID_PASTE, Paste},
    {MID_DUPLICATE, Duplicate},
    {MID_CLEAR, Clip},
    {MID_CLEAR_INVERSE, Clip},
    {MID_DELETE, Clip},
    {MID_SELECT_ALL, SelectAll},
    {MID_SELECT_NONE, SelectNone},
    {MID_SELECT_INVERSE, SelectInverse},
    {MID_FIND, Find},
    {MID_FIND_NEARBY, FindNearby},
    {MID_PREFERENCES, PreferencesCmd},

    {ID_REPEAT_SET, RepeatSet},
    {MID_SET_TITLE, SetTextField},
    {MID_SET_CAPTION, SetCaption},
    {MID_SET_COMMENT, SetTextField},
    {MID_SET_POSITION, SetPositionCmd},
    {MID_SET_DATE, SetDate},
    {MID_SET_DENSITY, SetDensity},

    {ID_SLIDE_SHOW, SlideShow},
    {ID_ROTATE_RIGHT, Reorient},
    {ID_ROTATE_LEFT, Reorient},
    {ID_ROTATE_180, Reorient},
    {ID_FLIP_HORIZ, Reorient},
    {ID_FLIP_VERT, Reorient},
    {MID_ENLARGE, Enlarge},
    {MID_REDUCE, Reduce},
    {MID_PREVIEW, ThumbSize},
    {MID_LARGE_THUMBS, ThumbSize},
    {MID_MEDIUM_THUMBS, ThumbSize},
    {MID_SMALL_THUMBS, ThumbSize},
    {MID_GROUP_SETTINGS, FieldGroup},
    {MID_GROUP_FILE, FieldGroup},
    {MID_GROUP_ORIGIN, FieldGroup},
    {MID_GROUP_OTHER, FieldGroup},
    {MID_SHOW_ALL, FieldGroup},
    {MID_REFRESH, Refresh},

    {ID_LOG, Log},
    {ID_HELP, Help},
    {MID_ABOUT, About},
};

// Computed from the array, so it follows when entries are added or removed.
const int kMainCommandCount = sizeof kMainCommands / sizeof kMainCommands[0];

// Takes the first selected record. On failure it reports the reason, returns false and leaves
// folder unchanged.
bool ContainingFolder(PContextState& context, std::string* folder)
{
    int first = 0;
    context.NextSelected(&first);
    const DBRecordList& display = context.Display();
    static const DBRecord empty;
    // An index outside the display, as with no rows at all, picks the empty record; its missing
    // texts then lead to the message below. The record is static so that the reference stays
    // valid.
    const DBRecord& record =
        first >= 0 && first < display.GetSize() ? display.GetArray()[first] : empty;
    const std::string location = FirstText(record, PDBFlocation);
    const std::string file = FirstText(record, PDBFfile);
    if (location.empty() || file.empty()) {
        dmessage(DMCdata, "Cannot retreave file location", __FILE__, __LINE__);
        return false;
    }
    // A slash is added only where the location lacks one: "/a/b" and "/a/b/" with "c.jpg" both
    // give "/a/b/c.jpg".
    const std::string path = location + (location.back() == '/' ? "" : "/") + file;
    struct stat info;
    // The file itself must exist, not just its folder.
    if (stat(path.c_str(), &info) != 0) {
        dmessage(DMCdata, "Cannot find the file", __FILE__, __LINE__);
        return false;
    }
    // Cut from the joined path rather than taken from the location, so a file text "sub/c.jpg"
    // under "/a" gives "/a/sub". For "/c.jpg" the cut leaves nothing, which stands for the root.
    std::string dir = path.substr(0, path.rfind('/'));
    if (dir.empty())
        dir = "/";
    // Relative, "-x" would reach the viewer as an option.
    if (dir[0] != '/') {
        // With "/home" as working folder, "-x" becomes "/home/-x".
        std::vector<char> cwd(4096);
        if (getcwd(cwd.data(), cwd.size()))
            dir = std::string(cwd.data()) + "/" + dir;
    }
    *folder = dir;
    return true;
}

bool OpenContainingFolder(PContextState& context)
{
    std::string folder;
    // No second message here: ContainingFolder has reported its own failure.
    if (!ContainingFolder(context, &folder))
        return false;
    std::string why;
    // The folder is an argument of its own, not part of a command line, so spaces in it need no
    // quoting here.
    if (!gStartDetached({"xdg-open", folder}, &why)) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot start xdg-open: %s", why.c_str());
        return false;
    }
    // True tells that xdg-open was started, not that a folder window appeared.
    return true;
}
