// The main frame's operations for the controller and the events of its
// selector and sort controls.

#include "brevantoria_frame.h"

#include <cstring>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "browser_window.h"
#include "listbrowserwindow.h"
#include "bv_select.h"
#include "dmessage.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"

namespace {

// Turns calls and control events into changes of the frame's widgets: message and status text,
// menu items, grid or list view, selection, folder and sort order. ShowMessage shows its text at
// once unless FlashLastWarning finds an unalerted warning; then OnFlashTimer steps through the
// flash and shows the text at its end. m_flashStep ties these together and is negative while no
// flash runs. Selection calls change gMain's context and the list first, and only then refresh the
// menus and the grid.
void StartFlashTimer(wxTimer& timer, int ms)
{
    timer.StartOnce(ms);
}

// The flash: six times blank then the warning, 100 ms each, the warning
// held 300 ms more; then the message.
enum { FLASH_BLINKS = 12, FLASH_BLINK_MS = 100, FLASH_HOLD_MS = 300 };

// The View menu's size items by denominator.
const struct {
    int denom;
    int id;
} kSizeItems[] = {
    {TSD_PREVIEW, MID_PREVIEW},
    {TSD_LARGE, MID_LARGE_THUMBS},
    {TSD_MEDIUM, MID_MEDIUM_THUMBS},
    {TSD_SMALL, MID_SMALL_THUMBS},
};

// Standard field of each sort choice; Hand (0) has none.
const int kSortFields[] = {-1, PDBFcapdate, PDBFfile, PDBFtitle, PDBFsubject, PDBFowner};

} // namespace

// OnFlashTimer asks for its next step through this pointer. A replacement must see that
// OnFlashTimer is called again, or the flash stays at its step and later messages wait in
// m_afterFlash.
void (*gFlashSchedule)(wxTimer& timer, int ms) = StartFlashTimer;

// Each control character becomes one space, so a tab between two words turns into a blank and the
// length stays the same.
wxString LabelText(const wxString& text)
{
    wxString out(text);
    for (wxString::iterator it = out.begin(); it != out.end(); ++it)
        if (*it < 0x20 || *it == 0x7f)
            *it = ' ';
    return out;
}

// ---------------------------------------------------------------- messages

void Brevantoria_Frame::SetMessageLabel(const wxString& text)
{
    // SetLabelText shows an ampersand as itself, where SetLabel would take it for a mnemonic.
    m_messageLabel->SetLabelText(LabelText(text));
    m_browserPanel->Layout();
}

// A timer drives the flash, so no command waits the 1.5 s for it; false
// when no unalerted warning asks for one. after is shown when it ends.
bool Brevantoria_Frame::FlashLastWarning(const wxString& after)
{
    const int cls = dmessage_last_class;
    // The negative test comes before the array is read, so a class below zero is never used as an
    // index.
    if (cls > DMCwarning || cls < 0 || (dmessage_class_done[cls] & DMFalert))
        return false;
    // A class without a recorded text flashes as an empty string; a wxString must not be built
    // from a null pointer.
    m_flashWarning = dmessage_record[cls] ? wxString(dmessage_record[cls], wxConvLibc)
                                          : wxString();
    m_afterFlash = after;
    m_flashStep = 0;
    // The first step is run by a direct call, so the label goes blank now and not one timer
    // interval later.
    wxTimerEvent first(m_flashTimer);
    OnFlashTimer(first);
    return true;
}

void Brevantoria_Frame::OnFlashTimer(wxTimerEvent&)
{
    // A call that comes after a busy message ended the flash must not bring the warning back.
    if (m_flashStep < 0)
        return;
    // Steps 0 to 11 alternate blank (even) and warning (odd), step 12 only waits, and step 13
    // shows the message: 12 * 100 + 300 = 1500 ms.
    const int step = m_flashStep++;
    if (step < FLASH_BLINKS) {
        SetMessageLabel(step % 2 ? m_flashWarning : wxString());
        // Paints the label now; left to the next paint event, a 100 ms blink could pass unseen.
        m_messageLabel->Update();
        gFlashSchedule(m_flashTimer, FLASH_BLINK_MS);
    } else if (step == FLASH_BLINKS) {
        gFlashSchedule(m_flashTimer, FLASH_HOLD_MS);
    } else {
        m_flashStep = -1;
        SetMessageLabel(m_afterFlash);
    }
}

// A message that comes while a flash runs is shown when it ends; a busy
// one ends the flash, as it goes before work that lets no timer run.
void Brevantoria_Frame::ShowMessage(const wxString& text, bool busy)
{
    // The text held in m_afterFlash is dropped here, as the step that would show it no longer
    // runs.
    if (busy) {
        m_flashTimer.Stop();
        m_flashStep = -1;
        wxBeginBusyCursor();
        SetMessageLabel(text);
        wxEndBusyCursor();
        return;
    }
    // Only the last message that comes during a flash survives, since each one overwrites
    // m_afterFlash.
    if (m_flashStep >= 0)
        m_afterFlash = text;
    else if (!FlashLastWarning(text))
        SetMessageLabel(text);
}

// "Moved" with 3 gives "Moved 3 records", with 1 "Moved 1 record"; an empty verb neither shows nor
// logs anything.
void Brevantoria_Frame::EchoAction(const wxString& verb, int n)
{
    if (verb.empty())
        return;
    const wxString text =
        verb + " " + (n == 1 ? wxString("1 record") : wxString::Format("%d records", n));
    // ShowMessage looks at the last dmessage class, so it runs before this text is itself passed
    // to dmessage.
    ShowMessage(text, false);
    dmessage(DMCinfo, text.mb_str(wxConvLibc), __FILE__, __LINE__);
}

void Brevantoria_Frame::ShowMode(const wxString& mode) const
{
    m_modeLabel->SetLabelText(LabelText(mode));
    m_browserPanel->Layout();
}

void Brevantoria_Frame::ShowStatus(const wxString& text)
{
    SetStatusText(LabelText(text), 0);
}

// Clears the status only while it still shows this text, so a later one stays. The comparison uses
// LabelText because ShowStatus stored the text in that form.
void Brevantoria_Frame::ClearStatus(const wxString& text)
{
    wxStatusBar* bar = GetStatusBar();
    if (bar && bar->GetStatusText(0) == LabelText(text))
        SetStatusText(wxEmptyString, 0);
}

void Brevantoria_Frame::SetTitle(const wxString& title)
{
    wxFrame::SetTitle(title);
}

void Brevantoria_Frame::SetFocus()
{
    wxFrame::SetFocus();
}

// ---------------------------------------------------------------- menus

void Brevantoria_Frame::recent_setting_sync(const wxString& label, bool enable)
{
    SetMenuItem(ID_REPEAT_SET, label, enable);
}

// The labels given for Repeat Set carry no key; without keeping the
// item's own, Ctrl-Y would be lost at the first relabelling.
void Brevantoria_Frame::SetMenuItem(int id, const wxString& label, bool enable)
{
    wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr;
    if (!item)
        return;
    const wxString key = item->GetItemLabel().AfterFirst('\t');
    // The key is what follows the tab: an item with Ctrl-Y relabelled "Repeat" keeps Ctrl-Y. A
    // label with its own tab wins, and an item without a key takes the label as it is.
    item->SetItemLabel(label.Contains('\t') || key.empty() ? label : label + '\t' + key);
    item->Enable(enable);
}

void Brevantoria_Frame::EnableCommand(int id, bool enable)
{
    if (wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr)
        item->Enable(enable);
    // The id may also match the frame or a static text; disabling the frame would disable
    // everything in it.
    if (wxWindow* button = FindWindow(id))
        if (button != this && !dynamic_cast<wxStaticText*>(button))
            button->Enable(enable);
}

void Brevantoria_Frame::UpdateThumbSizeButtons(int denom)
{
    wxMenuBar* bar = GetMenuBar();
    for (const auto& size : kSizeItems)
        bar->Check(size.id, false);
    // A denominator missing from kSizeItems, such as the TSD_LIST passed by set_list_view, leaves
    // every size item unchecked.
    for (const auto& size : kSizeItems)
        if (size.denom == denom)
            bar->Check(size.id, true);
}

void Brevantoria_Frame::set_thumb_view()
{
    m_list->Hide();
    m_grid->Show();
    m_browserPanel->Layout();
}

void Brevantoria_Frame::set_list_view()
{
    m_grid->Hide();
    m_list->Show();
    UpdateThumbSizeButtons(TSD_LIST);
    m_browserPanel->Layout();
}

// ---------------------------------------------------------------- selection

void Brevantoria_Frame::SelectAll()
{
    if (gMain)
        gMain->context()->SelectAll();
    m_list->SelectAll();
    // Reads the selection state from gMain, so it must follow the change to the context.
    select_gui_update(true);
    m_grid->Refresh(false);
}

void Brevantoria_Frame::SelectNone()
{
    if (gMain)
        gMain->context()->SelectNone();
    m_list->SelectNone();
    select_gui_update(true);
    m_grid->Refresh(false);
}

void Brevantoria_Frame::SetFocusToBrowser()
{
    if (m_grid->IsShown())
        m_grid->SetFocus();
    else
        m_list->SetFocus();
}

// ---------------------------------------------------------------- folders

void Brevantoria_Frame::set_path(const wxString& path)
{
    DirControlOps* dir = gContext.folder_tab().tree();
    const wxScopedCharBuffer bytes = path.mb_str(wxConvLibc);
    // An empty path, or one the locale cannot convert, gives no bytes and goes to m_folderCtrl as
    // a wxString instead.
    if (dir && bytes.length() > 0)
        dir->SetPath(std::string(bytes.data(), bytes.length()));
    else
        m_folderCtrl->SetPath(path);
    m_keepFolderInView = true;
}

void Brevantoria_Frame::Redraw()
{
    // Reloads the folder only while the notebook's first page is in front.
    if (m_notebook->GetSelection() != 0)
        return;
    DirControlOps* dir = gContext.folder_tab().tree();
    if (dir)
        gContext.folder_tab().load_folder(dir->GetPath());
}

bool Brevantoria_Frame::ActivateFolder(const std::string& path)
{
    // Checked before the copy below, which writes the terminating zero too: gRecentDirectory needs
    // room for FRAME_FOLDER_MAX + 1 bytes.
    if (path.size() > FRAME_FOLDER_MAX) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Folder path longer than %d bytes",
                  FRAME_FOLDER_MAX);
        return false;
    }
    std::memcpy(gRecentDirectory, path.c_str(), path.size() + 1);
    gContext.folder_tab().load_folder(path);
    m_grid->Scroll(0, 0);
    return true;
}

// ---------------------------------------------------------------- sorting

int Brevantoria_Frame::sort_order()
{
    const int index = m_sortChoice->GetSelection();
    // With nothing chosen the controls are set to Hand, so the answer 0 and what is shown agree.
    if (index == wxNOT_FOUND) {
        set_sort_options(0, false);
        return 0;
    }
    return index;
}

int Brevantoria_Frame::sort_order_field()
{
    const int index = sort_order();
    // Asking for the field under Hand also clears the context's sort order, so this call is not a
    // mere query.
    if (index == 0) {
        if (gMain)
            gMain->context()->Display().SortOrder().Clear();
        return -1;
    }
    // Index 2 gives PDBFfile; a choice beyond the table takes its field from gMain's own sort.
    if (index > 0 && index < static_cast<int>(WXSIZEOF(kSortFields)))
        return kSortFields[index];
    return gMain ? gMain->GetSort(nullptr) : -1;
}

bool Brevantoria_Frame::sort_reverse() const
{
    return m_reverse->GetValue();
}

void Brevantoria_Frame::set_sort_options(int index, bool reverse)
{
    // The table has six entries, so 6 or -1 falls back to Hand.
    if (index < 0 || index >= static_cast<int>(WXSIZEOF(kSortFields)))
        index = 0;
    m_sortChoice->SetSelection(index);
    // Hand has no reverse: the box is disabled and unticked even when reverse is true.
    m_reverse->Enable(index != 0);
    m_reverse->SetValue(index != 0 && reverse);
}
