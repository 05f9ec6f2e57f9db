// Stand-ins for the ports whose windows are not built yet: the viewer,
// the exchange and printing layer and the windows the core asks for. A
// command shows "Not available yet", changes nothing and answers false; a
// question answers Cancel; a window maker gives null. The program installs
// one for each port that nothing else has set.
#ifndef BV_STANDINS_H
#define BV_STANDINS_H

#include "guiops.h"

// The text a command without its window layer shows.
extern const char* const kNotAvailableText;

class StandInWindows : public GuiWindows {
public:
    ReportWindowOps* NewReportWindow(wxWindow*, wxWindowID, const wxString&, const wxPoint&,
                                     const wxSize&, long) override
    {
        return nullptr;
    }
    // QB_ANSWER_CANCEL.
    int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxString& iconName, int shownButtons, int customButtons,
                    const wxString labels[4]) override;
    PositionDialogOps* NewPositionDialog(wxWindow*, wxWindowID, const wxString&, const wxPoint&,
                                         const wxSize&, long) override
    {
        return nullptr;
    }
};

class StandInExchange : public ExchangeOps {
public:
    // Null: there are no print options without the printing layer.
    PrintOptions* NewPrintOptions() override { return nullptr; }
    void DeletePrintOptions(PrintOptions*) override {}
    // Shows kNotAvailableText; false (nothing changed).
    bool checkRecords(bool update, PContext* ctx) override;
};

// Sets gGuiWindows and gExchange to the stand-ins where they are null.
// The viewer's port stays null: the core reads a null gImager as "no
// viewer".
void InstallStandIns();

#endif
