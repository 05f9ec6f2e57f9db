/*
 * Connects the caption layout to a wxDC: one class answers the layout's size questions, and
 * PaintCaption draws the finished list. Both derive their fonts from the same base through
 * CaptionFont, so pass the same base and mapping to each, or the drawn text will not match its
 * measured places.
 */
#include "captionpaint.h"

wxFont CaptionFont(const wxFont& base, CaptionStyle style)
{
    wxFont font(base.IsOk() ? base : *wxNORMAL_FONT);
    font.SetStyle(style == CAPTION_NORMAL ? wxFONTSTYLE_NORMAL : wxFONTSTYLE_ITALIC);
    font.SetWeight(style == CAPTION_BOLD_ITALIC ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return font;
}

DCCaptionMeasure::DCCaptionMeasure(wxDC& dc, const wxFont& base) : dc(dc)
{
    // The index is the CaptionStyle value, so the array size and this bound depend on the enum
    // having three styles numbered from 0.
    for (int s = 0; s < 3; ++s)
        fonts[s] = CaptionFont(base, static_cast<CaptionStyle>(s));
}

DCCaptionMeasure::~DCCaptionMeasure()
{
    dc.SetFont(fonts[CAPTION_NORMAL]);
}

wxSize DCCaptionMeasure::Extent(const std::string& text, CaptionStyle style)
{
    wxCoord w = 0, h = 0;
    dc.SetFont(fonts[style]);
    // An empty text still has the font's height.
    dc.GetTextExtent(text.empty() ? wxString(" ") : wxString::FromUTF8(text), &w, &h);
    return wxSize(text.empty() ? 0 : w, h);
}

void PaintCaption(wxDC& dc, const wxFont& base, const std::vector<CaptionText>& texts)
{
    const wxFont fonts[3] = {CaptionFont(base, CAPTION_NORMAL), CaptionFont(base, CAPTION_ITALIC),
                             CaptionFont(base, CAPTION_BOLD_ITALIC)};
    dc.SetTextForeground(*wxBLACK);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    for (const CaptionText& t : texts) {
        dc.SetClippingRegion(t.clip);
        dc.SetFont(fonts[t.style]);
        const wxString text = wxString::FromUTF8(t.text);
        if (t.angle)
            dc.DrawRotatedText(text, t.at, t.angle);
        else
            dc.DrawText(text, t.at);
        // wxDC intersects a new clipping region with the current one, so each must be removed
        // before the next text.
        dc.DestroyClippingRegion();
    }
    dc.SetFont(fonts[CAPTION_NORMAL]);
}
