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

#include <string>

#include <wx/frame.h>
#include <wx/spinbutt.h>
#include <wx/timer.h>

#include <vector>

#include "filestamp.h"
#include "openfailure.h"
#include "pcommands.h"
#include "slideshow.h"
#include "viewergeom.h"
#include "viewerring.h"

class EditTarget;
class ImageFullScrn;
class ImagePanel;
class PPanorama;
class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

// What the user is told at the first edit of an image whose record the
// browser does not show: on the main message line, and in the narrower
// status line of the viewer.
wxString PrivateEditText();
wxString PrivateEditStatus();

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
    // Ends a running show; nothing when none runs.
    void StopShow();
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
    bool SaveByPath(DBRecord* rec, int options, bool qualityKept);
    bool SaveCopy(DBRecord* rec);
    void FinishSave(const std::string& temporary, int options);
    // Bakes a manual multiplier far from 1 into float pixels.
    void ApplyExposureRule(DBRecord* rec, _ImgStruct* img);
    // Writes img described by rec, then UpdateSaved.
    bool WriteSaved(DBRecord* rec, const _ImgStruct* img);

    // ---- slide show and full screen (slideshow.cpp, imager_fullscreen.cpp)
    // Asks the options and starts a show, or stops the running one.
    void SlideShow();
    // Starts a show with these options, as the options dialog's OK does;
    // false when none can start (fewer than 2 images, a show running) or
    // its first slide cannot be rendered.
    bool StartShow(int bits, int seconds);
    // Holds the show for the coming tick; false when no show runs.
    bool PreemptSlide();
    // Renders the next slide ahead; false (and the show ended) when it
    // cannot be rendered.
    bool NextSlide();
    // The prepared slide becomes current and is drawn as it was rendered;
    // false when none is ready.
    bool ShowPreparedSlide();
    void DoneShow();
    // After a manual exposure change in a show: the next slide comes
    // 350 ms later, then the interval applies again.
    void DelayNextSlide();
    // A continuous show runs without counting: is_show_going() is false.
    bool is_show_running() const { return slidesLeft != 0; }
    int slide_bits() const { return slideBits; }
    int slide_interval() const { return slideInterval; }
    const SlideTimer& slide_timer() const { return *slideTimer; }
    // Replaces the timer that brings the slides; before a show starts.
    void set_slide_timer(std::unique_ptr<SlideTimer> timer);
    // The slide rendered ahead; empty while none is ready.
    const _ImgStruct& prepared_slide() const { return slideBuffer.img; }
    void ToggleFullScrn();
    void set_fullscrn(bool on);
    ImageFullScrn* full_panel() const { return fullPanel; }

    // ---- edits of the current record (viewer_edits.cpp,
    // viewer_calibrate.cpp): each true when something changed
    bool Crop();
    bool RedEye();
    bool SpotMeter();
    bool Calibrate();
    // origin: the Pano Orig anchor, else Pano Dest.
    bool LinkPano(bool origin);
    bool Reorient(PCommand command);
    // Completes the edit of ir's record (EditTarget::Complete's answer);
    // an edit of a private copy is told to the user once per image.
    bool CompleteEdit(EditTarget& target, const PImageRing* ir);
    // ---- zoom, exposure, false colour (imager_display.cpp)
    // The zoom level nearest zoom (viewerzoom.h); never Fit.
    static int ClosestZoomIndex(double zoom, int dir);
    // Applies the zoom choice to the current image.
    void SetZoom();
    // m at most 1e-7 takes the multiplier from the controls. False when
    // not ready.
    bool ManualExposure(double m);
    // False when not ready.
    bool FalseColor(bool on);
    // One zoom level up (dir 1) or down (-1) from the current image's.
    void StepZoom(int dir);
    // False colour as its View item says, with its legend.
    void ToggleFalseColor();
    void ToggleHistogram();
    // Shows the zoom level at index of the zoom choice.
    void ZoomToLevel(int index);
    // ---- the menu commands (viewercommands.cpp)
    // Next or Previous Image; in the title field the caret moves instead.
    void StepImage(bool forward);
    // Sync View as its View item says.
    void SyncViewFromMenu();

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
    // The controls of an empty ring: the name of the file that failed to
    // open and why, nothing of the pictures shown before.
    void ShowNoPicture();
    // Adds rec's picture to the ring, or notes why it cannot be shown.
    bool AddRecord(const DBRecord& rec);
    // Reads ir's picture again when its file was deleted or replaced since
    // it was read.
    void FollowFile(PImageRing* ir);
    // Loads the picture to show (after FollowFile); false, with the reason
    // noted over it as for a failed open, when it cannot be loaded.
    bool LoadShown(PImageRing* ir);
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
    bool RunMenuKey(const wxKeyEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnImageSpinUp(wxSpinEvent& event);
    void OnImageSpinDown(wxSpinEvent& event);
    void OnZoomChoice(wxCommandEvent& event);
    void OnTitleToggle(wxCommandEvent& event);
    void OnCapToggle(wxCommandEvent& event);
    void OnExposureBox(wxCommandEvent& event);
    void OnTitleFocusLost(wxFocusEvent& event);
    // Runs the command of the menu or key id; false when it has none or
    // the command could not run.
    bool RunCommand(int id);

    void CloseDisplayWindows();
    void BindDisplayEvents();
    void OnExposureSpin(wxSpinEvent& event);
    void OnExposureWheel(wxMouseEvent& event);
    void OnExposureTimer(wxTimerEvent& event);
    void OnExposureEnter(wxMouseEvent& event);
    void OnExposureLeave(wxMouseEvent& event);
    void fitStatus();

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
    wxString statusWhole; // the status line's text, before it is broken
    ImagePanel* imagePanel = nullptr;
    ImageFullScrn* fullPanel = nullptr;
    bool fullScreen = false;
    bool hdr = false;
    wxString title, caption, albumName;
    int captionIndex = -1;
    bool captionEditable = false;
    bool changedFlag = false;
    // Images whose private edits were told, and the one whose status line
    // still tells it.
    std::vector<const PImageRing*> toldPrivate;
    const PImageRing* privateNoticeFor = nullptr;
    // The files the last open failed on and why, told until a picture shows,
    // and the picture they are told over (the one the open left shown).
    OpenFailures openFailures;
    const PImageRing* failuresOver = nullptr;
    // The files of the ring's pictures as they were read.
    ReadFiles readFiles;
    bool picturesShown = false;
    ViewerRing ring;
    int slidesLeft = 0;
    bool preempted = false;
    _ImgColorSpace displaySpace;
    unsigned char matte[3] = {0, 0, 0};
    bool syncView = false;
    std::unique_ptr<SlideTimer> slideTimer;
    wxTimer exposureTimer;
    // Redraw's yield: a Redraw or close asked for meanwhile waits for it.
    bool inRedraw = false;
    bool redrawAgain = false;
    bool closeAfterRedraw = false;

    PImageRing* ImageAt(int position) const;
    bool AskSlideOptions();
    void StartSlideTimer(int millis);
    void ShowNextSlide();
    void SetMatte(const wxColour& colour);
    void ShowControlBar(bool on);
    void EnterShowFullScreen();
    void LeaveShowFullScreen();
    int slideBits = 0;
    int slideInterval = 2;
    std::vector<int> slideOrder;
    bool slideReady = false;
    PImageRing* slideImage = nullptr;
    SlideBuffer slideBuffer;
};

// The panorama under construction; null while none is.
extern PPanorama* gCurPano;

// gCurPano, made on first use when nothing made it before.
PPanorama* CurrentPanorama();

#endif
