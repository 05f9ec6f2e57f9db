// Adding the selected displayed records to the catalog, and duplicating
// catalog records as unsaved copies.

#include <cstring>
#include <string>

#include <strings.h>


#include "bv_events.h"
#include "bv_select.h"
#include "dmessage.h"
#include "guiops.h"
#include "pmainw.h"
#include "quorvex.h"

enum { DUP_TITLEMAX = 255 };

// ------------------------------------------------------------ camera media

// A memory card's pictures lie under DCIM; folders are stored without
// their trailing "/", so a folder ending in "/DCIM" counts too.
static bool OnCameraMedia(const char* folder)
{
    // The match ignores case and must end at a "/" or at the end of the text: "/card/DCIM" and
    // "/card/dcim/100" count, "/card/DCIMAGES" does not. A null folder has length 0 and gives
    // false.
    static const char kDcim[] = "/dcim";
    const size_t n = folder ? std::strlen(folder) : 0;
    for (size_t i = 0; i + 5 <= n; i++) {
        if (strncasecmp(folder + i, kDcim, 5) == 0 && (i + 5 == n || folder[i + 5] == '/'))
            return true;
    }
    return false;
}

static bool AnyOnCameraMedia(const DBRecordList& shown, const ABitMap& chosen)
{
    // Find gives the next set bit at or after its argument, and a result of Length() or more ends
    // the loop. The bitmap may be longer than the list, so each index is checked against GetSize()
    // before the record is touched.
    for (uint32_t i = chosen.Find(0u, true); i < chosen.Length(); i = chosen.Find(i + 1, true))
        if ((int)i < shown.GetSize() &&
            OnCameraMedia(PDBgetField(shown[(int)i], PDBFlocation).GetString(0)))
            return true;
    return false;
}

// false on Cancel.
static bool AddFromCameraAnyway()
{
    // The raw answer also stays in gConfirmResponse. With no window layer asker() answers Cancel,
    // so the add stops here.
    gConfirmResponse = asker().AskMessage("Add to Database",
                                          "One or more images appear to be on the original "
                                          "camera media, Add anyway?",
                                          QB_OK | QB_CANCEL);
    return gConfirmResponse == QB_ANSWER_OK;
}

// ------------------------------------------------------------ subjects

static int SubjectField(const DBRecord& r)
{
    // Translates the standard field number into the record's own field table; the result is
    // negative when that table has no subject, which GiveSubjects checks before writing.
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, PDBFsubject);
}

// Chosen records without a subject value.
static ABitMap Subjectless(const DBRecordList& shown, const ABitMap& chosen)
{
    // Same length as chosen, so a bit number means the same row in both. Rows past the end of the
    // list are never set, which lets GiveSubjects index the list without a check of its own.
    ABitMap missing;
    missing.NewBitMap(chosen.Length(), false);
    for (uint32_t i = chosen.Find(0u, true); i < chosen.Length(); i = chosen.Find(i + 1, true))
        if ((int)i < shown.GetSize() && PDBgetField(shown[(int)i], PDBFsubject).GetNV() == 0)
            missing.Set(i);
    return missing;
}

// With 2 missing out of 5 chosen the text is "Enter subject for 2 of 5 images"; when all chosen
// records lack a subject the count is given once, or left out for a single image.
static wxString SubjectPrompt(int missing, int chosen)
{
    if (missing < chosen)
        return wxString::Format("Enter subject for %d of %d images", missing, chosen);
    if (chosen == 1)
        return "Enter subject for image";
    return wxString::Format("Enter subject for %d images", chosen);
}

// The shown folder's own name; empty for the catalog and external records.
static wxString ProposedSubject(const char* source)
{
    // "/home/Trip" proposes "Trip", and a source without a slash is proposed whole. Sources that
    // start with '*', such as "*DB" and "*EX", are not folders and propose nothing.
    if (!source || !source[0] || source[0] == '*')
        return wxEmptyString;
    const char* slash = std::strrchr(source, '/');
    return SelDisplayText(slash ? slash + 1 : source);
}

// The stored bytes of an entered text: a listed subject keeps its own.
static std::string EnteredBytes(const wxString& text)
{
    // An empty result for a text that is not empty means the subject table does not list it; the
    // bytes are then made from the text itself.
    std::string bytes = gContext.subj_tab().bytes_of(text);
    if (!bytes.empty() || text.empty())
        return bytes;
    return SelStoredBytes(text);
}

// Asks a subject for the chosen records that have none and gives it to
// them; false on Cancel.
static bool GiveSubjects(DBRecordList& shown, const ABitMap& chosen, const char* source)
{
    const ABitMap missing = Subjectless(shown, chosen);
    const int n = missing.SumTotal(true);
    // Nothing is asked when each chosen record already has a subject, so true here means the add
    // may go on, not that something was changed.
    if (n == 0)
        return true;
    wxString text;
    bool remove = false;
    const wxArrayString& choices = gContext.subj_tab().list();
    gConfirmResponse = asker().AskFieldValue("Subject", SubjectPrompt(n, chosen.SumTotal(true)),
                                             &choices, ProposedSubject(source), false, &text,
                                             &remove);
    if (gConfirmResponse != QB_ANSWER_OK)
        return false;
    const std::string bytes = EnteredBytes(text);
    // Walks missing rather than chosen, so subjects that were already there are not overwritten.
    for (uint32_t i = missing.Find(0u, true); i < missing.Length(); i = missing.Find(i + 1, true)) {
        DBRecord& r = shown[(int)i];
        const int f = SubjectField(r);
        if (f >= 0)
            r.SetField(f, bytes.c_str());
    }
    return true;
}

// ------------------------------------------------------------ adding

int PMainWindow::AddRecords()
{
    if (CatalogReadOnly()) {
        SayReadOnly();
        return 0;
    }
    if (_context.ReadOnly() || _context.Display().GetSize() == 0)
        return 0;
    if (_context.TotalSelected() == 0) {
        ShowMessage("Selection is empty", false);
        return 0;
    }
    // The rows are fixed here, so the camera test, the subject question and the field check all
    // work on the same set.
    const ABitMap chosen = _context.selection;
    if (AnyOnCameraMedia(_context.Display(), chosen) && !AddFromCameraAnyway()) {
        ShowMessage("Add cancelled", false);
        return -1;
    }
    if (!GiveSubjects(_context.Display(), chosen, _context.GetSource())) {
        ShowMessage("Add cancelled", false);
        return -1;
    }
    if (!CheckNewFields(&chosen))
        return -1;
    return FinishAdd(_context.AddRecords());
}

// A negative count is a database failure and closes the catalog, 0 is a plain "no change", and
// just a positive count refreshes the views and makes the action undoable.
int PMainWindow::FinishAdd(int added)
{
    if (added < 0) {
        dmessage(DMCdata, "Database error", __FILE__, __LINE__);
        CloseCatalog();
        return -1;
    }
    if (added == 0) {
        ShowMessage("No records changed", false);
        return 0;
    }
    if (_browser)
        _browser->update_selection_status();
    UpdateSelectors();
    BrowserRedraw();
    EchoAction("Added", added);
    SetUndoable(true);
    return added;
}

// ------------------------------------------------------------ duplicating

bool PMainWindow::CanDuplicate() const
{
    // Unique() is called through a non-const reference, hence the cast in this const method.
    PContext& context = const_cast<PContext&>(_context);
    return std::strcmp(_context.GetSource(), "*DB") == 0 && !context.Unique() &&
           _context.TotalSelected() > 0;
}

// Why Duplicate with a selection is refused: without a word it would look
// like a lost click. Null when nothing is selected.
static const char* duplicateRefusal(PContextState& context)
{
    // Follows the conditions of CanDuplicate: once an empty selection and a foreign source are
    // ruled out, one record per file is the remaining cause, so the last text needs no test. A new
    // condition there needs its own text here.
    if (context.TotalSelected() <= 0)
        return nullptr;
    if (std::strcmp(context.GetSource(), "*DB") != 0)
        return "Cannot duplicate: show the records from the catalog first";
    return "Cannot duplicate: this catalog keeps one record per file";
}

// "Copy of " and the title (the file name without one), cut to 255 bytes
// without splitting a UTF-8 character.
static std::string CopyTitle(const DBRecord& r)
{
    const char* title = PDBgetField(r, PDBFtitle).GetString(0);
    if (!title || PDBgetField(r, PDBFtitle).GetNV() == 0)
        title = PDBgetField(r, PDBFfile).GetString(0);
    std::string s = std::string("Copy of ") + (title ? title : "");
    if (s.size() <= DUP_TITLEMAX)
        return s;
    // s[cut] is the first byte to be dropped. If it continues a character, cut moves back to that
    // character's first byte: with a three-byte character at bytes 254 to 256, cut goes from 255
    // to 254 and the whole character goes. Three steps are enough, as UTF-8 has at most three
    // continuation bytes.
    size_t cut = DUP_TITLEMAX;
    for (int back = 0; back < 3 && cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80; back++)
        cut--;
    s.resize(cut);
    return s;
}

static void MakeCopy(DBRecord* r)
{
    const DBFieldInfo* table = r->GetFieldInfo();
    // Built before any field is set, because it reads the old title from the same record.
    const std::string title = CopyTitle(*r);
    const int t = DBFieldID::XlateID(table, &PDBFInfo, PDBFtitle);
    if (t >= 0)
        r->SetField(t, title.c_str());
    // These three lists belong together index by index, so a copy gives up all of them and is in
    // no album.
    for (int id : {PDBFalbum, PDBFposition, PDBFcaption}) {
        const int f = DBFieldID::XlateID(table, &PDBFInfo, id);
        if (f >= 0)
            r->ClearField(f);
    }
}

int PMainWindow::DuplicateRecords()
{
    if (!CanDuplicate()) {
        if (const char* why = duplicateRefusal(_context))
            ShowMessage(why, false);
        return 0;
    }
    DBRecordList& shown = _context.Display();
    // Rows that are not selected are reset in place, so indices and selection bits stay matched
    // during the loop; Compact closes the list up afterwards.
    for (int i = shown.GetSize(); i-- > 0;) {
        if (!_context.IsSelected(i)) {
            shown[i].Init();
            continue;
        }
        DBRecord copy = shown[i];  // its own values, shared with nothing
        MakeCopy(&copy);
        shown[i] = copy;
    }
    shown.Compact(false);
    _context.SetAlbumShown("");
    ShowMode(wxEmptyString);
    // The copies are no longer the catalog's rows, so the source changes with them. CanDuplicate
    // wants "*DB", so a second Duplicate is refused until the catalog is shown again.
    _context.SetSource("*EX");
    LoadedRecords(0);
    _context.SelectAll();
    if (_frame)
        _frame->SelectAll();
    ShowChange(SHOW_INFO_FIELDS);
    return shown.GetSize();
}
