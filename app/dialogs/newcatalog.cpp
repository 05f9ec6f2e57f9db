/*
 * Lets the user name a new catalog and then opens it as the current one. OnSaveClick checks the
 * name while the dialog is still up, ends the dialog and passes folder, name and the single-entry
 * choice to createCatalog. That function can also be called without the dialog, so it checks the
 * name again, asks the main window whether it may switch, opens the file and writes its header.
 * When a file that was not there before cannot be opened, or the header cannot be written, the
 * user sees the reason in a message.
 */
#include "newcatalog.h"

#include <cstring>

#include <unistd.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "bv_events.h"
#include "dmessage.h"
#include "dmessagecapture.h"
#include "lumicorder.h"
#include "main.h"
#include "pmainw.h"
#include "windowcreate.h"

// ------------------------------------------------------------ the model

namespace {

// C0, DEL and C1 controls: none belongs in a file name a person types.
bool isControl(wxUniChar c)
{
    const unsigned long u = c.GetValue();
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

// Reports a name that cannot be a catalog's file name; whether it was one.
bool refused(const wxString& name)
{
    if (validCatalogName(name))
        return false;
    // Held in a variable so that the pointer given to dmessagef stays valid during the call.
    const wxCharBuffer shown = name.utf8_str();
    dmessagef(DMCinput, __FILE__, __LINE__, "Invalid catalog name '%s'", shown.data());
    return true;
}

} // namespace

bool validCatalogName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (wxUniChar c : name)
        if (c == '/' || isControl(c))
            return false;
    // The limit counts encoded bytes, not characters: in UTF-8, 126 letters "é" take 252 bytes and
    // are refused. A name the encoding cannot express yields no bytes and is refused too.
    const wxCharBuffer bytes = name.mb_str(wxConvFile);
    return bytes.data() && bytes.length() > 0 && bytes.length() <= NEWCATALOG_NAME_MAX;
}

// Folder "/data" and name "trip" give "/data/trip.qvc".
wxString newCatalogPath(const wxString& folder, const wxString& name)
{
    return folder + wxFileName::GetPathSeparator() + name + ".qvc";
}

// The system's reason that ends a message ("...: No space left on
// device"), said first so that a long path cannot push it off the line.
static std::string SystemReason(const std::string& said)
{
    // Takes the text after the last ": ", so "Cannot write '/a/b.qvc': No space left on device"
    // yields "No space left on device". A message without that mark is used whole, and an empty
    // one gets a general reason.
    const size_t colon = said.rfind(": ");
    return said.empty() ? "the write failed" : colon == std::string::npos ? said
                                                                          : said.substr(colon + 2);
}

static void SayNotMade(const wxString& name, const char* path, const std::string& why)
{
    gMain->ShowMessage(wxString::Format(_("New catalog '%s' not made: %s ('%s')"), name,
                                        SelDisplayText(SystemReason(why).c_str()),
                                        SelDisplayText(path)),
                       false);
}

bool createCatalog(const wxString& folder, const wxString& name, bool single)
{
    if (refused(name))
        return false;
    const wxCharBuffer path = newCatalogPath(folder, name).mb_str(wxConvFile);
    // Asked before anything is opened, so that a refusal leaves the current catalog as it is. The
    // null test on the path catches one that has no form in the file-name encoding.
    if (!gMain || !path.data() || !gMain->MaySwitchTo(path.data()))
        return false;
    // Has to be found out before openCatalog, which may create the file. It decides below whether
    // a failed open gets the "not made" message and what GiveUpNewCatalog is told.
    const bool existed = access(path.data(), F_OK) == 0;
    // Declared ahead of the open because both failure paths below take their reason from it.
    DMessageWorst heard;
    if (!openCatalog(path.data())) {
        if (!existed)
            SayNotMade(name, path.data(), heard.Worst());
        return false;
    }
    gMain->catalog()->SetUnique(single);
    // The flag set just above belongs to the header, so success is claimed only once the header
    // has been written.
    if (gMain->catalog()->GetDBHeader()->Sync())
        return true;
    // Not kept open under its name: the title would name a catalog that
    // is not there.
    const std::string why = heard.Worst();
    // The reason is copied out first, so that nothing reported while giving up the catalog can
    // replace it. The argument is true only for a file that was not there before this call.
    gMain->GiveUpNewCatalog(!existed);
    SayNotMade(name, path.data(), why);
    return false;
}

// ------------------------------------------------------------ the dialog

wxIMPLEMENT_DYNAMIC_CLASS(NewCatalog, wxDialog);

// Cancel keeps the dialog's own handling: the cancel id.
wxBEGIN_EVENT_TABLE(NewCatalog, wxDialog)
    EVT_DIRPICKER_CHANGED(ID_NEWCATALOG_DIR, NewCatalog::OnDirpickerctrlDirPickerChanged)
    EVT_BUTTON(wxID_SAVE, NewCatalog::OnSaveClick)
wxEND_EVENT_TABLE()

NewCatalog::NewCatalog()
{
    Init();
}

NewCatalog::NewCatalog(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void NewCatalog::Init()
{
    // The controls exist only after Create; cat_name and single_entry use these pointers without a
    // test, so they must not be called before it.
    name_text = nullptr;
    dir_picker = nullptr;
    dir_label = nullptr;
    single_radio = nullptr;
}

bool NewCatalog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void NewCatalog::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Save Catalog As")), 0,
                wxALIGN_CENTER_HORIZONTAL | wxALL, 11);

    wxBoxSizer* nameRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(nameRow, 0, wxEXPAND, 0);
    name_text = new wxTextCtrl(this, ID_NEWCATALOG_NAME, _("Untitled"));
    nameRow->Add(name_text, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 11);
    // No wxDIRP_CHANGE_DIR: the working folder stays where it was.
    dir_picker = new wxDirPickerCtrl(this, ID_NEWCATALOG_DIR, wxEmptyString,
                                     _("Select directory for catalog file storage:"),
                                     wxDefaultPosition, wxDefaultSize, wxDIRP_DIR_MUST_EXIST);
    nameRow->Add(dir_picker, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 11);

    // Starts empty and is filled by set_dir_name at the end of this method.
    dir_label = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    column->Add(dir_label, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 11);
    column->Add(new wxStaticLine(this, ID_NEWCATALOG_LINE_TOP), 0,
                wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

    wxBoxSizer* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(choiceRow, 1, wxEXPAND, 0);
    choiceRow->Add(new wxStaticText(this, wxID_STATIC,
                                    _("Allow at most one catalog entry for each file?")),
                   0, wxALIGN_CENTER_VERTICAL | wxALL, 11);
    // A stretching spacer: it takes the spare width and pushes the radio buttons to the right
    // edge.
    choiceRow->Add(5, 5, 1, 0, 0);
    wxBoxSizer* radios = new wxBoxSizer(wxVERTICAL);
    choiceRow->Add(radios, 0, wxALIGN_CENTER_VERTICAL, 0);
    // wxRB_GROUP starts a group that the next radio button joins, so choosing one clears the
    // other. single_entry therefore needs to read only this one.
    single_radio = new wxRadioButton(this, ID_NEWCATALOG_SINGLE, _("Single"), wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP);
    single_radio->SetValue(true);
    radios->Add(single_radio, 0, wxALL, 11);
    wxRadioButton* multiple = new wxRadioButton(this, ID_NEWCATALOG_MULTIPLE, _("Multiple"));
    multiple->SetValue(false);
    radios->Add(multiple, 0, wxLEFT | wxRIGHT | wxBOTTOM, 11);

    column->Add(new wxStaticLine(this, ID_NEWCATALOG_LINE_BOTTOM), 0, wxEXPAND | wxLEFT | wxRIGHT,
                5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    wxButton* save = new wxButton(this, wxID_SAVE, _("&Save"));
    save->SetDefault(); // Enter presses it
    buttons->AddButton(save);
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    // The label and the stored folder are brought in line with an explicit call instead of waiting
    // for the picker's change event. Both need dir_label, which is why this comes last.
    dir_picker->SetPath(GetCatalogDir());
    set_dir_name();
}

wxString NewCatalog::cat_name() const
{
    return name_text->GetLineText(0);
}

void NewCatalog::set_dir_name(const wxString& text)
{
    // Keep the two together: dir_name returns this string, and createCatalog builds its path from
    // it, while the label is only for show.
    folder = text;
    dir_label->SetLabelText(text);
    Layout();
}

void NewCatalog::set_dir_name()
{
    set_dir_name(dir_picker->GetPath());
}

bool NewCatalog::single_entry() const
{
    return single_radio->GetValue();
}

void NewCatalog::OnDirpickerctrlDirPickerChanged(wxFileDirPickerEvent&)
{
    set_dir_name();
}

// A refused name keeps the dialog open, so that it can be corrected.
void NewCatalog::OnSaveClick(wxCommandEvent&)
{
    const wxString name = cat_name();
    if (refused(name)) {
        name_text->SetFocus();
        name_text->SelectAll();
        return;
    }
    // EndModal ends the modal loop but does not leave this handler, and the dialog object lives
    // until newCatalogCommand returns, so its controls can still be read on the next line. The
    // dialog's answer is fixed here: wxID_OK says that the name was accepted, not that the catalog
    // was opened.
    EndModal(wxID_OK);
    createCatalog(dir_name(), name, single_entry());
}

wxBitmap NewCatalog::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon NewCatalog::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

void newCatalogCommand(wxWindow* parent)
{
    // Lives on the stack for the whole modal run, which also covers the work OnSaveClick does
    // after EndModal.
    NewCatalog dialog(parent);
    if (gMain)  // its file choosers may keep it open for long
        gMain->SyncBeforeOutside();
    gConfirmResponse = dialog.ShowModal();
}
