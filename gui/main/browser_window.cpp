#include "browser_window.h"

#include "pmainw.h"

BrowserWindow::BrowserWindow(wxWindow* parent, wxWindowID id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER | wxFULL_REPAINT_ON_RESIZE)
{
}

void BrowserWindow::Refresh(bool eraseBackground)
{
    wxScrolledWindow::Refresh(eraseBackground);
}

int BrowserWindow::selection_count() const
{
    return gMain ? gMain->context()->TotalSelected() : 0;
}
