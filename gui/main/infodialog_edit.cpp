// The Info dialog's edits: each saved text is one named change of the
// controller, made on the record shown, found again by identity.

#include "infodialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "bv_select.h"
#include "dmessage.h"
#include "infotext.h"
#include "lumicorder.h"
#include "pmainw.h"
#include "psetfield.h"
#include "quorvex.h"
#include "trimtext.h"

namespace {

wxString ControlText(wxWindow* control)
{
    // wxComboBox does not derive from wxTextCtrl, so each type needs its own cast. A control of
    // another type reads as empty.
    if (wxComboBox* box = dynamic_cast<wxComboBox*>(control))
        return box->GetValue();
    if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(control))
        return text->GetValue();
    return wxString();
}

// ChangeValue, unlike SetValue, sends no text event, so filling a control from the record does not
// look like typing.
void SetControlText(wxWindow* control, const wxString& text)
{
    if (wxComboBox* box = dynamic_cast<wxComboBox*>(control))
        box->ChangeValue(text);
    else if (wxTextCtrl* ctrl = dynamic_cast<wxTextCtrl*>(control))
        ctrl->ChangeValue(text);
}

// Exact, case-sensitive: the box offers the text already.
void OfferChoice(wxComboBox* box, const wxString& text)
{
    if (box->FindString(text, true) == wxNOT_FOUND)
        box->Append(text);
}

} // namespace

void Info::BindEvents()
{
    // Button, choice and spin events climb from the control to the dialog, so they are bound here
    // by id. Focus events do not climb, hence the loop below that binds each edited control
    // itself. It dereferences those controls, so they must be created before this runs.
    Bind(wxEVT_SPIN_UP, &Info::OnFileSpinUp, this, ID_INFO_FILE_SPIN);
    Bind(wxEVT_SPIN_DOWN, &Info::OnFileSpinDown, this, ID_INFO_FILE_SPIN);
    Bind(wxEVT_SPIN_UP, &Info::OnCommentUp, this, ID_INFO_COMMENT_SPIN);
    Bind(wxEVT_SPIN_DOWN, &Info::OnCommentDown, this, ID_INFO_COMMENT_SPIN);
    Bind(wxEVT_BUTTON, &Info::OnAddClick, this, wxID_ADD);
    Bind(wxEVT_BUTTON, &Info::OnRemoveClick, this, wxID_REMOVE);
    Bind(wxEVT_BUTTON, &Info::OnAddComment, this, ID_INFO_COMMENT_ADD);
    Bind(wxEVT_BUTTON, &Info::OnRemoveComment, this, ID_INFO_COMMENT_REMOVE);
    Bind(wxEVT_CHOICE, &Info::OnAlbum, this, ID_INFO_ALBUM);
    Bind(wxEVT_BUTTON, &Info::OnOpenClick, this, wxID_OPEN);
    Bind(wxEVT_BUTTON, &Info::OnOkClick, this, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, &Info::OnCloseWindow, this);
    wxWindow* edited[] = {m_subjectBox, m_titleText, m_ownerBox, m_commentCtrl, m_captionText};
    for (wxWindow* control : edited)
        control->Bind(wxEVT_KILL_FOCUS, &Info::OnKillFocus, this);
}

// ---------------------------------------------------------------- the change

int Info::FindShown()
{
    // Tries the last known index first and searches the whole display only if another record now
    // stands there. For example, when a sort moves the record from 4 to 7, the keys at 4 differ
    // and FindI looks for it. A record whose LinkKey is zero has no identity to match and counts
    // as gone. m_index is left alone; BeginChange updates it.
    PContextState* context = gMain ? gMain->context() : nullptr;
    int row = -1;
    if (context && m_record.LinkKey()) {
        const DBRecordList& display = context->Display();
        if (m_index >= 0 && m_index < display.GetSize() &&
            display.GetArray()[m_index].LinkKey() == m_record.LinkKey())
            row = m_index;
        else
            row = context->FindI(m_record);
    }
    if (row < 0)
        dmessage(DMCwarning, "Record no longer displayed", __FILE__, __LINE__);
    return row;
}

// First half of the bracket around each edit: when it returns true, the caller alters the record
// at *row and must then call EndChange, which completes the change.
bool Info::BeginChange(const char* name, int* row)
{
    *row = gMain ? FindShown() : -1;
    // Tested before NewChange, so a vanished record opens no change that nobody would complete.
    if (*row < 0)
        return false;
    m_index = *row;
    gMain->NewChange(name);
    return true;
}

// A sort moves the record: it is found again for the dialog's index.
void Info::EndChange(const char* verb, int field)
{
    // Set whatever CompleteChange returns, so the next close does its refresh work.
    m_changed = true;
    if (gMain->CompleteChange() > 0) {
        gMain->EchoAction(verb, 1);
        // Only an edit of the field the display is sorted by can put the record out of order;
        // other edits skip the sort. The search uses the copy in m_record, which is renewed only
        // after m_index is right again.
        if (gMain->GetSort(nullptr) == field) {
            gMain->SortDisplay();
            const int row = gMain->context()->FindI(m_record);
            if (row >= 0)
                m_index = row;
        }
    }
    m_record = Shown();
}

void Info::SetValues(DBRecord& rec, int field, const std::vector<std::string>& values)
{
    // Replaces the whole field with the given list, so callers pass all values and not just the
    // changed one. An empty list clears the field.
    if (values.empty()) {
        rec.ClearField(field);
        return;
    }
    // These pointers refer into the strings of values, which must stay unchanged until SetField
    // returns.
    std::vector<const char*> texts;
    for (const std::string& v : values)
        texts.push_back(v.c_str());
    rec.SetField(field, texts.data(), static_cast<int>(texts.size()));
    repeatSetting(static_cast<PDBFieldID>(field), rec[field]);
}

// ---------------------------------------------------------------- texts

int Info::save_field(int id)
{
    switch (id) {
    case ID_INFO_TITLE:
        return save_text(m_titleText, PDBFtitle, "Title", "Set Title", &m_title);
    case ID_INFO_OWNER:
        return save_text(m_ownerBox, PDBFowner, "Owner", "Set Owner", &m_owner);
    case ID_INFO_SUBJECT:
        return save_text(m_subjectBox, PDBFsubject, "Subject", "Set Subject", &m_subject);
    case ID_INFO_COMMENT:
        return save_comment();
    case ID_INFO_CAPTION:
        return save_caption();
    // The keyword box is not among the cases: a keyword typed there is stored by the Add button,
    // not by leaving the box. Returning 0 here also lets save_curr_field pass on the id of a spin
    // button or list without checking it.
    default:
        return 0;
    }
}

void Info::save_curr_field()
{
    // The focus may sit on an inner child of a combo box, so the walk climbs until a window has an
    // id of this dialog. It stops at the dialog itself, whose own default id ID_INFO lies inside
    // the tested range.
    for (wxWindow* w = FindFocus(); w && w != this; w = w->GetParent())
        if (w->GetId() >= ID_INFO && w->GetId() <= ID_INFO_SUBJECT) {
            save_field(w->GetId());
            return;
        }
}

// The catalog requires a subject: a blank one for a catalog record is
// refused.
int Info::save_text(wxWindow* control, int field, const char* name, const char* verb,
                    std::string* stored)
{
    // The comparison uses the displayed form, so a stored byte shown as "\xNN" does not count as
    // an edit merely because its text differs from the raw byte.
    const wxString text = Trim(ControlText(control));
    if (text == EditText(*stored))
        return 0;
    PContextState* context = gMain ? gMain->context() : nullptr;
    if (field == PDBFsubject && text.empty() && context && context->GetDBOrig(m_index))
        return 0;
    int row;
    if (!BeginChange(name, &row))
        return 0;
    DBRecord& rec = gMain->ChangeRecord(row);
    const std::string bytes = StoredBytes(text);
    if (bytes.empty()) {
        rec.ClearField(field);
    } else {
        rec.SetField(field, bytes.c_str());
        repeatSetting(static_cast<PDBFieldID>(field), bytes.c_str());
        // The title has a plain text control. The cast below holds because Subject and Owner, the
        // other fields passed here, are edited in combo boxes.
        if (field != PDBFtitle)
            OfferChoice(static_cast<wxComboBox*>(control), text);
    }
    // EndChange comes before the reread because it may move m_index and renews m_record. The
    // baseline for the next comparison is then what the record really holds, and the control shows
    // the same.
    EndChange(verb, field);
    *stored = FirstValue(Shown(), field);
    SetControlText(control, EditText(*stored));
    return 1;
}

void Info::OnKillFocus(wxFocusEvent& event)
{
    // Without Skip the native control would not get its own focus handling, such as removing the
    // caret.
    event.Skip();
    if (wxWindow* control = dynamic_cast<wxWindow*>(event.GetEventObject()))
        save_field(control->GetId());
}

// ---------------------------------------------------------------- keywords

void Info::OnAddClick(wxCommandEvent&)
{
    const wxString text = Trim(m_keywordBox->GetValue());
    if (m_keywordList->FindString(text, true) != wxNOT_FOUND)
        return;
    int row;
    if (!BeginChange("Keyword", &row))
        return;
    DBRecord& rec = gMain->ChangeRecord(row);
    std::vector<std::string> values = Values(rec, PDBFkeyword);
    const std::string bytes = StoredBytes(text);
    // The list was checked by displayed text; this checks the record's own bytes, so the same
    // keyword is not stored twice.
    if (std::find(values.begin(), values.end(), bytes) == values.end())
        values.push_back(bytes);
    // Stored keywords are kept in byte order ("Zoo" before "apple"), while the list box just gets
    // the new one appended. The two orders can differ, so a list position is no index into the
    // values.
    std::sort(values.begin(), values.end());
    SetValues(rec, PDBFkeyword, values);
    m_keywordList->Append(text);
    OfferChoice(m_keywordBox, text);
    EndChange("Added Keyword", PDBFkeyword);
}

void Info::OnRemoveClick(wxCommandEvent&)
{
    wxArrayInt chosen;
    if (m_keywordList->GetSelections(chosen) == 0)
        return;
    int row;
    if (!BeginChange("Keyword", &row))
        return;
    DBRecord& rec = gMain->ChangeRecord(row);
    std::vector<std::string> values = Values(rec, PDBFkeyword);
    // Deleting from the highest position down keeps the remaining positions valid: with 1 and 3
    // chosen, 3 goes first and 1 still names the same entry.
    std::sort(chosen.begin(), chosen.end());
    for (size_t i = chosen.size(); i-- > 0;) {
        // Matched as shown: a byte the locale cannot convert shows as
        // "\xNN", which typed text would store as those four characters.
        const wxString shown = m_keywordList->GetString(chosen[i]);
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&shown](const std::string& v) { return EditText(v) == shown; }),
                     values.end());
        m_keywordList->Delete(chosen[i]);
    }
    SetValues(rec, PDBFkeyword, values);
    EndChange("Removed Keyword", PDBFkeyword);
}

// ---------------------------------------------------------------- comments

namespace {

// A label grows in place and its neighbours move only with the layout:
// without it the counter "1/1" is drawn over itself.
void showCounter(wxStaticText* number, wxStaticText* count, const wxString& n,
                 const wxString& c)
{
    if (number->GetLabel() == n && count->GetLabel() == c)
        return;
    number->SetLabel(n);
    count->SetLabel(c);
    number->GetParent()->Layout();
}

} // namespace

void Info::update_comment()
{
    // The baseline and the control are emptied together, so a save in between would find no
    // difference.
    m_commentStored.clear();
    m_commentCtrl->ChangeValue(wxEmptyString);
    const std::vector<std::string> comments = Values(Shown(), PDBFcomment);
    const int n = static_cast<int>(comments.size());
    if (n == 0) {
        m_commentSpin->SetRange(0, 0);
        m_comment = 0;
        // With no comments there is nothing to type into until OnAddComment opens an entry.
        m_commentCtrl->Enable(false);
        showCounter(m_commentNumber, m_commentCount, wxEmptyString, wxEmptyString);
        return;
    }
    m_commentCtrl->Enable(true);
    // Brings an index left over from a longer list back to the last comment: with 3 comments an
    // index of 5 becomes 2, and the counter reads 3/3.
    if (m_comment >= n || m_comment < 0) {
        m_comment = n - 1;
        m_commentSpin->SetValue(m_comment);
    }
    if (m_commentSpin->GetMax() != n - 1)
        m_commentSpin->SetRange(0, n - 1);
    showCounter(m_commentNumber, m_commentCount, wxString::Format("%d", m_comment + 1),
                wxString::Format("%d", m_commentSpin->GetMax() + 1));
    m_commentStored = comments[m_comment];
    m_commentCtrl->ChangeValue(EditText(m_commentStored));
}

int Info::save_comment()
{
    const wxString text = Trim(m_commentCtrl->GetValue());
    if (text == EditText(m_commentStored))
        return 0;
    int row;
    if (!BeginChange("Comment", &row))
        return 0;
    m_commentStored = StoredBytes(text);
    DBRecord& rec = gMain->ChangeRecord(row);
    std::vector<std::string> comments = Values(rec, PDBFcomment);
    const int n = static_cast<int>(comments.size());
    // Clearing the text deletes the comment and every equal one. From {a, b, a} at index 0, both
    // a's go and the index drops to -1, then wraps to the old maximum 2; update_comment below
    // brings it to 0, the remaining b.
    if (text.empty()) {
        if (m_comment < n) {
            const std::string gone = comments[m_comment];
            comments.erase(std::remove(comments.begin(), comments.end(), gone), comments.end());
        }
        if (--m_comment < 0)
            m_comment = m_commentSpin->GetMax();
    } else if (m_comment < n) {
        // An index below n edits an existing comment in place. An index of n is the entry opened
        // by OnAddComment, which is appended unless an equal comment exists.
        comments[m_comment] = m_commentStored;
    } else if (std::find(comments.begin(), comments.end(), m_commentStored) == comments.end()) {
        comments.push_back(m_commentStored);
    }
    SetValues(rec, PDBFcomment, comments);
    EndChange("Set Comment", PDBFcomment);
    update_comment();
    return 1;
}

void Info::OnCommentUp(wxSpinEvent&)
{
    // Saved first because the save can itself move m_comment and shrink the range. Clearing index
    // 1 of {a, b, c} leaves index 0 and maximum 1, so the step up lands on c, the one after the
    // removed comment.
    save_comment();
    if (++m_comment > m_commentSpin->GetMax())
        m_comment = 0;
    m_commentSpin->SetValue(m_comment);
    update_comment();
}

void Info::OnCommentDown(wxSpinEvent&)
{
    save_comment();
    if (--m_comment < 0)
        m_comment = m_commentSpin->GetMax();
    m_commentSpin->SetValue(m_comment);
    update_comment();
}

void Info::OnAddComment(wxCommandEvent&)
{
    // Saving first makes the count below include text just typed. With 2 comments stored, the new
    // entry gets index 2 and shows 3/3. Nothing reaches the record yet: if the entry stays blank,
    // save_comment sees no difference and the next update_comment drops it.
    save_comment();
    const int n = static_cast<int>(Values(Shown(), PDBFcomment).size());
    m_commentStored.clear();
    m_commentCtrl->ChangeValue(wxEmptyString);
    m_commentSpin->SetRange(0, n);
    m_commentSpin->SetValue(n);
    m_commentCtrl->Enable(true);
    m_comment = n;
    showCounter(m_commentNumber, m_commentCount, wxString::Format("%d", n + 1),
                wxString::Format("%d", n + 1));
    m_commentCtrl->SetFocus();
}

void Info::OnRemoveComment(wxCommandEvent&)
{
    // Removal is a save of empty text. For an entry just added and never saved, the save does
    // nothing, and update_comment returns to the last stored comment.
    m_commentCtrl->ChangeValue(wxEmptyString);
    save_comment();
    if (m_comment < 0)
        m_comment = m_commentSpin->GetMax();
    m_commentSpin->SetValue(m_comment);
    update_comment();
}

// ---------------------------------------------------------------- captions

void Info::update_caption()
{
    // Captions are matched to albums by position: entry k of the caption field belongs to choice
    // k. A field shorter than that shows an empty caption.
    const int album = m_albumChoice->GetSelection();
    m_caption.clear();
    if (album < 0) {
        m_captionText->ChangeValue(wxEmptyString);
        m_captionText->Enable(false);
        return;
    }
    m_captionText->Enable(true);
    const std::vector<std::string> captions = Values(Shown(), PDBFcaption);
    if (album < static_cast<int>(captions.size()))
        m_caption = captions[album];
    m_captionText->ChangeValue(EditText(m_caption));
}

int Info::save_caption()
{
    const wxString text = Trim(m_captionText->GetValue());
    const int album = m_albumChoice->GetSelection();
    if (text == EditText(m_caption) || album < 0)
        return 0;
    int row;
    if (!BeginChange("Caption", &row))
        return 0;
    DBRecord& rec = gMain->ChangeRecord(row);
    std::vector<std::string> captions = Values(rec, PDBFcaption);
    // Pads with empty captions so the position stays right: with one caption stored and album 2
    // chosen, the list grows to 3 and entry 1 is empty. Clearing a caption likewise empties its
    // slot instead of erasing it, which would shift the later albums.
    if (static_cast<int>(captions.size()) <= album)
        captions.resize(album + 1);
    captions[album] = StoredBytes(text);
    SetValues(rec, PDBFcaption, captions);
    repeatSetting(PDBFcaption, captions[album].c_str());
    EndChange("Set Caption", PDBFcaption);
    update_caption();
    return 1;
}

void Info::OnAlbum(wxCommandEvent&)
{
    // Does not save: save_caption writes under the album now selected, so text typed for the
    // previous album would land under the new one.
    update_caption();
}

// ---------------------------------------------------------------- records

void Info::SpinForward()
{
    // The save must come before UpdateFields, which shows another record.
    save_curr_field();
    if (m_selection.SumTotal(true) < 2)
        return;
    // The search starts just after the current index and restarts at 0 when nothing follows. With
    // 2, 5 and 9 selected, 5 leads to 9 and 9 wraps to 2.
    uint32_t next = static_cast<uint32_t>(m_index + 1);
    if (!m_selection.Find(&next, true)) {
        next = 0;
        if (!m_selection.Find(&next, true))
            next = 0;
    }
    UpdateFields(static_cast<int>(next));
}

void Info::SpinBackward()
{
    save_curr_field();
    if (m_selection.SumTotal(true) < 2)
        return;
    int previous = -1;
    // Looks below the current index, then from the end down; the second loop is skipped once the
    // first has found a record. With 2, 5 and 9 selected, 5 leads to 2 and 2 wraps to 9.
    for (int i = m_index - 1; i >= 0 && previous < 0; --i)
        if (m_selection.Check(i))
            previous = i;
    for (int i = static_cast<int>(m_selection.Length()) - 1; i >= 0 && previous < 0; --i)
        if (m_selection.Check(i))
            previous = i;
    UpdateFields(previous < 0 ? 0 : previous);
}

void Info::OnFileSpinUp(wxSpinEvent&) { SpinForward(); }
void Info::OnFileSpinDown(wxSpinEvent&) { SpinBackward(); }

void Info::OnOpenClick(wxCommandEvent&)
{
    if (gImager)
        gImager->AddImage(Shown());
}

void Info::OnOkClick(wxCommandEvent&)
{
    // Named through wxDialog because Info's own Close, which takes no argument, hides the base
    // version. The close event leads to OnCloseWindow, so OK saves and refreshes as any other
    // close does.
    wxDialog::Close(false);
}

void Info::OnCloseWindow(wxCloseEvent& event)
{
    // Done before Hide, while the focus still tells which field is being edited.
    save_curr_field();
    Hide();
    if (m_changed) {
        // A file replaced while Info was open: the grid shows what the
        // saved record's file holds now, its thumbnail made again.
        if (gMain && gMain->RereadChangedFiles() > 0)
            gMain->BrowserRedraw();
        if (m_grid)
            m_grid->update_selection_status();
        if (gMain)
            gMain->catalog()->Recatalog();
        gContext.sync();
        if (m_grid)
            m_grid->Refresh(false);
        // Reset so that opening and closing the dialog again without an edit skips this work.
        m_changed = false;
    }
    // An ordinary close is vetoed after hiding, which keeps the dialog for its next use. A forced
    // close cannot be vetoed, so the window is destroyed.
    if (!event.CanVeto())
        Destroy();
    else
        event.Veto();
}
