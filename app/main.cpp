// Process-wide objects of the application core and the message call-out.

#include "dbase.h"
#include "guiops.h"
#include "main.h"

MainFrameOps* gMainWindow = nullptr;
ImagerOps* gImager = nullptr;
InfoOps* gInfo = nullptr;
GuiWindows* gGuiWindows = nullptr;

DBRecordList gCamResponse;
char gName[16] = "Brevantoria";

wxFrame* MainFrameWindow()
{
    return gMainWindow ? gMainWindow->Window() : nullptr;
}

wxWindow* ActiveParentWindow()
{
    if (gImager && gImager->Window() && gImager->Window()->IsActive())
        return gImager->Window();
    return MainFrameWindow();
}
