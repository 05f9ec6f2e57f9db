#include "standins.h"

#include "details_window.h"
#include "questiondialog.h"

const char* const kNotAvailableText = "Not available yet";

namespace {

StandInImager standInImager;
StandInExchange standInExchange;
StandInDialogHost standInHost;
PositionDialogMaker positionDialogMaker = nullptr;

bool NotAvailable()
{
    if (gMainWindow)
        gMainWindow->ShowMessage(kNotAvailableText, false);
    return false;
}

} // namespace

void StandInImager::OpenImager(int) { NotAvailable(); }
bool StandInImager::AddImage(const DBRecord&) { return NotAvailable(); }
void StandInImager::SlideShow() { NotAvailable(); }
bool StandInImager::makeHDR() { return NotAvailable(); }
bool StandInImager::makePano(ParentWindow) { return NotAvailable(); }

bool StandInExchange::checkRecords(bool, PContext*) { return NotAvailable(); }
bool StandInExchange::exportImages() { return NotAvailable(); }
bool StandInExchange::exportWebPage() { return NotAvailable(); }
bool StandInExchange::exportRecords() { return NotAvailable(); }
bool StandInExchange::exportCatalog() { return NotAvailable(); }
bool StandInExchange::importRecords(const char*) { return NotAvailable(); }
bool StandInExchange::clipRecords(int) { return NotAvailable(); }
bool StandInExchange::pasteRecords() { return NotAvailable(); }
bool StandInExchange::copyFilenames() { return NotAvailable(); }
bool StandInExchange::copyGlobalPositions() { return NotAvailable(); }
bool StandInExchange::printCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printPreviewCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printSetupCmd(ParentWindow) { return NotAvailable(); }
bool StandInExchange::printIndexCmd() { return NotAvailable(); }
bool StandInExchange::printIndexPreviewCmd() { return NotAvailable(); }

bool StandInExchange::saveImage(DBRecord*, const _ImgStruct*, const char*)
{
    return NotAvailable();
}
bool StandInExchange::chooseImage(char*, int, const DBRecord*) { return NotAvailable(); }

ReportWindowOps* StandInDialogHost::NewReportWindow(wxWindow* parent, wxWindowID id,
                                                    const wxString& title, const wxPoint& pos,
                                                    const wxSize& size, long style)
{
    return new Details_Window(parent, id, title, pos, size, style);
}

void InstallStandIns(wxFrame* frame)
{
    if (!gImager)
        gImager = &standInImager;
    if (!gExchange)
        gExchange = &standInExchange;
    if (!gDialogHost) {
        standInHost.SetMainFrame(frame);
        installDialogs(&standInHost);
    }
}

void SetViewerFrame(wxFrame* frame)
{
    standInHost.SetViewer(frame);
}

void RemoveStandIns()
{
    if (gDialogHost == &standInHost)
        installDialogs(nullptr);
    if (gExchange == &standInExchange)
        gExchange = nullptr;
    if (gImager == &standInImager)
        gImager = nullptr;
}

int StandInDialogHost::AskQuestion(wxWindow* parent, const wxString& title,
                                   const wxString& message, const wxString& iconName,
                                   int shownButtons, int customButtons, const wxString labels[4])
{
    return ShowQuestion(parent, title, message, iconName, shownButtons, customButtons, labels);
}

void SetPositionDialogMaker(PositionDialogMaker maker)
{
    positionDialogMaker = maker;
}

PositionDialogOps* StandInDialogHost::NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                        const wxString& title, const wxPoint& pos,
                                                        const wxSize& size, long style)
{
    return positionDialogMaker ? positionDialogMaker(parent, id, title, pos, size, style)
                               : nullptr;
}
