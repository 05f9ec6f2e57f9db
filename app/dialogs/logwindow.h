// The message router's log window on the toolkit's log window, built
// hidden; closing its frame only hides it. While hidden its frame is
// frozen: the text control then takes each line into its buffer without
// laying it out, and showing the frame lays out the whole text once,
// scrolled to the end as it would have been.
#ifndef BV_LOGWINDOW_H
#define BV_LOGWINDOW_H

#include <wx/frame.h>
#include <wx/log.h>

#include "guiops.h"

class BvLogWindow : public wxLogWindow, public LogWindowOps {
public:
    BvLogWindow(wxFrame* frame, const wchar_t* title);
    bool OnFrameClose(wxFrame* frame) override;

    wxLogChain* Target() override { return this; }
    bool IsShown() const override;
    void Show(bool show = true) override { wxLogWindow::Show(show); }

private:
    void FollowShown(bool shown);
    bool _frozen = false;
    bool _at_end = true; // the text was scrolled to its end when hidden
};

#endif
