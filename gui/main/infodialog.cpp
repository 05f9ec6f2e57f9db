// The Info dialog's construction, pages and showing a record.

#include "infodialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "bv_select.h"
#include "celltext.h"
#include "displaybitmap.h"
#include "infotext.h"
#include "pimage.h"
#include "pmainw.h"
#include "quorvex.h"
#include "windowcreate.h"

namespace {

// The Origin page: label, field and help text of each row.
const struct {
    // These strings are stored untranslated and go through wxGetTranslation when the page is
    // built. A row's position is also its index in m_origin, so the array needs an element for
    // each row.
    const char* label;
    PDBFieldID field;
    const char* help;
} kOriginRows[] = {
    {"Make:", PDBFmake, "device manufacturer"},   {"Source:", PDBFsource, "image source class"},
    {"Model:", PDBFmodel, "device model"},         {"Version:", PDBFversion, "software revision"},
    {"Exposure:", PDBFexptime, "exposure in seconds"}, {"Aperture:", PDBFaperture, "f-stop"},
    {"ASA:", PDBFasa, "ASA"},                      {"Horizontal angle:", PDBFxangle, "horizontal degrees"},
    {"Vertical angle:", PDBFyangle, "vertical degrees"}, {"Focus:", PDBFfocus, "focus distance"},
    {"White Balance:", PDBFwhitebal, "illuminant"}, {"Flash:", PDBFflash, "flash setting"},
    {"Capture date:", PDBFcapdate, "capture date"}, {"GMT date:", PDBFgmtdate, "GMT date"},
    {"Latitude:", PDBFlatitude, "latitude"},       {"Longitude:", PDBFlongitude, "longitude"},
    {"Altitude:", PDBFaltitude, "altitude"},       {"Bearing:", PDBFbearing, "bearing"},
};

wxStaticText* Label(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_STATIC, text);
}

// Clearing a combo box also empties its text field, so this has to run before the record's values
// are put into the boxes, as Setup does.
void FillChoices(wxComboBox* box, ListBoxCombo& selector)
{
    box->Clear();
    const wxArrayString& values = selector.list();
    for (const wxString& v : values)
        box->Append(v);
}

} // namespace

// ---------------------------------------------------------------- preview panel

wxPreviewPanel::wxPreviewPanel(wxWindow* parent, wxWindowID id, const wxSize& size, long style)
    : wxPanel(parent, id, wxDefaultPosition, size, style)
{
    // The panel paints its whole area itself, so the system does not erase the background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &wxPreviewPanel::OnPaint, this);
}

void wxPreviewPanel::OnPaint(wxPaintEvent&)
{
    // The paint DC is created before any early return, because wxWidgets requires one in a paint
    // handler even when nothing is drawn.
    wxBufferedPaintDC dc(this);
    wxColour back = GetBackgroundColour();
    if (!back.IsOk())
        back = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    if (!rec || !gMain)
        return;
    const wxSize size = GetClientSize();
    _ImgStruct im = {};
    // The thumbnail is asked for at the panel's client size, so one handler serves both the small
    // and the large preview.
    im.xres = size.x;
    im.yres = size.y;
    im.csp = &ICS_sRGB;
    if (gMain->thumbnailer()->GetThumbnail(&im, *rec) && im.img) {
        wxBitmap* bitmap = ImageForDisplay(im);
        // Centres the bitmap: one 213 pixels high in a client area 320 high is drawn from y 53.
        if (bitmap)
            dc.DrawBitmap(*bitmap, (size.x - bitmap->GetWidth()) / 2,
                          (size.y - bitmap->GetHeight()) / 2, false);
        delete bitmap;
    }
    // Outside the test, so it runs whether or not a picture arrived. The bitmap is a separate
    // object and is deleted above.
    PfreeImage(&im);
}

// ---------------------------------------------------------------- construction

Info::Info(wxWindow* parent, wxWindowID id, const wxString& title)
{
    // The window is made in two steps so that this style is in place before Create. It stops
    // command events of the controls from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // Create is evaluated as an argument, so the dialog's window has been attempted before
    // CreateThen can run the lambda that adds the controls.
    CreateThen(wxDialog::Create(parent, id, title, wxDefaultPosition, wxSize(440, -1),
                                wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxSYSTEM_MENU),
               [this] { CreateControls(); });
}

// Builds the controls first, then binds events, publishes the dialog in gInfo, fixes its size and
// fills it. Setup comes last because it writes to controls on several pages.
void Info::CreateControls()
{
    m_fileSpin = new wxSpinButton(this, ID_INFO_FILE_SPIN, wxDefaultPosition, wxDefaultSize,
                                  wxSP_HORIZONTAL);
    m_fileSpin->SetRange(0, 100);
    // Must exist before CreateFilePage runs, which copies its background colour. Without automatic
    // resizing, a long file name is shortened in the middle instead of widening the row.
    m_fileName = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition,
                                  wxSize(300, -1), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    m_smallThumb = new wxPreviewPanel(this, wxID_ANY, wxSize(55, 55), wxSIMPLE_BORDER);
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_fileSpin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    top->Add(m_fileName, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    top->Add(m_smallThumb, 0, wxALL, 4);

    m_book = new wxNotebook(this, wxID_ANY);
    m_book->AddPage(CreateSettingsPage(m_book), _("Settings"));
    m_book->AddPage(CreateFilePage(m_book), _("File"));
    m_book->AddPage(CreateOriginPage(m_book), _("Origin"));
    // This page starts empty; ShowOther replaces both its children and its sizer for each record
    // shown.
    m_otherPage = new wxPanel(m_book);
    m_otherPage->SetSizer(new wxFlexGridSizer(2, 4, 8));
    m_book->AddPage(m_otherPage, _("Other"));
    wxPanel* preview = new wxPanel(m_book);
    m_bigThumb = new wxPreviewPanel(preview, wxID_ANY, wxSize(320, 320), wxSUNKEN_BORDER);
    wxBoxSizer* previewSizer = new wxBoxSizer(wxVERTICAL);
    previewSizer->Add(m_bigThumb, 0, wxALIGN_CENTER | wxALL, 8);
    preview->SetSizer(previewSizer);
    m_book->AddPage(preview, _("Preview"));

    wxBoxSizer* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxButton(this, wxID_OPEN, _("Open")), 0, wxALL, 4);
    bottom->AddStretchSpacer(1);
    bottom->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 4);
    wxBoxSizer* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxEXPAND);
    all->Add(m_book, 1, wxEXPAND | wxALL, 4);
    all->Add(bottom, 0, wxEXPAND);
    SetSizer(all);
    BindEvents();
    gInfo = this;
    Fit();
    // Fit chooses a width from the contents. This puts it back to 440 and keeps the fitted height.
    SetSize(wxSize(440, GetSize().y));
    Centre();
    Setup();
}

// The controls outlive this part of the dialog: a focus leaving one of
// them while the window is taken down must not reach a handler here.
Info::~Info()
{
    wxWindow* edited[] = {m_subjectBox, m_titleText, m_ownerBox, m_commentCtrl, m_captionText};
    for (wxWindow* control : edited)
        control->Unbind(wxEVT_KILL_FOCUS, &Info::OnKillFocus, this);
    // Clears the pointer only while it still names this dialog, so a later one that has taken its
    // place stays registered. A null gInfo makes ShowInfoDialog create a new dialog.
    if (gInfo == this)
        gInfo = nullptr;
}

wxPanel* Info::CreateSettingsPage(wxNotebook* book)
{
    wxPanel* page = new wxPanel(book);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    m_subjectBox = new wxComboBox(page, ID_INFO_SUBJECT);
    grid->Add(Label(page, _("Subject")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_subjectBox, 1, wxEXPAND);
    m_titleText = new wxTextCtrl(page, ID_INFO_TITLE);
    grid->Add(Label(page, _("Title")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_titleText, 1, wxEXPAND);
    m_ownerBox = new wxComboBox(page, ID_INFO_OWNER);
    grid->Add(Label(page, _("Owner")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_ownerBox, 1, wxEXPAND);
    CreateKeywordRow(page, grid);
    CreateCommentRow(page, grid);
    m_albumChoice = new wxChoice(page, ID_INFO_ALBUM);
    grid->Add(Label(page, _("Album")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_albumChoice, 1, wxEXPAND);
    m_captionText = new wxTextCtrl(page, ID_INFO_CAPTION, wxEmptyString, wxDefaultPosition,
                                   wxSize(-1, 80), wxTE_MULTILINE);
    grid->Add(Label(page, _("Caption")), 0);
    grid->Add(m_captionText, 1, wxEXPAND);
    // Rows count from 0 in the order added: Subject, Title, Owner, Keyword, Comment, Album,
    // Caption. So 3, 4 and 6 are the keyword list, the comment and the caption, which share any
    // extra height. A row inserted above them shifts these numbers.
    grid->AddGrowableRow(3);
    grid->AddGrowableRow(4);
    grid->AddGrowableRow(6);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 6);
    page->SetSizer(sizer);
    return page;
}

void Info::CreateKeywordRow(wxPanel* page, wxFlexGridSizer* grid)
{
    // The list sorts itself, so a position in it is not the position of the value in the record.
    // Several entries can be selected at once.
    m_keywordList = new wxListBox(page, ID_INFO_KEYWORD_LIST, wxDefaultPosition, wxSize(-1, 70),
                                  0, nullptr, wxLB_SORT | wxLB_EXTENDED);
    m_keywordBox = new wxComboBox(page, ID_INFO_KEYWORD_BOX, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, 0, nullptr, wxCB_SORT);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The stock ids supply the labels of these two buttons.
    buttons->Add(new wxButton(page, wxID_REMOVE), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(page, wxID_ADD), 0);
    wxBoxSizer* side = new wxBoxSizer(wxVERTICAL);
    side->Add(m_keywordBox, 0, wxEXPAND | wxBOTTOM, 4);
    side->Add(buttons, 0);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_keywordList, 1, wxEXPAND | wxRIGHT, 4);
    row->Add(side, 0);
    // Adds exactly two cells, a label and a row of controls, because the caller's grid has two
    // columns and numbers its growable rows on that basis.
    grid->Add(Label(page, _("Keyword")), 0);
    grid->Add(row, 1, wxEXPAND);
}

void Info::CreateCommentRow(wxPanel* page, wxFlexGridSizer* grid)
{
    m_commentNumber = Label(page, wxEmptyString);
    m_commentCount = Label(page, wxEmptyString);
    m_commentSpin = new wxSpinButton(page, ID_INFO_COMMENT_SPIN, wxDefaultPosition,
                                     wxDefaultSize, wxSP_HORIZONTAL);
    // An empty range keeps the arrows from moving until a record's comments are known.
    m_commentSpin->SetRange(0, 0);
    wxBoxSizer* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(Label(page, _("Comment")), 0, wxRIGHT, 4);
    // Number, slash and count are separate labels, so the second of five comments can read "2/5"
    // by changing only the outer two.
    head->Add(m_commentNumber, 0);
    head->Add(Label(page, "/"), 0);
    head->Add(m_commentCount, 0, wxRIGHT, 4);
    wxBoxSizer* controls = new wxBoxSizer(wxHORIZONTAL);
    controls->Add(new wxButton(page, ID_INFO_COMMENT_REMOVE, "-", wxDefaultPosition,
                               wxSize(15, 15), wxBU_EXACTFIT), 0);
    controls->Add(new wxButton(page, ID_INFO_COMMENT_ADD, "+", wxDefaultPosition,
                               wxSize(15, 15), wxBU_EXACTFIT), 0);
    controls->Add(m_commentSpin, 0);
    wxBoxSizer* label = new wxBoxSizer(wxVERTICAL);
    label->Add(head, 0);
    label->Add(controls, 0);
    m_commentCtrl = new wxTextCtrl(page, ID_INFO_COMMENT, wxEmptyString, wxDefaultPosition,
                                   wxSize(-1, 60), wxTE_MULTILINE);
    grid->Add(label, 0);
    grid->Add(m_commentCtrl, 1, wxEXPAND);
}

wxPanel* Info::CreateFilePage(wxNotebook* book)
{
    wxPanel* page = new wxPanel(book);
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 4, 8);
    grid->AddGrowableCol(1);
    grid->AddGrowableCol(3);
    // Addresses of the members, in the same order as labels, so that one loop can create each
    // control and store it. The two arrays must be kept in step.
    wxStaticText** values[] = {&m_location, &m_bytes, &m_format, &m_quality, &m_size, &m_ppi};
    const char* labels[] = {"Location:", "File Bytes:", "Format:", "Quality:", "Image Size:",
                            "PPI:"};
    for (size_t i = 0; i < WXSIZEOF(labels); ++i) {
        *values[i] = new wxStaticText(page, wxID_STATIC, wxEmptyString);
        grid->Add(Label(page, wxGetTranslation(labels[i])), 0);
        grid->Add(*values[i], 1, wxEXPAND);
        // Location and File Bytes each have a row of their own.
        if (i < 2) {
            // The grid has four columns, and a label with its value fills two. Two spacers
            // complete the row, so Location takes row 0, File Bytes row 1, Format and Quality row
            // 2, Image Size and PPI row 3.
            grid->AddSpacer(0);
            grid->AddSpacer(0);
        }
    }
    m_history = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    // Gives the read-only history the same background as the file name label.
    m_history->SetBackgroundColour(m_fileName->GetBackgroundColour());
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 6);
    sizer->Add(Label(page, _("History:")), 0, wxLEFT, 6);
    sizer->Add(m_history, 1, wxEXPAND | wxALL, 6);
    page->SetSizer(sizer);
    return page;
}

wxPanel* Info::CreateOriginPage(wxNotebook* book)
{
    wxPanel* page = new wxPanel(book);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 8);
    grid->AddGrowableCol(1);
    for (size_t i = 0; i < WXSIZEOF(kOriginRows); ++i) {
        wxStaticText* label = Label(page, wxGetTranslation(kOriginRows[i].label));
        m_origin[i] = new wxStaticText(page, wxID_STATIC, wxEmptyString);
        // Label and value carry the same help, so pointing at either shows it.
        for (wxStaticText* cell : {label, m_origin[i]}) {
            cell->SetToolTip(wxGetTranslation(kOriginRows[i].help));
            cell->SetHelpText(wxGetTranslation(kOriginRows[i].help));
        }
        grid->Add(label, 0);
        grid->Add(m_origin[i], 1, wxEXPAND);
    }
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 6);
    page->SetSizer(sizer);
    return page;
}

// ---------------------------------------------------------------- showing

void Info::Setup()
{
    PContextState* context = gMain ? gMain->context() : nullptr;
    const int n = context ? context->Display().GetSize() : 0;
    // Takes a snapshot of the display's selection, one bit for each record. Later changes in the
    // grid do not alter it.
    m_selection.NewBitMap(n, false);
    for (int i = 0; i < n; ++i)
        m_selection.Set(i, context->IsSelected(i));
    uint32_t first = 0;
    // Starts at the first selected record: with records 4 and 7 selected, m_index is 4. With
    // nothing selected it is 0, and if the display is empty as well, Shown falls back to its empty
    // record.
    m_index = m_selection.Find(&first, true) ? static_cast<int>(first) : 0;
    FillChoices(m_subjectBox, gContext.subj_tab());
    FillChoices(m_keywordBox, gContext.keyw_tab());
    FillChoices(m_ownerBox, gContext.ownr_tab());
    // A negative argument keeps the m_index just chosen.
    UpdateFields(-1);
}

// Returns the record at m_index, or a static empty one when there is no main window or context or
// the index is out of range. Callers therefore need no check, and the empty record simply blanks
// the fields.
const DBRecord& Info::Shown() const
{
    static const DBRecord empty;
    PContextState* context = gMain ? gMain->context() : nullptr;
    if (!context || m_index < 0 || m_index >= context->Display().GetSize())
        return empty;
    return context->Display().GetArray()[m_index];
}

void Info::UpdateFields(int n)
{
    // Zero and above move to that record; a negative n shows the current one again, with whatever
    // it now holds.
    if (n >= 0)
        m_index = n;
    const DBRecord& r = Shown();
    m_record = r;
    // SetLabelText shows an ampersand in a file name as it is, where SetLabel would take it as a
    // mnemonic marker.
    m_fileName->SetLabelText(CellText(FieldText(r, PDBFfile, 0).c_str(), 1023));
    ShowTexts(r);
    ShowPages(r);
    // Both previews get the record before Redraw, since their paint handler reads it.
    m_smallThumb->set_rec(&r);
    m_bigThumb->set_rec(&r);
    Redraw();
}

void Info::ShowTexts(const DBRecord& r)
{
    // The members hold the values as read from the record, while the controls show their EditText
    // form. Keeping both means the stored value need not be recovered from what is displayed.
    m_subject = FirstValue(r, PDBFsubject);
    m_title = FirstValue(r, PDBFtitle);
    m_owner = FirstValue(r, PDBFowner);
    // ChangeValue sends no text event, unlike SetValue, so filling the controls is not reported as
    // typing.
    m_subjectBox->ChangeValue(EditText(m_subject));
    m_titleText->ChangeValue(EditText(m_title));
    m_ownerBox->ChangeValue(EditText(m_owner));
    m_keywordList->Clear();
    for (const std::string& k : Values(r, PDBFkeyword))
        m_keywordList->Append(EditText(k));
    update_comment();
    m_albumChoice->Clear();
    for (const std::string& a : Values(r, PDBFalbum))
        m_albumChoice->Append(CellText(a.c_str(), 1023));
    // A choice has no selection after being refilled, so the first album is picked if there is
    // one.
    if (m_albumChoice->GetCount() > 0)
        m_albumChoice->SetSelection(0);
    update_caption();
}

// "<x> by <y>"; empty when the record holds neither (a file no reader takes).
static wxString ByText(const DBRecord& r, PDBFieldID x, PDBFieldID y)
{
    const std::string xs = FieldText(r, x, 0), ys = FieldText(r, y, 0);
    // Sizes of 4000 and 3000 give "4000 by 3000". Without this test a record holding neither would
    // show a bare " by ".
    if (xs.empty() && ys.empty())
        return wxString();
    return CellText(xs.c_str(), 8191) + _(" by ") + CellText(ys.c_str(), 8191);
}

void Info::ShowPages(const DBRecord& r)
{
    m_location->SetLabelText(CellText(FieldText(r, PDBFlocation, 0).c_str(), 8191));
    m_bytes->SetLabelText(CellText(FieldText(r, PDBFnbytes, 0).c_str(), 8191));
    m_format->SetLabelText(CellText(FieldText(r, PDBFformat, 0).c_str(), 8191));
    m_quality->SetLabelText(CellText(FieldText(r, PDBFquality, 0).c_str(), 8191));
    m_size->SetLabelText(ByText(r, PDBFxsize, PDBFysize));
    m_ppi->SetLabelText(ByText(r, PDBFxdensity, PDBFydensity));
    m_history->ChangeValue(SelDisplayText(FieldText(r, PDBFhistory, -1).c_str()));
    for (size_t i = 0; i < WXSIZEOF(kOriginRows); ++i)
        m_origin[i]->SetLabelText(CellText(OriginText(r, kOriginRows[i].field).c_str(), 8191));
    ShowOther(r);
    // The new texts change the labels' sizes, so the visible page is laid out again.
    m_book->GetCurrentPage()->Layout();
}

void Info::ShowOther(const DBRecord& r)
{
    // The labels of the previous record go first; otherwise they would stay on the page beneath
    // the new ones.
    m_otherPage->DestroyChildren();
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    const DBFieldInfo* table = r.GetFieldInfo();
    // A record without a field table skips the loop and leaves the page blank.
    for (int f = 0; table && f < table->GetNFields(); ++f) {
        const DBFDetails* d = table->GetDetails(f);
        // Passes only fields with DBF_USERDEF set and DBF_NOEDIT clear. A field with both flags is
        // skipped, as is one with neither. A field that passes gets a row even when the record has
        // no value for it.
        if (!d || (d->flags & (DBF_USERDEF | DBF_NOEDIT)) != DBF_USERDEF)
            continue;
        grid->Add(Label(m_otherPage, CellText(table->GetName(f), 255)), 0);
        grid->Add(Label(m_otherPage, CellText(FieldText(r, f, 0).c_str(), 8191)), 1, wxEXPAND);
    }
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 6);
    // The second argument deletes the page's former sizer.
    m_otherPage->SetSizer(sizer, true);
    m_otherPage->Layout();
}

// Reads only the title, albums and caption again, so text being edited in the subject, owner or
// comment controls is left alone.
void Info::UpdateTitleAlbum()
{
    const DBRecord& r = Shown();
    m_title = FirstValue(r, PDBFtitle);
    m_titleText->ChangeValue(EditText(m_title));
    // Must be read before Clear, which drops the selection.
    const int album = m_albumChoice->GetSelection();
    m_albumChoice->Clear();
    for (const std::string& a : Values(r, PDBFalbum))
        m_albumChoice->Append(CellText(a.c_str(), 1023));
    // The selection is kept by position, not by name. With entry 2 selected and three albums still
    // present it stays 2; with only two left, or nothing selected before, it becomes 0.
    if (m_albumChoice->GetCount() > 0)
        m_albumChoice->SetSelection(album >= 0 && album < (int)m_albumChoice->GetCount() ? album : 0);
    update_caption();
}

void Info::Redraw()
{
    // No erasing is asked for, because OnPaint clears the background itself.
    m_smallThumb->Refresh(false);
    m_bigThumb->Refresh(false);
}

void ShowInfoDialog(wxWindow* frame, BrowserOps* grid)
{
    // Modeless, yet a person may leave it open until the session ends.
    if (gMain)
        gMain->SyncBeforeOutside();
    // One dialog is shared: gInfo is set while the controls are built and cleared by the
    // destructor. A null pointer, or a window of another type, gives null here and leads to a new
    // dialog.
    Info* info = dynamic_cast<Info*>(gInfo);
    if (info)
        info->Update();
    else
        info = new Info(frame);
    // Set on both paths, so a dialog that was already open follows the grid that asked for it
    // last.
    info->SetGrid(grid);
    info->Show();
    info->Raise();
}
