// The info card drawn over the grid while the right button is held on a
// cell: the record's full-size thumbnail and a few lines of its data.

#include "infocard.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include "browser_window.h"
#include "displaybitmap.h"
#include "gridtext.h"
#include "picache.h"
#include "pcontextstate.h"
#include "pmainw.h"

wxRect InfoCardRect(const wxPoint& press, const wxRect& view, int pictureHeight, int textHeight)
{
    const int side = PBigThumbWidth;
    wxRect r;
    r.x = press.x - side / 2 - 8;
    if (r.x < view.x)
        r.x = view.x;
    // The picture's side plus 8 pixels of padding left and right.
    r.width = side + 16;
    // GetRight is the last column inside the view, so adding 1 gives the edge just past it,
    // comparable with r.x + r.width.
    if (r.x + r.width > view.GetRight() + 1) {
        r.x = view.x + view.width - r.width;
        if (r.x < view.x)
            r.x = view.x;
        r.width = view.x + view.width - r.x;
    }
    r.y = press.y - (pictureHeight + textHeight) / 2 - 8;
    if (r.y < view.y)
        r.y = view.y;
    // The 24 are three gaps of 8: above the picture, between picture and text, and below the text.
    // With a picture of 200, text of 50 and a press at y 550 in a view from 0 to 600, r.y starts
    // at 417 and the height is 274; 691 passes 600, so r.y becomes 326.
    r.height = pictureHeight + textHeight + 24;
    if (r.y + r.height > view.GetBottom() + 1) {
        r.y = view.y + view.height - r.height;
        if (r.y < view.y)
            r.y = view.y;
        r.height = view.y + view.height - r.y;
    }
    return r;
}

namespace {

// The record's thumbnail at full size, the final one else the quick one;
// its height after the record's orientation goes to height.
_ImgStruct CardThumbnail(const DBRecord& record, int* height)
{
    _ImgStruct im = {};
    im.xres = im.yres = PBigThumbWidth;
    im.csp = &ICS_sRGB;
    gMain->thumbnailer()->GetThumbnail(&im, record);
    if (!im.img) {
        // The request is set again because GetThumbnail works on the same struct and may have
        // changed it.
        im.xres = im.yres = PBigThumbWidth;
        im.csp = &ICS_sRGB;
        gMain->thumbnailer()->QuickThumb(&im, record);
    }
    POrient orient(&record);
    if (im.img)
        orient.SetOrigSize(im.xres, im.yres);
    else
        orient.SetOrigSize(1, 1);
    *height = orient.GetHeight();
    return im;
}

} // namespace

void BrowserWindow::FocusThumb(wxDC& dc)
{
    if (infoCell < 0 || infoCell >= th_num() || !gMain || !Record(infoCell))
        return;
    const DBRecord& record = *Record(infoCell);
    const wxString text = InfoCardText(record);
    int h = 0;
    _ImgStruct im = CardThumbnail(record, &h);
    // The font must be set before measuring, since the extent below decides the card's height.
    dc.SetFont(wxFont(7, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    wxCoord tw = 0, th = 0;
    dc.GetMultiLineTextExtent(text, &tw, &th);
    const wxRect view(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    const wxRect r = InfoCardRect(infoPoint, view, h, th);

    wxColour back = GetBackgroundColour();
    if (!back.IsOk())
        back = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRoundedRectangle(r, 3);
    wxBitmap* bitmap = im.img ? ImageForDisplay(im) : nullptr;
    if (bitmap)
        dc.DrawBitmap(*bitmap, r.x + 8, r.y + 8, false);
    else
        dc.DrawRectangle(r.x + 8, r.y + 8, PBigThumbWidth, h);
    delete bitmap;
    PfreeImage(&im);
    // Mirrors the gaps of InfoCardRect. In a view smaller than the card the box can shrink to
    // nothing, hence the test below, and the clipper keeps longer text inside it.
    const wxRect box(r.x + 8, r.y + h + 16, r.width - 16, r.height - h - 24);
    if (box.width > 0 && box.height > 0) {
        wxDCClipper clip(dc, box);
        dc.SetTextForeground(*wxBLACK);
        dc.DrawLabel(text, box, wxALIGN_LEFT | wxALIGN_TOP);
    }
}
