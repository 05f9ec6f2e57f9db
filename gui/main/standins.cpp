#include "standins.h"

const char* const kNotAvailableText = "Not available yet";

namespace {

StandInWindows standInWindows;
StandInExchange standInExchange;

void ShowNotAvailable()
{
    if (gMainWindow)
        gMainWindow->ShowMessage(kNotAvailableText, false);
}

} // namespace

int StandInWindows::AskQuestion(wxWindow*, const wxString&, const wxString&, const wxString&,
                                int, int, const wxString[4])
{
    return QB_ANSWER_CANCEL;
}

bool StandInExchange::checkRecords(bool, PContext*)
{
    ShowNotAvailable();
    return false;
}

void InstallStandIns()
{
    if (!gGuiWindows)
        gGuiWindows = &standInWindows;
    if (!gExchange)
        gExchange = &standInExchange;
}
