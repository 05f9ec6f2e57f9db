// The Preferences dialog: the settings of the preferences file that take
// effect during the run (shadow catalog, log file, thumbnail cache folder
// and limit, memory budget, default HDR display mode, start-up choice),
// and a button that empties the thumbnail cache at once.
//
// OK hands what the controls hold to ApplyPreferences, which works without
// the controls: each changed setting is applied in a fixed order with its
// message, then the file is written. A spin counts as changed only when
// the user changed it, so a stored value the spin could not show is never
// replaced by the spin's idea of it. A path is applied only when it fits
// its setting; the log and the shadow catalog never land on a file the
// program keeps open for something else.
#ifndef BV_PREFDIALOG_H
#define BV_PREFDIALOG_H

#include <string>

#include <wx/dialog.h>
#include <wx/string.h>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxDirPickerCtrl;
class wxFilePickerCtrl;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;

// Control ids of the Preferences dialog.
enum {
    ID_PREFERENCES = 17000,
    ID_PREFERENCES_SHADOW = 17004,
    ID_PREFERENCES_LOG = 17005,
    ID_PREFERENCES_THUMBDIR = 17006,
    ID_PREFERENCES_THUMBSIZE = 17007,
    ID_PREFERENCES_MEMORY = 17011,
    ID_PREFERENCES_AUTO = 17013,
    ID_PREFERENCES_LOCAL = 17014,
    ID_PREFERENCES_HUMAN = 17015,
    ID_PREFERENCES_REOPEN = 17016,
    ID_PREFERENCES_EMPTY = 17018
};

// What the controls hold when OK is pressed; paths in the file system's
// encoding.
struct PrefChoices {
    std::string shadowPath;
    std::string thumbDir;
    bool thumbMegsChanged = false; // by the user
    int thumbMegs = 0;
    bool memoryMegsChanged = false;
    int memoryMegs = 0;
    std::string logPath;
    int exposureFlags = 1; // PEMDefault bits
    int startupOption = 1;
};

// The current settings as choices that change nothing.
PrefChoices CurrentPrefChoices();
// Applies the changed settings in order (shadow catalog, thumbnail
// folder, thumbnail limit, memory budget, log file, display mode,
// start-up) and writes the preferences file.
void ApplyPreferences(const PrefChoices& choices);

// The steps of ApplyPreferences. Folders are made with their parents and
// the permissions 0744.
// An empty path, the current one or one whose folder cannot be made does
// nothing; one over its setting or naming the open catalog or the log
// file is refused ("Cannot open shadow database '%s'", input).
void ApplyShadowCatalog(const std::string& path);
// Empty: the cache is turned off for this and later runs.
void ApplyThumbnailFolder(const std::string& path);
void ApplyThumbnailSize(int megs);
void ApplyMemoryBudget(int megs);
// The current log (by path or by file) does nothing. A path over its
// setting, naming a folder, the open catalog, the shadow catalog or the
// preferences file is refused before anything is opened ("Cannot open log
// file '%s'", input).
void ApplyLogFile(const std::string& path);

// Empties the thumbnail cache and sets its limit back from the setting.
void ClearThumbnailCache();
// Kilobytes the thumbnail cache holds; -1 when it has no folder.
long ThumbnailCacheKB();

// The dialog class is registered as "Preferences"; its C++ name differs
// because the settings live in the namespace Preferences.
class PreferencesDialog : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PreferencesDialog);
    wxDECLARE_EVENT_TABLE();

public:
    PreferencesDialog();
    PreferencesDialog(wxWindow* parent, wxWindowID id = ID_PREFERENCES,
                      const wxString& caption = _("Preferences"),
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_PREFERENCES,
                const wxString& caption = _("Preferences"), const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();
    // Fills the controls from the settings and the thumbnail cache.
    void Setup();
    // What the controls hold now.
    PrefChoices Choices() const;

    void OnClearClick(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxBoxSizer* topSizer;
    wxFilePickerCtrl* shadowPicker;
    wxFilePickerCtrl* logPicker;
    wxDirPickerCtrl* thumbDirPicker;
    wxSpinCtrl* thumbSizeSpin;
    wxStaticText* usedLabel;
    wxButton* clearButton;
    wxSpinCtrl* memorySpin;
    wxCheckBox* autoCheck;
    wxCheckBox* localCheck;
    wxCheckBox* humanCheck;
    wxRadioButton* reopenRadio;
    wxRadioButton* emptyRadio;

private:
    // What Setup put into the controls: a control still showing it
    // changes nothing, whatever the toolkit made of the value.
    wxString shownShadow, shownThumbDir, shownLog;
    int shownThumbMegs;
    int shownMemoryMegs;
    void AddRows(wxBoxSizer* labels, wxBoxSizer* controls);
    wxBoxSizer* ThumbSizeRow();
    wxBoxSizer* MemoryRow();
    wxBoxSizer* DisplayRow();
    wxBoxSizer* StartupRow();
};

// The main frame's Preferences command: shows the dialog on parent and
// stores its answer in gConfirmResponse.
void preferencesCommand(wxWindow* parent);

#endif
