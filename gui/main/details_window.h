// The report window: a modeless dialog showing a text report (a field's
// values listed by the Find dialog) in a read-only text area that scrolls
// sideways instead of wrapping, with a Close button.
//
// Closing only hides it, so the owner clears, refills and shows the same
// window again. It is destroyed with its parent; then the owner's pointer
// registered with set_ref is set to null, so the owner makes a new one.
#ifndef BV_DETAILS_WINDOW_H
#define BV_DETAILS_WINDOW_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

#include "dialoghost.h"

enum { DETAILS_WINDOW_ID = 16600, DETAILS_TEXT_ID = 16601 };

class Details_Window : public wxDialog, public ReportWindowOps {
public:
    Details_Window(wxWindow* parent, wxWindowID id = DETAILS_WINDOW_ID,
                   const wxString& title = "Details", const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxSize(400, 300),
                   long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~Details_Window() override;

    // Always true.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
    void CreateControls();

    // ---- ReportWindowOps
    wxTopLevelWindow* Window() override { return this; }
    wxTextCtrl* text() override { return textCtrl; }
    void Clear() override;
    void set_ref(ReportWindowOps** ref) override { ownerRef = ref; }

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }

private:
    void Init();
    void OnCloseClick(wxCommandEvent& event);

    wxTextCtrl* textCtrl;
    ReportWindowOps** ownerRef;
};

#endif
