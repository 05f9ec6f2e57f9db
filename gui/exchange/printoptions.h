// The print options of the run (gPrintOptions): placement of the image on
// its page, the tone-mapping word the Print Options dialog edits, the
// caption font and the caption flags (CaptionFlags, captionlayout.h); and
// the caption of a page's record measured and drawn on the printout's
// device context.
#ifndef BV_PRINTOPTIONS_H
#define BV_PRINTOPTIONS_H

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/window.h>

#include "captionlayout.h"

class DBRecord;

// Tone-mapping word bits: 0x4 set turns automatic tone mapping off; 0x1
// and 0x2 together ask for the human visual response.
enum { TM_NO_AUTO = 0x4, TM_HUMAN = 0x3 };

// The tone-mapping word standing for the exposure mode bits pem.
unsigned ToneWordFromExposure(int pem);
// The exposure mode a printed page renders with: automatic unless 0x4 is
// set, human visual response when 0x1 and 0x2 are, local as pem has it.
int ExposureFromToneWord(unsigned word, int pem);

class PrintOptions {
public:
    PrintOptions();
    ~PrintOptions() {}

    void SetDefaults();
    bool bestOrientation() const { return _bestOrientation; }
    bool fitToPage() const { return _fitToPage; }
    bool autoCrop() const { return _autoCrop; }
    unsigned tmFlags() const { return _tmFlags; }
    unsigned captionFlags() const { return _captionFlags; }
    wxFont font() const { return _font; }
    void set_font(const wxFont& font) { _font = font; }
    // 0 until CaptionHeight has measured it.
    int lineHeight() const { return _lineHeight; }

    // x: room below an image as wide as rect; y: room beside an image as
    // high as rect. Measures the line height; run with the device context
    // mapped as for drawing.
    wxSize CaptionHeight(const DBRecord& record, wxDC& dc, const wxRect& rect);
    int ParagraphHeight(wxDC& dc, int indent, int width, const std::string& text);
    // Draws the caption into rect, horizontal below the image or turned
    // beside it; false when the room ran out (what fitted stays drawn).
    bool RenderCaption(const DBRecord& record, wxDC& dc, const wxRect& rect, bool horizontal);

    // The Print Options dialog on parent; true on OK (the options then
    // take its choices), false on Cancel (nothing changes).
    bool Dialog(wxWindow* parent);

    // Written by the dialog.
    bool _bestOrientation = true;
    bool _fitToPage = true;
    bool _autoCrop = false;
    unsigned _tmFlags = 0;
    wxFont _font;
    unsigned _captionFlags = 0;

private:
    int _lineHeight = 0;
};

// The record's caption in the album shown as the caption layout reads it;
// buffer holds it (8192 bytes).
CaptionSource CaptionSourceOf(const DBRecord& record, std::vector<char>* buffer);

#endif
