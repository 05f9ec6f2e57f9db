// The program: the toolkit's entry point over the application object.
// The object is made through wxCreateApp, so test programs can make and
// start it in their own way.

#include <wx/app.h>

#include "brevantoria_app.h"
#include "exchangeport.h"
#include "positiondialog.h"
#include "programdialoghost.h"
#include "viewerport.h"

wxIMPLEMENT_APP_NO_MAIN(BrevantoriaApp);

int main(int argc, char** argv)
{
    // The application's start-up puts the stand-ins of standins.h only
    // where no port is set.
    InstallViewer();
    InstallExchange();
    SetPositionDialogMaker(NewPositionDialog);
    const int status = wxEntry(argc, argv);
    RemoveExchange();
    RemoveViewer();
    return status;
}
