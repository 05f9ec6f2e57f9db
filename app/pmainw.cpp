// The main-window controller: change protocol, undo and redo, the message
// line, and opening and closing the catalog.

#include "pmainw.h"

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>

#include "bv_events.h"
#include "dbhlink.h"
#include "dbjournal.h"
#include "dmessage.h"
#include "dmessagecapture.h"
#include "guiids.h"
#include "guiops.h"
#include "main.h"
#include "pfileid.h"
#include "preference.h"
#include "prename_journal.h"

PMainWindow* gMain = nullptr;
void (*gForgetRepeatSetting)() = nullptr;


PMainWindow::PMainWindow()
{
    if (!gSelectorController)
        gSelectorController = this;
    // Every path that records a change passes the catalog, so none is
    // missed by the idle sync.
    _context.SetChangeHook([this] { _idleSync.NoteChange(); });
    _thumbnailer.SetChangeHook([this] { _thumbSync.NoteChange(); });
    _idleSync.SetReports([this](const std::string& reason) { SayNotWritten(reason); },
                         [this] { ClearSyncWarning(_idleSync); });
    _thumbSync.SetReports([this](const std::string& reason) { SayThumbsNotSynced(reason); },
                          [this] { ClearThumbSyncWarning(); });
}

PMainWindow::~PMainWindow()
{
    _context.SetChangeHook(nullptr);
    _thumbnailer.SetChangeHook(nullptr);
    delete _changeSnapshot;
    if (gSelectorController == this)
        gSelectorController = nullptr;
}

void PMainWindow::SetWindows(MainFrameOps* frame, BrowserOps* browser, ListBrowserOps* list)
{
    _frame = frame;
    _browser = browser;
    _listBrowser = list;
}

// ------------------------------------------------------------ changes

void PMainWindow::NewChange(const char* name)
{
    if (_changeName) {
        dmessagef(DMCassert, __FILE__, __LINE__, "assertion failed ! (%s)", "_changeName == NULL");
        return;
    }
    _changeName = name;
    _redoDropped = false;
    _changeSnapshot = new PCSnapshot(&_context, true);
    _changed.NewBitMap((uint32_t)_context.Display().GetSize(), false);
    _unkeptEdits.clear();
    _unkept = ABitMap();
    _unkeptNoShadow = ABitMap();
    if (!CatalogReadOnly() && !ShadowRefuses())
        return;
    ABitMap common;
    _context.GetCommon(&common);
    if (ShadowRefuses()) {
        _unkeptNoShadow = common;
        _unkeptNoShadow.Invert();
    }
    _unkept = CatalogReadOnly() ? common : ABitMap((uint32_t)common.Length(), false);
    if (ShadowRefuses())
        _unkept |= _unkeptNoShadow;
}

DBRecord& PMainWindow::ChangeRecord(int i)
{
    if (!_changeName) {
        dmessagef(DMCassert, __FILE__, __LINE__, "assertion failed ! (%s)", "_changeName != NULL");
        return _context.Display()[i];
    }
    // The shown record stays as the catalog keeps it; the command edits
    // a copy, which CompleteChange drops with the message why.
    if (_unkept.Check((uint32_t)i))
        return _unkeptEdits.emplace(i, _context.Display()[i]).first->second;
    // A change recorded forgets the undone ones; forgotten before its
    // records are written, their memory serves this change's instead of
    // fresh pages.
    if (!_redoDropped) {
        _context.DropRedo();
        _redoDropped = true;
    }
    _changed.Set((uint32_t)i);
    return _context.Display()[i];
}

int PMainWindow::CompleteChange()
{
    if (!_changeName)
        return 0;
    if (!_unkeptEdits.empty())
        SayUnkept();
    if (_changed.SumTotal(true) == 0) {
        NoChange();
        return 0;
    }
    RevertUnkept();
    if (_context.TotalCommon() > 0) {
        ABitMap common;
        _context.GetCommon(&common);
        common &= _changed;
        if (!CheckNewFields(&common)) {
            NoChange();
            return 0;
        }
    }
    const int n = _context.RecordChange(_changeName, &_changed, _changeSnapshot);
    _changeName = nullptr;
    _changeSnapshot = nullptr;  // the history owns it now, or it is gone
    _changed = ABitMap();
    BrowserRedraw();
    SetUndoable(n > 0);
    return n;
}

void PMainWindow::NoChange()
{
    if (_changeName)
        RevertUnkept();
    _changeName = nullptr;
    delete _changeSnapshot;
    _changeSnapshot = nullptr;
    _changed = ABitMap();
}

// ------------------------------------------------------------ read-only

// No catalog open is not a read-only one: edits then go to the shadow
// catalog.
bool PMainWindow::CatalogReadOnly()
{
    return _context.Ready() && _context.ReadOnly();
}

void PMainWindow::SayReadOnly()
{
    dmessagef(DMCinput, __FILE__, __LINE__, "Read-only catalog '%s' cannot be changed",
              _context.GetDBName());
}

bool PMainWindow::RefuseChange(const ABitMap* records, bool toShadow)
{
    const bool readOnly = CatalogReadOnly(), noShadow = ShadowRefuses();
    if (!readOnly && !noShadow)
        return false;
    if (toShadow && noShadow) {
        SayNoShadow();
        return true;
    }
    ABitMap common;
    _context.GetCommon(&common);
    const ABitMap& which = records ? *records : _context.selection;
    for (uint32_t i = which.Find(0u, true); i < which.Length(); i = which.Find(i + 1, true)) {
        const bool inCatalog = common.Check(i);
        if (inCatalog && readOnly)
            SayReadOnly();
        else if (!inCatalog && noShadow)
            SayNoShadow();
        else
            continue;
        return true;
    }
    return false;
}

void PMainWindow::SayUnkept()
{
    bool noShadow = false, readOnly = false;
    for (const auto& edit : _unkeptEdits)
        (_unkeptNoShadow.Check((uint32_t)edit.first) ? noShadow : readOnly) = true;
    if (readOnly)
        SayReadOnly();
    if (noShadow)
        SayNoShadow();
}

// The copies a caller may still read show the record unchanged.
void PMainWindow::RevertUnkept()
{
    const DBRecordList& shown = _context.Display();
    for (auto& edit : _unkeptEdits)
        if (edit.first < shown.GetSize())
            edit.second = shown[edit.first];
    _unkept = ABitMap();
    _unkeptNoShadow = ABitMap();
}

// ------------------------------------------------------------ unwritten changes

// The catalogs whose changes the last sync could not write, of those at
// stake (the shadow catalog: changes to pictures in no catalog).
wxString PMainWindow::UnwrittenCatalog(bool withShadow) const
{
    const bool catalog = _context.CatalogUnwritten() || (!withShadow && _context.Ready());
    const bool shadow = withShadow && (_context.ShadowUnwritten() || !catalog);
    wxString names;
    if (catalog)
        names = wxString::Format("catalog '%s'", SelDisplayText(_context.GetDBPath()));
    if (catalog && shadow)
        names += " and ";
    const std::string& shadowPath = _context.GetShadowPath();
    if (shadow && !shadowPath.empty())
        names += wxString::Format("the shadow catalog '%s'", SelDisplayText(shadowPath.c_str()));
    else if (shadow)
        names += "the shadow catalog";
    if (shadow)
        names += " (changes to pictures in no catalog)";
    return names;
}

static wxString Reason(const std::string& reason)
{
    return reason.empty() ? wxString("the write failed") : SelDisplayText(reason.c_str());
}

static std::string FolderOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

static bool FolderGone(const std::string& file)
{
    struct stat st;
    return stat(FolderOf(file).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// What may let the writes succeed, for the reason they failed: room only
// for a full disk.
static wxString RemedyForReason(const std::string& reason)
{
    const auto said = [&](int err) { return reason.find(std::strerror(err)) != std::string::npos; };
    if (said(ENOSPC) || said(EDQUOT))
        return "Free space";
    if (said(EFBIG))
        return "Raise the limit on the size of files";
    if (said(EIO))
        return "Check the disk (its connection, and the system's log for its errors)";
    if (said(EROFS))
        return "Make the disk writable (it is mounted read-only)";
    if (said(EACCES) || said(EPERM))
        return "Give yourself permission to write in the catalog's folder";
    return "Mend the cause";
}

// What lets the writes succeed: a catalog whose folder was deleted is
// written again whole once its folder is back, an empty one too; one
// whose folder was moved is written once the folder is back at its place.
wxString PMainWindow::UnwrittenRemedy(bool withShadow) const
{
    std::string file;
    const char* which = "the catalog";
    if (_context.CatalogUnwritten()) {
        file = _context.GetDBPath();
    } else if (withShadow && _context.ShadowUnwritten()) {
        file = _context.GetShadowPath();
        which = "the shadow catalog";
    }
    const bool removed = file == _context.GetDBPath() ? _context.CatalogRemoved()
                                                       : _context.ShadowRemoved();
    if (file.empty() || !FolderGone(file))
        return RemedyForReason(_idleSync.FailReason());
    const wxString folder = SelDisplayText(FolderOf(file).c_str());
    if (removed)
        return wxString::Format("Give %s its folder '%s' back (an empty folder will do)", which,
                                folder);
    return wxString::Format("Put the folder of %s back at '%s' (it was moved or renamed)", which,
                            folder);
}

// Said once, over the main frame: the message line alone goes unnoticed
// while commands go on saying "Changed".
void PMainWindow::SayNotWritten(const std::string& reason)
{
    MessageQuestion box;
    box.title = "Catalog Not Written";
    box.message = wxString::Format("Cannot write %s: %s\n\nThe changes stay in memory and are "
                                   "written as soon as the catalog can be written again.",
                                   UnwrittenCatalog(true), Reason(reason));
    box.buttons = QB_OK;
    box.icon = BOX_ERROR;
    box.over = ASK_OVER_MAIN_FRAME;
    asker().AskMessage(box);
}

// A name in the home folder for a catalog the program alone holds.
static std::string RescueName(const char* catalog)
{
    const std::string home(wxFileName::GetHomeDir().utf8_str());
    const std::string name = PgetFilename(catalog);
    return DBFreeName(home + "/" + (name.empty() ? "Catalog.qvc" : name), "-rescued");
}

// The catalog's file removed (its folder deleted): the program holds the
// only copy, and leaving drops the whole catalog, which the question says,
// offering to keep it in the home folder.
int PMainWindow::AskRemoved(bool mayStay, std::string* rescue)
{
    *rescue = RescueName(_context.GetDBPath());
    const wxString labels[4] = {"Keep It in the Home Folder", "Try Again", "Leave Without It",
                                wxString()};
    // Short lines: a question box does not wrap them all.
    const wxString text = wxString::Format(
        "The file of catalog '%s' was removed.\nThe program holds the only copy of the whole "
        "catalog (%ld records) and its changes.\nLeaving without it loses the whole catalog, not "
        "only the changes.\n\nKeep the catalog as '%s'?\nOr: %s, then try again.",
        SelDisplayText(_context.GetDBPath()), _context.GetDB()->TotalRecords(),
        SelDisplayText(rescue->c_str()), UnwrittenRemedy(false));
    return asker().AskQuestion("Catalog Removed", text, "wxART_WARNING",
                               QB_OK | QB_YES | QB_NO | (mayStay ? QB_CANCEL : 0),
                               QB_OK | QB_YES | QB_NO, labels);
}

// Changes that a sync may have written in part are in the journal, which
// finishes them at the next open: they cannot be left, and the question
// says so.
int PMainWindow::AskUnwritten(bool mayStay, bool withShadow)
{
    const bool unapplied = (_context.CatalogUnwritten() && _context.CatalogUnapplied()) ||
                           (withShadow && _context.ShadowUnwritten() && _context.ShadowUnapplied());
    const wxString labels[4] = {wxString(), "Try Again",
                                unapplied ? "Finish at Next Start" : "Leave Without Them",
                                wxString()};
    const wxString unfinished =
        "Part of them may already be in the file, so they are kept in its journal and finished "
        "when the catalog is next opened.\n\n";
    const wxString text = wxString::Format(
        "Changes to %s could not be written: %s\n\n%s%s, then try again, or %s?",
        UnwrittenCatalog(withShadow), Reason(_idleSync.FailReason()),
        unapplied ? unfinished : wxString(), UnwrittenRemedy(withShadow),
        unapplied ? "finish them at the next start" : "leave without them");
    return asker().AskQuestion("Unwritten Changes", text, "wxART_WARNING",
                               QB_YES | QB_NO | (mayStay ? QB_CANCEL : 0), QB_YES | QB_NO,
                               labels);
}

// The removed catalog written whole at rescue, its changes with it; a box
// says why when it cannot be.
void PMainWindow::KeepRemoved(const std::string& rescue)
{
    DMessageWorst heard;
    if (_context.KeepRemovedCatalogAt(rescue))
        return;
    MessageQuestion box;
    box.title = "Catalog Not Kept";
    box.message = wxString::Format("Cannot keep the catalog as '%s': %s",
                                   SelDisplayText(rescue.c_str()), Reason(heard.Worst()));
    box.buttons = QB_OK;
    box.icon = BOX_ERROR;
    box.over = ASK_OVER_MAIN_FRAME;
    asker().AskMessage(box);
}

// The answer to the question of the unwritten changes; a removed catalog
// is kept when the program must close and the answer was not to leave it.
int PMainWindow::AskBeforeLeaving(bool mayStay, bool withShadow)
{
    if (!_context.CatalogUnwritten() || !_context.CatalogRemoved())
        return AskUnwritten(mayStay, withShadow);
    std::string rescue;
    const int answer = AskRemoved(mayStay, &rescue);
    if (answer == QB_ANSWER_OK || (answer == QB_ANSWER_CANCEL && !mayStay)) {
        KeepRemoved(rescue);
        return QB_ANSWER_YES;  // and asked again when that did not write it
    }
    return answer;
}

// What became of changes left, for the log.
const char* PMainWindow::LeftHow() const
{
    if (_context.CatalogUnwritten() && _context.CatalogRemoved())
        return ", its removed file with them";
    if ((_context.CatalogUnwritten() && _context.CatalogUnapplied()) ||
        (_context.ShadowUnwritten() && _context.ShadowUnapplied()))
        return ", to be finished from its journal at the next open";
    return "";
}

// Only the changes at stake are asked about: the shadow catalog's stay
// when the catalog alone closes, and the retries go on for them.
bool PMainWindow::MayLeave(bool mayStay, bool withShadow)
{
    while (!_idleSync.SyncNow() && (withShadow || _context.CatalogUnwritten())) {
        gConfirmResponse = AskBeforeLeaving(mayStay, withShadow);
        if (gConfirmResponse == QB_ANSWER_YES)
            continue;
        if (gConfirmResponse != QB_ANSWER_NO && mayStay)
            return false;
        dmessagef(DMCwarning, __FILE__, __LINE__, "Left unwritten changes of %s%s",
                  (const char*)UnwrittenCatalog(withShadow).mb_str(wxConvLibc), LeftHow());
        if (withShadow || !_context.ShadowUnwritten())
            _idleSync.Forget();
        return true;
    }
    return true;
}

bool PMainWindow::MayCloseCatalog(bool mayStay)
{
    return MayLeave(mayStay, false);
}

bool PMainWindow::MayExit(bool mayStay)
{
    return MayLeave(mayStay, true);
}

bool PMainWindow::SyncCatalogs()
{
    const bool ok = _context.SyncDB();
    // The status line names the catalog that failed.
    if (!ok)
        _idleSync.SetFailText(_context.CatalogUnwritten()
                                  ? "Could not sync the catalog; trying again when idle"
                                  : "Could not sync the shadow catalog; trying again when idle");
    SayWrittenAgain();
    return ok;
}

// A file put back where the catalog was is never written into: the box
// says where it was kept.
void PMainWindow::SayWrittenAgain()
{
    std::string path, kept;
    if (!_context.TakeWrittenAgain(&path, &kept))
        return;
    const bool shadow = !_context.Ready() || path != _context.GetDBPath();
    MessageQuestion box;
    box.title = "Catalog Written Again";
    box.message = wxString::Format("%s '%s' was written again whole in its folder, with every "
                                   "change made since its file was removed.",
                                   shadow ? "The shadow catalog" : "Catalog",
                                   SelDisplayText(path.c_str()));
    if (!kept.empty())
        box.message += wxString::Format("\n\nThe file that had been put at its place was not "
                                        "changed: it is kept as '%s'.",
                                        SelDisplayText(kept.c_str()));
    box.buttons = QB_OK;
    box.icon = BOX_INFORMATION;
    box.over = ASK_OVER_MAIN_FRAME;
    asker().AskMessage(box);
}

bool PMainWindow::MaySwitchTo(const char* path)
{
    if (!_context.Ready())
        return true;
    const bool kept = !_context.ReadOnly() && path && std::strcmp(path, _context.GetDBPath()) == 0;
    return kept || MayCloseCatalog(true);
}

// Only the sync's own warning: a later error stays.
void PMainWindow::ClearSyncWarning(const IdleSync& sync)
{
    if (_frame)
        _frame->ClearStatus(sync.FailText());
}

// The system's part of a failure's message ("Cannot write ... '...': No
// space left on device"), which a narrow status line must not cut off; the
// whole message is in the log above.
static std::string systemPart(const std::string& reason)
{
    const size_t colon = reason.rfind(": ");
    const std::string tail = colon == std::string::npos ? reason : reason.substr(colon + 2);
    return tail.empty() || tail.find('\'') != std::string::npos ? reason : tail;
}

// No box opens for the cache: the status line says why nothing is kept.
void PMainWindow::SayThumbsNotSynced(const std::string& reason)
{
    _thumbSyncShown = wxString(_thumbSync.FailText());
    if (!reason.empty())
        _thumbSyncShown = "Could not sync the thumbnail cache (" +
                          wxString(systemPart(reason).c_str(), wxConvLibc) +
                          "); trying again when idle";
    if (_frame)
        _frame->ShowStatus(_thumbSyncShown);
}

void PMainWindow::ClearThumbSyncWarning()
{
    if (_frame && !_thumbSyncShown.empty())
        _frame->ClearStatus(_thumbSyncShown);
    _thumbSyncShown.clear();
}

// ------------------------------------------------------------ new fields

// Marks in cand the fields of table that the catalog lacks and that a
// record of records sets; their number.
int PMainWindow::MissingFieldCandidates(const DBFieldInfo* table, const ABitMap* records,
                                        bool* cand)
{
    int map[DB_MAXFIELDS];
    DBFieldID::MapIDs(_context.GetDBHeader(), map, table);
    const DBRecordList& shown = _context.Display();
    const ABitMap& which = records ? *records : _context.selection;
    int count = 0;
    for (int f = table->GetNFields(); f-- > 0;) {
        cand[f] = false;
        if (map[f] >= 0)
            continue;
        for (uint32_t i = which.Find(0u, true); i < which.Length(); i = which.Find(i + 1, true))
            if ((int)i < shown.GetSize() && shown[(int)i].GetField(f)) {
                cand[f] = true;
                count++;
                break;
            }
    }
    return count;
}

// Asks the "New Field" question; false on Cancel. A No clears the answer.
bool PMainWindow::AskNewField(const DBFieldInfo* table, int f)
{
    const DBFDetails* d = table->GetDetails(f);
    const wxString text = wxString::Format("Add new catalog field '%s' (%s)?",
                                           SelDisplayText(table->GetName(f)),
                                           SelDisplayText(d ? d->description : ""));
    gConfirmResponse = asker().AskMessage("New Field", text, QB_YES | QB_NO | QB_CANCEL);
    return gConfirmResponse != QB_ANSWER_CANCEL;
}

bool PMainWindow::AddNewField(const DBFieldInfo* table, int f)
{
    const char* name = table->GetName(f);
    if (_context.GetDBHeader()->Field(name, table->GetDetails(f)) < 0) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot add catalog field '%s'", name);
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Added catalog field '%s'", name);
    return true;
}

bool PMainWindow::CheckNewFields(const ABitMap* records)
{
    if (!_context.Ready())
        return false;
    const DBFieldInfo* table = _context.Display().GetFieldInfo();
    if (!table)
        return false;
    bool cand[DB_MAXFIELDS];
    if (MissingFieldCandidates(table, records, cand) == 0)
        return true;
    for (int f = 0; f < table->GetNFields(); f++) {
        if (!cand[f])
            continue;
        if (!AskNewField(table, f))
            return false;
        cand[f] = gConfirmResponse == QB_ANSWER_YES;
    }
    for (int f = 0; f < table->GetNFields(); f++)
        if (cand[f] && !AddNewField(table, f))
            return false;
    return true;
}

// ------------------------------------------------------------ message line

void PMainWindow::EchoAction(const char* verb, int n)
{
    if (verb && *verb && _frame)
        _frame->EchoAction(SelDisplayText(verb), n);
}

void PMainWindow::ShowMessage(const wxString& text, bool busy)
{
    if (_frame)
        _frame->ShowMessage(text, busy);
}

void PMainWindow::ShowMode(const wxString& text)
{
    if (_frame)
        _frame->ShowMode(text);
}

void PMainWindow::ShowChange(unsigned what)
{
    if ((what & SHOW_INFO_PICTURE) && gInfo)
        gInfo->Redraw();
    ImagerOps* viewer = LiveImager();
    if ((what & SHOW_VIEWER) && viewer)
        viewer->Redraw();
    if ((what & SHOW_INFO_FIELDS) && gInfo)
        gInfo->UpdateFields(-1);
    if ((what & SHOW_GRID) && _browser)
        _browser->Refresh(false);
}

// ------------------------------------------------------------ undo

// Both menu bars carry Undo and Redo.
static void SetItem(int id, const wxString& label, bool enable)
{
    if (gMainWindow)
        gMainWindow->SetMenuItem(id, label, enable);
    if (ImagerOps* viewer = LiveImager())
        viewer->SetMenuItem(id, label, enable);
}

static wxString ItemLabel(int id, const DBChangeList* change)
{
    const GuiIdEntry* e = findGuiId(id);
    if (!change)
        return e->plainLabel;
    return wxString::Format(e->namedLabel, SelDisplayText(change->GetName()));
}

void PMainWindow::UndoLabels(const DBChangeList* undo, const DBChangeList* redo)
{
    SetItem(ID_REDO, ItemLabel(ID_REDO, redo), redo != nullptr);
    SetItem(ID_UNDO, ItemLabel(ID_UNDO, undo), undo != nullptr);
}

bool PMainWindow::SetUndoable(bool flag)
{
    if (!flag) {
        _context.ClearUndo();
        SetItem(ID_REDO, findGuiId(ID_REDO)->plainLabel, false);
        SetItem(ID_UNDO, findGuiId(ID_UNDO)->offLabel, false);
        return false;
    }
    const DBChangeList* undo = _context.GetDB()->UndoName();
    UndoLabels(undo, _context.GetDB()->RedoName());
    return undo != nullptr;
}

// The name is a copy: undoing and redoing move the history's entries.
void PMainWindow::AfterUndoRedo(bool named, const std::string& name, bool redo)
{
    if (named && redo) {
        ShowMessage(wxString::Format("Redid %s", SelDisplayText(name.c_str())), false);
        dmessagef(DMCinfo, __FILE__, __LINE__, "Redid %s", name.c_str());
    } else if (named) {
        ShowMessage(wxString::Format("Undid %s", SelDisplayText(name.c_str())), false);
        dmessagef(DMCinfo, __FILE__, __LINE__, "Undid %s", name.c_str());
    }
    SetUndoable(true);
    UpdateSelectors();
    if (redo)
        SortRecords();
    else
        BrowserRedisplay();
    ShowMode(SelDisplayText(_context.GetAlbumShown()));
    if (ImagerOps* viewer = LiveImager())
        viewer->Reconcile();
    if (gInfo)
        gInfo->Close();
}

bool PMainWindow::Undo()
{
    const DBChangeList* c = _context.GetDB()->UndoName();
    const std::string name = c ? c->GetName() : "";
    // Undoing an Add gives its records to the shadow catalog.
    const ABitMap none;
    if (c && c->deleted.GetSize() == 0 && c->added.GetSize() > 0 && RefuseChange(&none, true))
        return false;
    if (!_context.Undo())
        return false;
    AfterUndoRedo(c != nullptr, name, false);
    return true;
}

bool PMainWindow::Redo()
{
    const DBChangeList* c = _context.GetDB()->RedoName();
    const std::string name = c ? c->GetName() : "";
    if (!_context.Redo())
        return false;
    AfterUndoRedo(c != nullptr, name, true);
    return true;
}

// ------------------------------------------------------------ catalogs

static void CloseInfo()
{
    if (gInfo)
        gInfo->Close();
}

static void ForgetRepeatSetting()
{
    if (gForgetRepeatSetting)
        gForgetRepeatSetting();
}

bool PMainWindow::OpenCatalog(const char* path)
{
    CloseInfo();
    SetUndoable(false);
    ForgetRepeatSetting();
    // The same catalog open writable stays open, and so does its display.
    const bool kept = !_context.ReadOnly() && path && std::strcmp(path, _context.GetDBPath()) == 0;
    const std::string previous = _context.Ready() ? _context.GetDBPath() : "";
    const bool previousReadOnly = _context.ReadOnly();
    const std::string folder = kept ? std::string() : ReleaseCatalogRecords();
    const bool ok = _context.OpenDB(path, false);
    if (ok)
        putBackInterruptedRenames(&_context);
    const bool back = !ok && path && previous != path && ReopenPrevious(previous, previousReadOnly);
    ShowFolderAgain(folder);
    if (ok) {
        if (!kept) {
            _previous = previous;
            _previousReadOnly = previousReadOnly;
        }
        ValidCatalog(path);
    } else if (back) {
        ValidCatalog(previous.c_str());
    } else {
        InvalidCatalog();
    }
    // A line in the status bar is too easily missed when what is left of
    // the records is at stake; the box comes over the read-only catalog.
    if (ok && !_context.Damage().empty())
        asker().Alert(wxString(_context.Damage().c_str(), wxConvLibc));
    return ok;
}

// Its changes were written or left before the switch: it opens as it was.
bool PMainWindow::ReopenPrevious(const std::string& previous, bool readOnly)
{
    if (previous.empty() || !_context.OpenDB(previous.c_str(), readOnly))
        return false;
    putBackInterruptedRenames(&_context);
    return true;
}

void PMainWindow::GiveUpNewCatalog(bool created)
{
    const std::string path = _context.GetDBPath();
    if (path.empty())
        return;
    // Nothing of a catalog given up is written at its close.
    _context.GetDBHeader()->SetChangedFlag(false);
    if (created)
        _context.GetDBHeader()->Journal()->Remove();
    const std::string folder = ReleaseCatalogRecords();
    _context.CloseDB();
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (created || st.st_size == 0))
        unlink(path.c_str());
    if (DBHeaderLink* recent = gPrefLink ? gPrefLink->FindVar("RecentCatalog") : nullptr) {
        const int k = recent->FindSVal(path.c_str());
        if (k >= 0)
            recent->DeleteSVal(k);
    }
    const bool back = ReopenPrevious(_previous, _previousReadOnly);
    ShowFolderAgain(folder);
    if (back)
        ValidCatalog(_previous.c_str());
    else
        InvalidCatalog();
    SavePreferences();
}

// Puts path first in the recent list, which keeps at most 6 entries. The
// current catalog must never fall out of it: older entries go from the
// end until the path fits.
void PMainWindow::FileRecentCatalog(const std::string& path)
{
    DBHeaderLink* recent = gPrefLink ? gPrefLink->FindVar("RecentCatalog") : nullptr;
    const int k = recent->FindSVal(path.c_str());
    if (k > 0)
        recent->DeleteSVal(k);
    else if (k < 0 && recent->NValues() > 5)
        recent->DeleteSVal(recent->NValues() - 1);
    while (!recent->InsertSVal(path.c_str(), 0) && recent->NValues() > 0)
        recent->DeleteSVal(recent->NValues() - 1);
}

void PMainWindow::ValidCatalog(const char* path)
{
    const wxString name = SelDisplayText(_context.GetDBName());
    if (_context.ReadOnly())
        _frame->SetTitle(wxString("Brevantoria - ") + wxString::Format("%s (Read-Only)", name));
    else
        _frame->SetTitle(wxString("Brevantoria - ") + name);
    BrowserRedisplay();
    UpdateSelectors();
    DBHeaderLink* recent = gPrefLink ? gPrefLink->FindVar("RecentCatalog") : nullptr;
    if (!recent) {
        dmessage(DMCparameter, "Missing link to recent catalog list!", __FILE__, __LINE__);
        return;
    }
    const int n = (int)_context.GetDB()->TotalRecords();
    const std::string copy = path;  // path may be an entry of the list itself
    if (recent->NValues() > 0 && recent->FindSVal(copy.c_str()) == 0) {
        _frame->menu_sync();
        dmessagef(DMCinfo, __FILE__, __LINE__, "Reopened catalog '%s'", copy.c_str());
        ShowMessage(wxString::Format("%d record catalog", n), false);
        return;
    }
    FileRecentCatalog(copy);
    _context.SetAlbumShown("");
    ShowMode(wxEmptyString);
    // A read-only catalog is never new here: it may be one cut short,
    // whose records are lost, or one another program is filling.
    if (n < 1 && !_context.ReadOnly()) {
        dmessagef(DMCinfo, __FILE__, __LINE__, "Opened new catalog '%s'", copy.c_str());
        ShowMessage("Empty catalog", false);
    } else {
        dmessagef(DMCinfo, __FILE__, __LINE__, "Opened catalog '%s'", copy.c_str());
        ShowMessage(wxString::Format("%d record catalog", n), false);
    }
    _frame->menu_sync();
    // The next start reopens the list's first entry: not only a quit but
    // a crash must find it there.
    SavePreferences();
}

void PMainWindow::InvalidCatalog()
{
    _frame->EnableCommand(ID_ADD_TO_CATALOG, false);
    _frame->SetTitle(gName);
    UpdateSelectors();
    _frame->menu_sync();
    _context.SetAlbumShown("");
    ShowMode(wxEmptyString);
    BrowserRedisplay();
    UpdateSelectors();
    ShowMessage("No catalog", false);
}

void PMainWindow::CloseCatalog()
{
    if (!_context.GetDBName()[0])
        return;
    CloseInfo();
    SetUndoable(false);
    ForgetRepeatSetting();
    if (_context.ReadOnly())
        _context.GetDBHeader()->SetChangedFlag(false);
    dmessagef(DMCinfo, __FILE__, __LINE__, "Closing catalog '%s'", _context.GetDBName());
    const std::string folder = ReleaseCatalogRecords();
    _context.CloseDB();
    ShowFolderAgain(folder);
    InvalidCatalog();
}
