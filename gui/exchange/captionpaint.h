// The caption layout on a device context: measuring in the caption font
// at each style, and drawing a laid-out caption, each text clipped.
#ifndef BV_CAPTIONPAINT_H
#define BV_CAPTIONPAINT_H

#include <vector>

#include <wx/dc.h>
#include <wx/font.h>

#include "captionlayout.h"

// The caption font at a style: normal weight and style, italic, or bold
// italic.
wxFont CaptionFont(const wxFont& base, CaptionStyle style);

// Measures in the device context's current mapping; leaves the font at
// normal style selected.
class DCCaptionMeasure : public CaptionMeasure {
public:
    DCCaptionMeasure(wxDC& dc, const wxFont& base);
    ~DCCaptionMeasure() override;
    wxSize Extent(const std::string& text, CaptionStyle style) override;

private:
    wxDC& dc;
    wxFont fonts[3];
};

// Draws the texts in black on a transparent background; no clip is left
// set.
void PaintCaption(wxDC& dc, const wxFont& base, const std::vector<CaptionText>& texts);

#endif
