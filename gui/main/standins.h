// Stand-ins for the ports whose windows are not built yet: the viewer,
// the exchange and printing layer, and the windows the core's dialogs take
// from the window layer. A command shows "Not available yet", changes
// nothing and answers false; the position dialog's maker gives null until
// the program sets one;
// checkGlobalPositions answers false without a message. The program
// installs one for each port that nothing else has set.
#ifndef BV_STANDINS_H
#define BV_STANDINS_H

#include "dialoghost.h"
#include "guiops.h"

#include <wx/weakref.h>

// The text a command without its window layer shows.
extern const char* const kNotAvailableText;

// The viewer before its frame can exist: Exists() is false for good.
class StandInImager : public ImagerOps {
public:
    bool Exists() const override { return false; }
    void OpenImager(int) override;
    bool AddImage(const DBRecord&) override;
    PImageRing* GetCurrentIR() override { return nullptr; }
    PImageRing* MatchImage(const DBRecord&) override { return nullptr; }
    void Advance(int) override {}
    void Advance(const PImageRing*) override {}
    bool CloseImage(bool) override { return false; }
    bool AddImage(const DBRecord&, bool) override { return false; }
    void Redraw() override {}
    void ReloadAll() override {}
    void Reconcile() override {}
    void SlideShow() override;
    bool makeHDR() override;
    bool makePano(ParentWindow) override;
    void SetMenuItem(int, const wxString&, bool) override {}

    bool CloseImages(bool) override { return true; }
    bool Ready() override { return false; }
    void HideViewer() override {}
};

class StandInExchange : public ExchangeOps {
public:
    // Null: there are no print options without the printing layer.
    PrintOptions* NewPrintOptions() override { return nullptr; }
    void DeletePrintOptions(PrintOptions*) override {}
    bool checkRecords(bool, PContext*) override;
    bool exportImages() override;
    bool exportWebPage() override;
    bool exportRecords() override;
    bool exportCatalog() override;
    bool importRecords(const char*) override;
    bool clipRecords(int) override;
    bool pasteRecords() override;
    bool copyFilenames() override;
    bool copyGlobalPositions() override;
    bool checkGlobalPositions() override { return false; }
    bool printCmd(ParentWindow) override;
    bool printPreviewCmd(ParentWindow) override;
    bool printSetupCmd(ParentWindow) override;
    bool printIndexCmd() override;
    bool printIndexPreviewCmd() override;

    bool saveImage(DBRecord*, const _ImgStruct*, const char*) override;
    bool chooseImage(char*, int, const DBRecord*) override;
};

// What the core's dialogs take from the window layer: the main frame as
// their parent, the question box, the report window and the viewer once
// it is set; the position dialog once a maker is set.
class StandInDialogHost : public DialogHost {
public:
    void SetMainFrame(wxFrame* frame) { mainFrame = frame; }
    void SetViewer(wxFrame* frame) { viewer = frame; }
    wxFrame* MainFrame() override { return mainFrame.get(); }
    wxFrame* Viewer() override { return viewer.get(); }
    // The real report window.
    ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size,
                                     long style) override;
    // The QuestionDialog's answer.
    int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxString& iconName, int shownButtons, int customButtons,
                    const wxString labels[4]) override;
    // The set maker's dialog; null without one.
    PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& pos, const wxSize& size,
                                         long style) override;

private:
    wxWeakRef<wxFrame> mainFrame;
    wxWeakRef<wxFrame> viewer;
};

// Sets gImager and gExchange to the stand-ins where they are null, and
// installs the core's dialogs on the stand-in host with frame as the main
// frame.
void InstallStandIns(wxFrame* frame);
// The viewer frame the stand-in host gives the core's dialogs; null when
// there is none.
void SetViewerFrame(wxFrame* frame);
// Takes down what InstallStandIns set.
void RemoveStandIns();

// What makes the position dialog; the viewer library has it, so the
// program hands it over. Null: none.
typedef PositionDialogOps* (*PositionDialogMaker)(wxWindow* parent, wxWindowID id,
                                                  const wxString& title, const wxPoint& pos,
                                                  const wxSize& size, long style);
void SetPositionDialogMaker(PositionDialogMaker maker);

#endif
