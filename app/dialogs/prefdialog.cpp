/*
 * Shows the program's settings in a dialog and, on OK, puts them into effect and saves them. Setup
 * copies the global settings into the controls and remembers what each path and size control then
 * shows; Choices compares the controls with that memory and builds a PrefChoices. ApplyPreferences
 * passes its fields to the Apply functions, which check a value, change the running part it
 * belongs to and update the global. Those functions do not need the dialog, and they report
 * through the message router. The globals are the shared state, so the order in which they are
 * updated matters.
 */
#include "prefdialog.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "bv_events.h"
#include "cache.h"
#include "dmessage.h"
#include "dialoghost.h"
#include "logmessage.h"
#include "pdispimg.h"
#include "pmainw.h"
#include "preference.h"
#include "windowcreate.h"

// ------------------------------------------------------------ applying

namespace {

// Null when there is no main window, so callers test the result before using it.
PThumbnailer* thumbCache()
{
    return gMain ? gMain->thumbnailer() : nullptr;
}

// Null when no catalog is ready; the path checks below compare against it so that no other setting
// can claim the open catalog's file.
const char* openCatalogPath()
{
    return gMain && gMain->catalog()->Ready() ? gMain->catalog()->GetDBPath() : nullptr;
}

void putSetting(char* setting, const std::string& path)
{
    // The target must be one of the buffers of PREF_PATH_SIZE bytes. A longer path would be cut
    // here, which is why the Apply functions test PrefPathFits first.
    std::snprintf(setting, PREF_PATH_SIZE, "%s", path.c_str());
}

// The folder part of path; empty when it has none.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    // "/logs/run.txt" gives "/logs", "/run.txt" gives "/" and not an empty text, and "run.txt" has
    // no folder at all.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFolder(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as one.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders chosen here are made with their parents and 0744.
bool makeFolder(const std::string& folder)
{
    // A path without a folder part ends up here as an empty text and is turned down, not taken as
    // the working folder.
    if (folder.empty())
        return false;
    if (isFolder(folder))
        return true;
    // Silences the toolkit's own error messages until the function returns; the result alone tells
    // the caller.
    wxLogNull quiet;
    return wxFileName::Mkdir(wxString(folder.c_str(), wxConvFile), 0744, wxPATH_MKDIR_FULL);
}

void refuseShadow(const std::string& path)
{
    dmessagef(DMCinput, __FILE__, __LINE__, "Cannot open shadow database '%s'", path.c_str());
}

// A log on one of these would overwrite it; a folder cannot be a log.
bool logRefused(const std::string& path)
{
    // The length test is here because putSetting would otherwise store a shortened path that names
    // another file.
    return !PrefPathFits(path.c_str()) || isFolder(path) ||
           PrefSameFile(path.c_str(), openCatalogPath()) ||
           PrefSameFile(path.c_str(), gShadowCatalog) || PrefSameFile(path.c_str(), gPrefFile);
}

// The new log could not be opened: the old one takes the messages again.
void reopenOldLog(const std::string& path)
{
    // Done before the message below, so that the report of the failure can reach the old log.
    if (gErrLogFile[0] && gMessager)
        gMessager->Setup(wxString(gErrLogFile, wxConvFile), true);
    dmessagef(DMCinput, __FILE__, __LINE__, "Cannot open log file '%s'", path.c_str());
}

} // namespace

PrefChoices CurrentPrefChoices()
{
    // The two Changed flags are not set here; Choices works them out from the spin controls.
    PrefChoices c;
    c.shadowPath = gShadowCatalog;
    c.thumbDir = Preferences::thumbCacheDir;
    c.thumbMegs = Preferences::thumbCacheMegs;
    c.memoryMegs = Preferences::memoryCacheMegs;
    c.logPath = gErrLogFile;
    c.exposureFlags = PEMDefault;
    c.startupOption = gStartupOption;
    return c;
}

void ApplyShadowCatalog(const std::string& path)
{
    // An empty path means no change, unlike in ApplyThumbnailFolder, where it turns the feature
    // off.
    if (path.empty() || path == gShadowCatalog)
        return;
    // The shadow may not share a file with the open catalog or with the log, since both would then
    // write to it.
    if (!PrefPathFits(path.c_str()) || PrefSameFile(path.c_str(), openCatalogPath()) ||
        PrefSameFile(path.c_str(), gErrLogFile)) {
        refuseShadow(path);
        return;
    }
    if (!makeFolder(folderOf(path)))
        return;
    // Its changes not yet written are not dropped unasked.
    if (gMain && !gMain->MayReplaceShadow()) {
        dmessagef(DMCinfo, __FILE__, __LINE__, "Kept shadow catalog '%s'", gShadowCatalog);
        return;
    }
    if (gShadowCatalog[0])
        dmessagef(DMCinfo, __FILE__, __LINE__, "Closing shadow catalog '%s'", gShadowCatalog);
    // A copy, because the next line overwrites the buffer it comes from.
    const std::string old = gShadowCatalog;
    putSetting(gShadowCatalog, path);
    // Without a main window there is nothing to open, so the path is only recorded for later.
    if (!gMain || gMain->OpenShadow(gShadowCatalog)) {
        PrefMarkSet("ShadowCatalog");
        dmessagef(DMCinfo, __FILE__, __LINE__, "Opened shadow catalog '%s'", gShadowCatalog);
        return;
    }
    // One that does not open is refused with its reason; the old one
    // takes the changes again. Without an old one it stays, refusing the
    // changes with that reason.
    const std::string why = gMain->ShadowMissing();
    // With "/a.qvc" set and "/b.qvc" failing to open, a working "/a.qvc" is put back into the
    // setting. The reason was read just before, since this second open may change what
    // ShadowMissing returns.
    if (!old.empty() && gMain->OpenShadow(old.c_str())) {
        putSetting(gShadowCatalog, old);
    } else {
        // Reached when there was no old shadow or it no longer opens: the new path stays as the
        // setting and is opened again, because the attempt with the old one may have come in
        // between.
        PrefMarkSet("ShadowCatalog");
        gMain->OpenShadow(gShadowCatalog);
    }
    dmessagef(DMCinput, __FILE__, __LINE__, "Cannot open shadow database '%s': %s", path.c_str(),
              why.c_str());
}

void ApplyThumbnailFolder(const std::string& path)
{
    if (path == Preferences::thumbCacheDir)
        return;
    PThumbnailer* cache = thumbCache();
    // Empty is a real choice here: it turns the disk cache off, in the running thumbnailer and in
    // the setting.
    if (path.empty()) {
        dmessage(DMCinfo, "Turned off thumbnail cache", __FILE__, __LINE__);
        if (cache)
            cache->SetCacheDirectory(nullptr);
        Preferences::thumbCacheDir[0] = '\0';
        PrefMarkSet("ThumbnailCacheDirectory");
        return;
    }
    if (!PrefPathFits(path.c_str()) || !makeFolder(path)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Cannot create thumbnail cache directory '%s'",
                  path.c_str());
        return;
    }
    // The setting changes only after the cache has accepted the folder, so the two cannot
    // disagree.
    if (cache && cache->SetCacheDirectory(path.c_str())) {
        putSetting(Preferences::thumbCacheDir, path);
        dmessagef(DMCinfo, __FILE__, __LINE__, "Changed thumbnail cache directory to '%s'",
                  path.c_str());
        PrefMarkSet("ThumbnailCacheDirectory");
    } else if (cache && Preferences::thumbCacheDir[0]) {
        // The failed call may have left the cache without its earlier folder, so that folder is
        // set again. If none was set before, there is nothing to go back to.
        cache->SetCacheDirectory(Preferences::thumbCacheDir);
    }
}

void ApplyThumbnailSize(int megs)
{
    // A negative size is ignored. Zero goes through and means no limit, as the spin's tooltip
    // says.
    if (megs < 0 || megs == Preferences::thumbCacheMegs)
        return;
    Preferences::thumbCacheMegs = megs;
    // The setting is in megabytes and the cache takes kilobytes; PrefThumbLimitKB converts, so do
    // not pass megs straight on.
    if (PThumbnailer* cache = thumbCache())
        cache->SetCacheSize(PrefThumbLimitKB(megs));
    dmessagef(DMCinfo, __FILE__, __LINE__, "Changed thumbnail cache size to %d Megabytes", megs);
}

void ApplyMemoryBudget(int megs)
{
    if (megs < 0 || megs == Preferences::memoryCacheMegs)
        return;
    // The budget belongs to a table shared by the cache objects, so it takes effect without a main
    // window.
    CacheObject::tab.budget = PrefMemoryBudget(megs);
    Preferences::memoryCacheMegs = megs;
    dmessagef(DMCinfo, __FILE__, __LINE__, "Changed memory cache size to %d Megabytes", megs);
}

void ApplyLogFile(const std::string& path)
{
    // Two tests, because different spellings can lead to one file; opening the current log again
    // as a new one would be wrong.
    if (path.empty() || path == gErrLogFile || PrefSameFile(path.c_str(), gErrLogFile))
        return;
    const std::string folder = folderOf(path);
    // "run.log" without a folder is passed over silently, while "/logs/run.log" goes on.
    if (folder.empty())
        return;
    if (logRefused(path)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Cannot open log file '%s'", path.c_str());
        return;
    }
    if (!makeFolder(folder)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Cannot create log file directory '%s'",
                  folder.c_str());
        return;
    }
    // Sent before the switch so that it goes to the old log and names the new one. The message
    // after the switch names the old one, so a reader can follow the trail both ways.
    dmessagef(DMCinfo, __FILE__, __LINE__, "Changing log file to '%s'", path.c_str());
    if (!gMessager || !gMessager->Setup(wxString(path.c_str(), wxConvFile), false)) {
        reopenOldLog(path);
        return;
    }
    if (gErrLogFile[0])
        dmessagef(DMCinfo, __FILE__, __LINE__, "Changed log file from '%s'", gErrLogFile);
    // Must come after the message above, which still needs the old name from this buffer;
    // reopenOldLog relies on it too when Setup fails.
    putSetting(gErrLogFile, path);
    PrefMarkSet("ErrorLog");
}

void ApplyPreferences(const PrefChoices& c)
{
    // The shadow goes first, so it is compared with the log still in use: picking the old log's
    // path as shadow is refused even if the log changes in the same step.
    ApplyShadowCatalog(c.shadowPath);
    ApplyThumbnailFolder(c.thumbDir);
    // The flag keeps a size that the user did not touch from being written back in the form the
    // spin shows it.
    if (c.thumbMegsChanged)
        ApplyThumbnailSize(c.thumbMegs);
    if (c.memoryMegsChanged)
        ApplyMemoryBudget(c.memoryMegs);
    // By now the shadow setting is up to date, so the log is checked against the new shadow and
    // not the one it replaced.
    ApplyLogFile(c.logPath);
    // Drops bits other than the three the dialog offers.
    PEMDefault = c.exposureFlags & (PEMauto | PEMlocal | PEMhuman);
    gStartupOption = c.startupOption == 1 ? 1 : 0;
    // Saves even when one of the steps above refused its value; the globals then still hold what
    // is in effect for that setting.
    SavePreferences();
}

void ClearThumbnailCache()
{
    PThumbnailer* cache = thumbCache();
    if (!cache)
        return;
    // A limit of 0 makes the cache drop its contents, and the next call restores the limit from
    // the setting. This 0 is a plain size for the cache, unlike the 0 in the megabyte setting,
    // which stands for unlimited.
    cache->SetCacheSize(0);
    cache->SetCacheSize(PrefThumbLimitKB(Preferences::thumbCacheMegs));
}

long ThumbnailCacheKB()
{
    PThumbnailer* cache = thumbCache();
    PThumbnailerStats stats;
    // -1 means that there is no figure, while 0 is an empty cache; Setup shows no text for the
    // first and "(0M used)" for the second.
    if (!cache || !cache->GetCacheStats(&stats))
        return -1;
    return stats.curSize;
}

// ------------------------------------------------------------ the dialog

// Registered under the name the settings' namespace takes in C++.
wxClassInfo PreferencesDialog::ms_classInfo(wxT("Preferences"), &wxDialog::ms_classInfo, nullptr,
                                            (int)sizeof(PreferencesDialog),
                                            PreferencesDialog::wxCreateObject);

// Written out by hand because the toolkit's class macro would register the C++ name instead of
// "Preferences".
wxClassInfo* PreferencesDialog::GetClassInfo() const
{
    return &PreferencesDialog::ms_classInfo;
}

wxObject* PreferencesDialog::wxCreateObject()
{
    // Runs only the default constructor; whoever creates the dialog by name owns it and must still
    // call Create.
    return new PreferencesDialog;
}

// Cancel keeps the dialog's own handling: nothing is applied.
wxBEGIN_EVENT_TABLE(PreferencesDialog, wxDialog)
    EVT_BUTTON(wxID_CLEAR, PreferencesDialog::OnClearClick)
    EVT_BUTTON(wxID_OK, PreferencesDialog::OnOkClick)
wxEND_EVENT_TABLE()

PreferencesDialog::PreferencesDialog()
{
    Init();
}

PreferencesDialog::PreferencesDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

void PreferencesDialog::Init()
{
    // Everything stays null until CreateControls, and Setup and Choices use the pointers without a
    // test.
    topSizer = nullptr;
    shadowPicker = logPicker = nullptr;
    thumbDirPicker = nullptr;
    thumbSizeSpin = memorySpin = nullptr;
    usedLabel = nullptr;
    clearButton = nullptr;
    autoCheck = localCheck = humanCheck = nullptr;
    reopenRadio = emptyRadio = nullptr;
    shownThumbMegs = shownMemoryMegs = 0;
}

bool PreferencesDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style)
{
    // Keeps command events such as the Clear button's from reaching the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, pos, size, style, "dialog"), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

namespace {

wxStaticText* rowLabel(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize,
                            wxALIGN_RIGHT);
}

// The spins take every value the preferences file can hold.
wxSpinCtrl* megabyteSpin(wxWindow* parent, wxWindowID id, int initial)
{
    return new wxSpinCtrl(parent, id, wxString::Format("%d", initial), wxDefaultPosition,
                          wxDefaultSize, wxSP_ARROW_KEYS, 0, INT_MAX, initial);
}

} // namespace

void PreferencesDialog::CreateControls()
{
    topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);
    wxBoxSizer* table = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(table, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer* labels = new wxBoxSizer(wxVERTICAL);
    table->Add(labels, 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* controls = new wxBoxSizer(wxVERTICAL);
    table->Add(controls, 1, wxEXPAND | wxALL, 5);
    // Setup comes after this because it writes to nearly every control that the rows create.
    AddRows(labels, controls);
    Setup();
}

void PreferencesDialog::AddRows(wxBoxSizer* labels, wxBoxSizer* controls)
{
    // The order has to match the controls added below: labels and controls are two separate
    // columns, joined only by position.
    const wxString names[6] = {_("Shadow Catalog"),      _("Log File"),
                               _("Thumbnail Directory"), _("Thumbnail Cache Size"),
                               _("Memory Usage"),        _("HDR Image Display")};
    // Proportion 1 for each label matches the 1 given to the control beside it, so the rows share
    // the height alike. A new row needs an entry in both columns with the same proportion.
    for (const wxString& name : names)
        labels->Add(rowLabel(this, name), 1, wxEXPAND | wxALL, 5);
    labels->Add(new wxStaticText(this, wxID_STATIC, _("On Startup")), 0, wxALIGN_RIGHT | wxALL, 5);
    labels->Add(new wxStaticText(this, wxID_STATIC, wxEmptyString), 0,
                wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // wxFLP_SAVE allows a file that does not exist yet, as a new shadow or log may not, and the
    // text box lets a path be typed.
    const long fileStyle = wxFLP_USE_TEXTCTRL | wxFLP_SAVE;
    shadowPicker = new wxFilePickerCtrl(this, ID_PREFERENCES_SHADOW, wxEmptyString,
                                        _("Choose Shadow Catalog"), wxEmptyString,
                                        wxDefaultPosition, wxDefaultSize, fileStyle);
    controls->Add(shadowPicker, 1, wxEXPAND | wxALL, 5);
    logPicker = new wxFilePickerCtrl(this, ID_PREFERENCES_LOG, wxEmptyString, _("Choose Log File"),
                                     wxEmptyString, wxDefaultPosition, wxDefaultSize, fileStyle);
    controls->Add(logPicker, 1, wxEXPAND | wxALL, 5);
    // The style does not ask for an existing folder; ApplyThumbnailFolder makes it when needed.
    thumbDirPicker = new wxDirPickerCtrl(this, ID_PREFERENCES_THUMBDIR, wxEmptyString,
                                         _("Choose Thumbnail Cache Location"), wxDefaultPosition,
                                         wxDefaultSize, wxDIRP_USE_TEXTCTRL);
    controls->Add(thumbDirPicker, 1, wxEXPAND | wxALL, 5);
    controls->Add(ThumbSizeRow(), 1, wxEXPAND, 0);
    controls->Add(MemoryRow(), 1, wxEXPAND, 0);
    controls->Add(DisplayRow(), 1, wxEXPAND, 0);
    controls->Add(StartupRow(), 0, wxEXPAND, 0);
}

wxBoxSizer* PreferencesDialog::ThumbSizeRow()
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // 512 is only a starting value, which Setup replaces with the current setting before the
    // dialog is shown.
    thumbSizeSpin = megabyteSpin(this, ID_PREFERENCES_THUMBSIZE, 512);
    thumbSizeSpin->SetToolTip(_("0 = unlimited"));
    row->Add(thumbSizeSpin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_STATIC, _("Megabytes")), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The fixed width of 150 leaves room for the texts set later without a new layout.
    usedLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition,
                                 wxSize(150, -1), 0);
    row->Add(usedLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(5, 5, 1, 0, 0);
    clearButton = new wxButton(this, wxID_CLEAR, _("&Clear"));
    row->Add(clearButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}

wxBoxSizer* PreferencesDialog::MemoryRow()
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    memorySpin = megabyteSpin(this, ID_PREFERENCES_MEMORY, 128);
    row->Add(memorySpin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_STATIC, _("Megabytes")), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}

wxBoxSizer* PreferencesDialog::DisplayRow()
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    autoCheck = new wxCheckBox(this, ID_PREFERENCES_AUTO, _("Auto"));
    localCheck = new wxCheckBox(this, ID_PREFERENCES_LOCAL, _("Local"));
    humanCheck = new wxCheckBox(this, ID_PREFERENCES_HUMAN, _("Human"));
    for (wxCheckBox* box : {autoCheck, localCheck, humanCheck}) {
        box->SetValue(false);
        row->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    return row;
}

wxBoxSizer* PreferencesDialog::StartupRow()
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* radios = new wxBoxSizer(wxVERTICAL);
    row->Add(radios, 0, 0, 0);
    // Starts the group of two. Both are switched off here, and Setup then picks one from
    // gStartupOption.
    reopenRadio = new wxRadioButton(this, ID_PREFERENCES_REOPEN, _("Reopen Last Catalog"),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    reopenRadio->SetValue(false);
    radios->Add(reopenRadio, 0, wxALL, 5);
    emptyRadio = new wxRadioButton(this, ID_PREFERENCES_EMPTY, _("Empty Browser"));
    emptyRadio->SetValue(false);
    radios->Add(emptyRadio, 0, wxALL, 5);

    wxBoxSizer* buttonColumn = new wxBoxSizer(wxVERTICAL);
    row->Add(buttonColumn, 1, wxALIGN_BOTTOM, 0);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    buttonColumn->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    return row;
}

namespace {

// A cache under a megabyte would read "0M used" though it holds thumbnails.
wxString usedText(long kb)
{
    if (kb > 0 && kb < 1024)
        return wxString::Format("(%ldK used)", kb);
    // Whole megabytes, rounded down: 1536 gives "(1M used)" and 700 took the branch above as
    // "(700K used)". Zero comes here and reads "(0M used)".
    return wxString::Format("(%ldM used)", kb / 1024);
}

} // namespace

void PreferencesDialog::Setup()
{
    // The shown text is kept so that chosenPath can later tell an untouched picker from an edited
    // one.
    shownShadow = wxString(gShadowCatalog, wxConvFile);
    shadowPicker->SetPath(shownShadow);
    shownThumbDir = wxString(Preferences::thumbCacheDir, wxConvFile);
    thumbDirPicker->SetPath(shownThumbDir);
    thumbSizeSpin->SetValue(Preferences::thumbCacheMegs);
    // Read back from the control, not taken from the setting: a spin holds only values in its
    // range, so a stored negative would show as 0. Comparing with the shown value keeps that from
    // counting as a change by the user.
    shownThumbMegs = thumbSizeSpin->GetValue();
    const long kb = ThumbnailCacheKB();
    usedLabel->SetLabel(kb >= 0 ? usedText(kb) : wxString());
    // Clear is offered only when at least 1 KB is known to be in use, so it stays off for an empty
    // cache and for the unknown case, -1.
    clearButton->Enable(kb >= 1);
    memorySpin->SetValue(Preferences::memoryCacheMegs);
    shownMemoryMegs = memorySpin->GetValue();
    shownLog = wxString(gErrLogFile, wxConvFile);
    logPicker->SetPath(shownLog);
    autoCheck->SetValue(PEMDefault & PEMauto);
    localCheck->SetValue(PEMDefault & PEMlocal);
    humanCheck->SetValue(PEMDefault & PEMhuman);
    reopenRadio->SetValue(gStartupOption == 1);
    // Any value other than 1 counts as the empty browser, the same rule ApplyPreferences uses.
    emptyRadio->SetValue(gStartupOption != 1);
}

namespace {

// A picker still showing what Setup put there keeps the setting's own
// bytes; a typed path goes to the file system in its encoding.
std::string chosenPath(const wxString& path, const wxString& shown, const std::string& setting)
{
    // Turning a path into a wxString and back may not give the same bytes, for instance when they
    // are not valid in the file-name encoding. Returning the setting itself lets the Apply
    // functions see an equal path and do nothing.
    if (path == shown)
        return setting;
    const wxCharBuffer bytes = path.mb_str(wxConvFile);
    // A path that cannot be encoded falls back to the current setting, so it counts as no change.
    return bytes.data() ? std::string(bytes.data(), bytes.length()) : setting;
}

} // namespace

PrefChoices PreferencesDialog::Choices() const
{
    // Starting from the current settings gives chosenPath the original bytes to return for paths
    // that were left alone.
    PrefChoices c = CurrentPrefChoices();
    c.shadowPath = chosenPath(shadowPicker->GetPath(), shownShadow, c.shadowPath);
    c.thumbDir = chosenPath(thumbDirPicker->GetPath(), shownThumbDir, c.thumbDir);
    c.logPath = chosenPath(logPicker->GetPath(), shownLog, c.logPath);
    c.thumbMegs = thumbSizeSpin->GetValue();
    c.thumbMegsChanged = c.thumbMegs != shownThumbMegs;
    c.memoryMegs = memorySpin->GetValue();
    c.memoryMegsChanged = c.memoryMegs != shownMemoryMegs;
    // Each ticked box adds its bit: Auto and Human ticked with Local clear give PEMauto |
    // PEMhuman.
    c.exposureFlags = (autoCheck->GetValue() ? PEMauto : 0) |
                      (localCheck->GetValue() ? PEMlocal : 0) |
                      (humanCheck->GetValue() ? PEMhuman : 0);
    c.startupOption = reopenRadio->GetValue() ? 1 : 0;
    return c;
}

// The cache stays empty even when the dialog is then cancelled.
void PreferencesDialog::OnClearClick(wxCommandEvent&)
{
    usedLabel->SetLabel(_("Clearing..."));
    // Acts on the live cache at once and does not touch the size setting, so the spin and its
    // remembered value remain valid.
    ClearThumbnailCache();
    usedLabel->SetLabel("(0M used)");
    clearButton->Disable();
}

void PreferencesDialog::OnOkClick(wxCommandEvent&)
{
    // Applied while the dialog is still open, because Choices reads its controls. A refused
    // setting is reported by its Apply function and does not keep the dialog open.
    ApplyPreferences(Choices());
    EndModal(wxID_OK);
}

wxBitmap PreferencesDialog::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon PreferencesDialog::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

void preferencesCommand(wxWindow* parent)
{
    // The constructor runs Create and through it Setup, so the controls show the settings as they
    // are at this moment.
    PreferencesDialog dialog(parent);
    if (gMain)  // its file choosers may keep it open for long
        gMain->SyncBeforeOutside();
    gConfirmResponse = dialog.ShowModal();
}
