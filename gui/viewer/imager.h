// The viewer frame: one top-level window beside the main frame showing a
// ring of open images one at a time, with a control bar above the image
// panel and the menus File, Edit, Apply, View and Window.
//
// Invariants:
// 1. There is at most one viewer; the viewer port (viewerport.h) makes it
//    on the first OpenImager or AddImage and keeps it until the program
//    ends. Closing the window only hides it.
// 2. The ring's current image is null exactly when the ring is empty;
//    every image in it has the viewer's display colour space.
// 3. A Redraw or close asked for while Redraw yields runs once, after it.
// 4. The frame reaches the main window only through app/'s ports.
#ifndef BV_IMAGER_H
#define BV_IMAGER_H

#include <wx/frame.h>
#include <wx/spinbutt.h>
#include <wx/timer.h>

#include "viewergeom.h"
#include "viewerring.h"

class ImagePanel;
class PPanorama;
class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

class Imager : public wxFrame {
public:
    explicit Imager(wxWindow* parent);
    ~Imager() override;

    // ---- refresh and menu state
    void Redraw();
    void update_gui();
    void set_status(const wxString& text);
    wxString status() const;

    // ---- queries for the panels
    bool Ready() const;
    PImageRing* GetCurrentIR() const { return ring.Current(); }
    const DBRecord* CurrRec() const;
    PImageRing* GetImageRing() const { return ring.Head(); }
    bool HasSelection() const;
    void ClearSelection();
    bool IsLocal() const;
    bool Zoom100() const;
    void mark_drawn() { ring.MarkPainted(); }
    PImageRing* last_drawn() const { return ring.LastPainted(); }
    bool full_scrn() const { return fullScreen; }
    bool is_show_going() const { return slidesLeft > 0; }
    // The current image's exposure mode, shown in the controls.
    int UpdateExpSettings();
    void StopShow() { slidesLeft = 0; }
    const _ImgColorSpace* DisplaySpace() const { return &displaySpace; }
    const unsigned char* Matte() const { return matte; }
    ImagePanel* panel() const { return imagePanel; }
    bool changed() const { return changedFlag; }
    void set_changed() { changedFlag = true; }

    // ---- the ring (imager_ring.cpp)
    int OpenImages(int index);
    bool AddImage(const DBRecord& rec, bool reconcile);
    bool AddImage(PImageRing* ir);
    PImageRing* MatchImage(const DBRecord& rec) const { return ring.Match(rec); }
    void Advance(int n) { ring.Advance(n); }
    void Advance(const PImageRing* ir) { ring.AdvanceTo(ir); }
    void SpinForward() { Spin(true); }
    void SpinBackward() { Spin(false); }
    int ImageIndex(const PImageRing* ir) const { return ring.Index(ir); }
    int ImageCount() const { return ring.Count(); }
    void Reposition(int n);
    bool CloseImage(bool mayRefuse);
    bool CloseImages(bool mayRefuse);
    bool CheckSave();
    bool Reconcile(PImageRing* ir);
    void Reconcile();
    void Reload();
    void ReloadAll();
    int BrowserRecI() const;
    void SelectImage(bool unused);
    // "Set Position...": asks for the new position.
    void AskPosition();

    // ---- title and caption line (imager_title.cpp)
    void UpdateImageButtons();
    void SaveImageButtonsAndUpdateInfo();
    bool TitleMode() const;
    bool CaptionEditable() const { return captionEditable; }

    // Closing as the File item does, then the main frame takes the focus.
    void CloseFromMenu();

    // ---- Save As (imager_saveas.cpp): true when a file was written
    bool SaveImage();
    bool SaveMapOriginal(DBRecord* rec);
    bool SaveCropOrientOriginal(DBRecord* rec);
    bool SaveZoomOriginal(DBRecord* rec);
    bool SaveMapImage(DBRecord* rec);
    bool SaveRenderImage(DBRecord* rec);
    // Registers a written file with the catalog and shows it.
    void UpdateSaved(const DBRecord& saved);

private:
    void CreateMenus();
    void CreateControls();
    wxBoxSizer* CreateLeftColumn();
    wxBoxSizer* CreateRightColumn();
    void BindEvents();
    void SetUp();
    void RedrawOnce();
    void ShowHdrControls(bool on);
    void ShowStatusText();
    void ResyncToImage();
    void SetZoomFromChoice();
    void UpdateWindowTitle();
    void SetApplyItem(int id, int state);
    ApplyFacts CurrentFacts();
    void Spin(bool forward);
    void SetPositionItem();
    void update_title(const DBRecord& rec);
    void update_album(const DBRecord& rec);
    void update_caption(const DBRecord& rec, int index);
    void ShowTitleOrCaption();
    void SwitchLine(bool showTitle);
    void SaveTitle();
    void SaveCaption();

    void OnClose(wxCloseEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnImageSpinUp(wxSpinEvent& event);
    void OnImageSpinDown(wxSpinEvent& event);
    void OnZoomChoice(wxCommandEvent& event);
    void OnTitleToggle(wxCommandEvent& event);
    void OnCapToggle(wxCommandEvent& event);
    void OnExposureBox(wxCommandEvent& event);
    void OnTitleFocusLost(wxFocusEvent& event);
    bool RunCommand(int id);

    wxMenu* editMenu = nullptr;
    wxMenu* applyMenu = nullptr;
    wxMenu* viewMenu = nullptr;
    wxBoxSizer* outerSizer = nullptr;
    wxBoxSizer* barSizer = nullptr;
    wxStaticText* fileName = nullptr;
    wxSpinButton* frameStepper = nullptr;
    wxChoice* zoomChoice = nullptr;
    wxToggleButton* titleToggle = nullptr;
    wxToggleButton* capToggle = nullptr;
    wxTextCtrl* titleText = nullptr;
    wxStaticText* expLabel = nullptr;
    wxSpinButton* expStepper = nullptr;
    wxStaticText* expValue = nullptr;
    wxCheckBox* autoBox = nullptr;
    wxCheckBox* localBox = nullptr;
    wxCheckBox* humanBox = nullptr;
    wxStaticText* statusText = nullptr;
    ImagePanel* imagePanel = nullptr;
    wxWindow* fullPanel = nullptr;
    bool fullScreen = false;
    bool hdr = false;
    wxString title, caption, albumName;
    int captionIndex = -1;
    bool captionEditable = false;
    bool changedFlag = false;
    ViewerRing ring;
    int slidesLeft = 0;
    bool preempted = false;
    _ImgColorSpace displaySpace;
    unsigned char matte[3] = {0, 0, 0};
    bool syncView = false;
    wxTimer slideTimer;
    wxTimer exposureTimer;
    // Redraw's yield: a Redraw or close asked for meanwhile waits for it.
    bool inRedraw = false;
    bool redrawAgain = false;
    bool closeAfterRedraw = false;
};

// The panorama under construction; null while none is.
extern PPanorama* gCurPano;

#endif
