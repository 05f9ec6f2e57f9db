/*
 * Holds the defaults of the print options, converts between exposure mode bits and the
 * tone-mapping word, and measures and draws a record's caption. The caption methods wrap the
 * device context and _font in a DCCaptionMeasure and leave the layout to the free functions of the
 * same names. CaptionHeight stores the line height it measures in _lineHeight, and RenderCaption
 * steps its lines by that value.
 */
#include "printoptions.h"

#include "captionpaint.h"
#include "pdispimg.h"
#include "pmainw.h"

namespace {
enum { ALBUM_CAPTION_ROOM = 8192 };
}

// The automatic bit is inverted on the way: PEMauto alone gives 0, while PEMhuman alone gives 0x4
// | 0x3 = 0x7.
unsigned ToneWordFromExposure(int pem)
{
    unsigned word = 0;
    if (!(pem & PEMauto))
        word |= TM_NO_AUTO;
    if (pem & PEMhuman)
        word |= TM_HUMAN;
    return word;
}

int ExposureFromToneWord(unsigned word, int pem)
{
    int mode = pem & PEMlocal;
    if (!(word & TM_NO_AUTO))
        mode |= PEMauto;
    // Both bits must be set: a word of 0x1 adds PEMauto, since 0x4 is clear, but not PEMhuman.
    if ((word & TM_HUMAN) == TM_HUMAN)
        mode |= PEMhuman;
    return mode;
}

PrintOptions::PrintOptions()
{
    SetDefaults();
}

void PrintOptions::SetDefaults()
{
    _font = *wxNORMAL_FONT;
    _bestOrientation = true;
    _fitToPage = true;
    _autoCrop = false;
    _tmFlags = ToneWordFromExposure(PEMDefault);
    _captionFlags = 0;
}

CaptionSource CaptionSourceOf(const DBRecord& record, std::vector<char>* buffer)
{
    CaptionSource source;
    source.record = &record;
    if (gMain && gMain->album()[0]) {
        buffer->assign(ALBUM_CAPTION_ROOM, '\0');
        source.albumCaption = gMain->GetCaption(buffer->data(), ALBUM_CAPTION_ROOM, &record);
    }
    return source;
}

wxSize PrintOptions::CaptionHeight(const DBRecord& record, wxDC& dc, const wxRect& rect)
{
    std::vector<char> buffer;
    DCCaptionMeasure measure(dc, _font);
    return ::CaptionHeight(_captionFlags, CaptionSourceOf(record, &buffer), measure, rect,
                           &_lineHeight);
}

int PrintOptions::ParagraphHeight(wxDC& dc, int indent, int width, const std::string& text)
{
    DCCaptionMeasure measure(dc, _font);
    return ::ParagraphHeight(measure, indent, width, text);
}

bool PrintOptions::RenderCaption(const DBRecord& record, wxDC& dc, const wxRect& rect,
                                 bool horizontal)
{
    // Holds the album caption's text, so it must outlive the layout call that reads it.
    std::vector<char> buffer;
    std::vector<CaptionText> texts;
    bool complete;
    {
        DCCaptionMeasure measure(dc, _font);
        // Drawing before any measuring would step lines by nothing.
        if (_lineHeight <= 0)
            _lineHeight = CaptionLineHeight(measure);
        complete = ::RenderCaption(_captionFlags, CaptionSourceOf(record, &buffer), measure,
                                   rect, horizontal, _lineHeight, &texts);
    }
    PaintCaption(dc, _font, texts);
    return complete;
}
