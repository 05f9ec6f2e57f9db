/*
 * Runs the print, preview and page setup commands for the main window and the viewer. Image
 * printing first passes ReadyToPrint, which may set the orientation in the shared print data;
 * PrintWithDialog and OpenPreviewFrame then start from that data. These two take a finished
 * printout, so other kinds of printout can use them as well. Accepted settings are written back
 * for the next command.
 */
#include "printing.h"

#include <wx/printdlg.h>

#include "brevantoria_app.h"
#include "bv_events.h"
#include "bvprintout.h"
#include "dialoghost.h"
#include "pimagering.h"
#include "pmainw.h"
#include "printoptions.h"
#include "psetfield.h"

const char* const kPrintProblemText =
    "There was a problem printing.\nPerhaps your current printer is not set correctly?";
const char* const kPrintCancelledText = "You canceled printing";
const char* const kPreviewProblemText =
    "There was a problem previewing.\nPerhaps your current printer is not set correctly?";

wxWindow* PrintParent(ParentWindow from)
{
    if (!gDialogHost)
        return nullptr;
    return from == PARENT_VIEWER ? gDialogHost->Viewer() : gDialogHost->MainFrame();
}

namespace {

void Tell(ParentWindow from, const char* title, const char* text)
{
    MessageQuestion box;
    box.title = wxGetTranslation(title);
    box.message = wxGetTranslation(text);
    box.icon = BOX_INFORMATION;
    box.over = from == PARENT_VIEWER ? ASK_OVER_VIEWER : ASK_OVER_MAIN_FRAME;
    gConfirmResponse = asker().AskMessage(box);
}

// Steps shared by print and preview: a selection, the options dialog,
// the orientation.
bool ReadyToPrint(ParentWindow from)
{
    // The viewer prints what it shows, so the selection is checked for the main window alone.
    if (from == PARENT_MAIN_FRAME && !goodSelection())
        return false;
    if (!PrintOptionsInForce().Dialog(PrintParent(from)))
        return false;
    // Asked after the dialog, where the user may have changed this option.
    if (PrintOptionsInForce().bestOrientation())
        SetOrientation(from);
    return true;
}

// The fallback is static, so the reference stays valid and settings stored in it last for the run
// when there is no gPrintData.
wxPrintData& PrintDataInForce()
{
    if (gPrintData)
        return *gPrintData;
    static wxPrintData fallback;
    return fallback;
}

wxPageSetupDialogData& PageSetupInForce()
{
    if (gPageSetupData)
        return *gPageSetupData;
    static wxPageSetupDialogData fallback;
    return fallback;
}

} // namespace

// One orientation serves the whole job, so the first record decides: the viewer's current one, or
// the first selected in the main window. Without a record, or when its image is not ready, the
// orientation stays as it was.
void SetOrientation(ParentWindow from)
{
    const DBRecord* first = nullptr;
    if (from == PARENT_VIEWER) {
        PImageRing* ir = LiveImager() ? LiveImager()->GetCurrentIR() : nullptr;
        first = ir ? &ir->GetRec() : nullptr;
    } else if (gMain) {
        int i = 0;
        if (gMain->context()->NextSelected(&i))
            first = &gMain->context()->Display()[i];
    }
    if (!first)
        return;
    PImageRing view(*first, nullptr);
    if (!view.Ready())
        return;
    view.SetZoomRatio(1, 1);
    POrient o;
    view.GetOrient(&o);
    // A square image counts as landscape.
    PrintDataInForce().SetOrientation(o.GetWidth() < o.GetHeight() ? wxPORTRAIT : wxLANDSCAPE);
}

bool printCmd(ParentWindow from)
{
    if (!ReadyToPrint(from))
        return false;
    BvPrintout printout(from, kPrintoutTitle);
    return PrintWithDialog(from, printout);
}

bool printPreviewCmd(ParentWindow from)
{
    if (!ReadyToPrint(from))
        return false;
    return OpenPreviewFrame(from, new BvPrintout(from, kPrintoutTitle),
                            new BvPrintout(from, kPrintoutTitle));
}

bool PrintWithDialog(ParentWindow from, wxPrintout& printout)
{
    wxPrintDialogData data(PrintDataInForce());
    wxPrinter printer(&data);
    if (printer.Print(PrintParent(from), &printout, true)) {
        // Printer settings are kept after a successful print only; a cancelled or failed one
        // leaves the shared data alone.
        PrintDataInForce() = printer.GetPrintDialogData().GetPrintData();
        return true;
    }
    // Print returns false for a cancel as well as for a failure, and the last error tells them
    // apart.
    if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
        Tell(from, "Printing", kPrintProblemText);
    else
        Tell(from, "Printing", kPrintCancelledText);
    return false;
}

// Takes ownership of both printouts: the preview object deletes them, on failure through the
// delete below and otherwise when its frame goes.
bool OpenPreviewFrame(ParentWindow from, wxPrintout* shown, wxPrintout* printed)
{
    wxPrintDialogData data(PrintDataInForce());
    auto* preview = new wxPrintPreview(shown, printed, &data);
    if (!preview->IsOk()) {
        delete preview;
        Tell(from, "Previewing", kPreviewProblemText);
        return false;
    }
    auto* frame = new wxPreviewFrame(preview, PrintParent(from), wxGetTranslation("Print Preview"),
                                     wxPoint(100, 100), wxSize(600, 650),
                                     wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT);
    frame->Centre(wxBOTH);
    // Builds the frame's canvas and control bar, so it has to come before Show.
    frame->Initialize();
    frame->Show();
    return true;
}

bool printSetupCmd(ParentWindow from)
{
    wxPageSetupDialogData& setup = PageSetupInForce();
    // The dialog opens with the printer and orientation now in force.
    setup.SetPrintData(PrintDataInForce());
    wxPageSetupDialog dialog(PrintParent(from), &setup);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK)
        return false;
    // Page setup carries print data of its own, so both shared objects are updated together and
    // later prints agree with it.
    setup = dialog.GetPageSetupDialogData();
    PrintDataInForce() = dialog.GetPageSetupDialogData().GetPrintData();
    return true;
}
