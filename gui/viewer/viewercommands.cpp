// The viewer's menu commands as one table: each menu or key id with the
// command it runs. Items of later work have their ids, labels and states
// and no row: they do nothing yet.
#include <algorithm>

#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "guiops.h"
#include "imager.h"
#include "logmessage.h"
#include "pmainw.h"
#include "viewerids.h"
#include "viewerzoom.h"

namespace {

// A command that runs a member of the viewer and is done.
template <typename Result, Result (Imager::*member)()>
bool Run(Imager& viewer, int)
{
    (viewer.*member)();
    return true;
}

// Crop, Red Eye, Spot-meter and the pano anchors show their outcome in the
// controls whether or not anything changed.
template <bool (Imager::*edit)()>
bool Apply(Imager& viewer, int)
{
    (viewer.*edit)();
    viewer.update_gui();
    return true;
}

bool LinkPano(Imager& viewer, int id)
{
    viewer.LinkPano(id == VID_PANO_ORIG);
    viewer.update_gui();
    return true;
}

bool StepImage(Imager& viewer, int id)
{
    viewer.StepImage(id == VID_NEXT_IMAGE);
    return true;
}

bool MakePanorama(Imager&, int)
{
    if (gImager)
        gImager->makePano(PARENT_VIEWER);
    return true;
}

bool Print(Imager&, int) { return gExchange && gExchange->printCmd(PARENT_VIEWER); }
bool PrintPreview(Imager&, int) { return gExchange && gExchange->printPreviewCmd(PARENT_VIEWER); }
bool PrintSetup(Imager&, int) { return gExchange && gExchange->printSetupCmd(PARENT_VIEWER); }
bool Undo(Imager&, int) { return gMain && gMain->Undo(); }
bool Redo(Imager&, int) { return gMain && gMain->Redo(); }

bool Log(Imager&, int)
{
    if (gMessager && gMessager->log_window())
        gMessager->log_window()->Show(true);
    return true;
}

// The submenu's ids follow the order of the reorient codes.
bool Reorient(Imager& viewer, int id)
{
    viewer.Reorient(static_cast<PCommand>(PC_ROTATE_RIGHT + id - ID_ROTATE_RIGHT));
    return true;
}

bool ZoomTo(Imager& viewer, int id)
{
    viewer.ZoomToLevel(id == ID_ZOOM_100 ? ZOOM_100_INDEX : ZOOM_FIT_INDEX);
    return true;
}

bool StepZoom(Imager& viewer, int id)
{
    viewer.StepZoom(id == ID_ZOOM_IN ? 1 : -1);
    return true;
}

struct ViewerCommand {
    int id;
    bool (*run)(Imager& viewer, int id);
};

const ViewerCommand kViewerCommands[] = {
    {VID_NEXT_IMAGE, StepImage},
    {VID_PREVIOUS_IMAGE, StepImage},
    {ID_CLOSE_IMAGE, Run<void, &Imager::CloseFromMenu>},
    {ID_MAKE_PANORAMA, MakePanorama},
    {VID_SAVE_AS, Run<bool, &Imager::SaveImage>},
    {ID_PRINT, Print},
    {ID_PRINT_PREVIEW, PrintPreview},
    {ID_PRINT_SETUP, PrintSetup},

    {ID_UNDO, Undo},
    {ID_REDO, Redo},

    {VID_CROP, Apply<&Imager::Crop>},
    {VID_RED_EYE, Apply<&Imager::RedEye>},
    {VID_SPOT_METER, Apply<&Imager::SpotMeter>},
    {VID_PANO_ORIG, LinkPano},
    {VID_PANO_DEST, LinkPano},
    {VID_CALIBRATION, Run<bool, &Imager::Calibrate>},
    {VID_SET_POSITION, Run<void, &Imager::AskPosition>},

    {ID_SLIDE_SHOW, Run<void, &Imager::SlideShow>},
    {VID_SYNC_VIEW, Run<void, &Imager::SyncViewFromMenu>},
    {VID_HISTOGRAM, Run<void, &Imager::ToggleHistogram>},
    {VID_FALSE_COLOR, Run<void, &Imager::ToggleFalseColor>},
    {ID_ROTATE_RIGHT, Reorient},
    {ID_ROTATE_LEFT, Reorient},
    {ID_ROTATE_180, Reorient},
    {ID_FLIP_HORIZ, Reorient},
    {ID_FLIP_VERT, Reorient},
    {ID_ZOOM_100, ZoomTo},
    {ID_ZOOM_IN, StepZoom},
    {ID_ZOOM_OUT, StepZoom},
    {ID_ZOOM_FIT, ZoomTo},
    {VID_FULL_SCREEN, Run<void, &Imager::ToggleFullScrn>},

    {ID_LOG, Log},
};

} // namespace

bool Imager::RunCommand(int id)
{
    for (const ViewerCommand& command : kViewerCommands)
        if (command.id == id)
            return command.run(*this, id);
    return false;
}

// In the title field the arrow keys move the caret, not the image.
void Imager::StepImage(bool forward)
{
    if (FindFocus() != titleText) {
        Spin(forward);
        return;
    }
    const long at = titleText->GetInsertionPoint() + (forward ? 1 : -1);
    titleText->SetInsertionPoint(std::max(0L, std::min(at, titleText->GetLastPosition())));
}

void Imager::SyncViewFromMenu()
{
    syncView = viewMenu->IsChecked(VID_SYNC_VIEW);
}

void Imager::ZoomToLevel(int index)
{
    zoomChoice->SetSelection(index);
    SetZoomFromChoice();
}
