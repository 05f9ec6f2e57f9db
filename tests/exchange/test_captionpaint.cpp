// A full caption drawn on a bitmap in both layouts through the print
// options, as a page draws it: every item present, wrapped comments and
// album caption, long labelled lines cut at the edge, nothing drawn
// outside the caption rectangle. The two pictures are kept to look at.

#include <cstring>

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include "print_fixture.h"

namespace {

// Draws the caption of one well-filled photo record on an off-screen bitmap and judges the result
// by its pixels. FullRecord supplies the record; Draw measures, renders, frames and saves the
// picture, then returns it as an image. The tests set the caption flags before calling Draw, which
// takes the options as they stand. A roomy rectangle must hold the whole caption in both layouts,
// while a small one must be reported as incomplete without ink spilling past its edge.
class CaptionPaintTest : public bvtest::PrintFixture {
protected:
    DBRecord FullRecord()
    {
        DBRecord r(&PDBFInfo);
        r.SetField(PDBFfile, "IMG_0042.jpg");
        r.SetField(PDBFtitle, "Harbour at dusk");
        r.SetField(PDBFcapdate, "2026:06:21 21:14:05");
        r.SetField(PDBFsubject, "Harbour");
        r.SetField(PDBFowner, "A. Photographer");
        const char* keywords[] = {"boats", "evening", "harbour", "lights", "reflections",
                                  "water", "long exposure", "blue hour"};
        r.SetField(PDBFkeyword, keywords, 8);
        // Adjacent literals join, so these three lines make two comments, matching the count of 2
        // passed below.
        const char* comments[] = {"Taken from the north pier while the last ferry came in; "
                                  "the lights of the town doubled in the still water.",
                                  "Tripod, two seconds."};
        r.SetField(PDBFcomment, comments, 2);
        r.SetField(PDBFxsize, 6000);
        r.SetField(PDBFysize, 4000);
        r.SetField(PDBFformat, "JPEG");
        r.SetField(PDBFnbytes, 8123456);
        r.SetField(PDBFmake, "Maker");
        r.SetField(PDBFmodel, "Model 7");
        r.SetField(PDBFexptime, 2.0f);
        r.SetField(PDBFaperture, 8.0f);
        r.SetField(PDBFgmtdate, "2026:06:21 19:14:05");
        r.SetField(PDBFlatitude, 60.15f);
        r.SetField(PDBFlongitude, -1.15f);
        r.SetField(PDBFbearing, 270.0f);
        return r;
    }

    // Draws the caption into rect on a white 600 x 400 bitmap.
    wxImage Draw(const DBRecord& r, const wxRect& rect, bool horizontal, const std::string& shot,
                 bool* complete)
    {
        wxBitmap bitmap(600, 400, 24);
        {
            // The inner block ends the DC's life, which releases the bitmap before it is saved and
            // converted.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            // The returned height is dropped; measuring comes first, with the same record, DC and
            // rectangle that the rendering gets.
            options().CaptionHeight(r, dc, rect);
            *complete = options().RenderCaption(r, dc, rect, horizontal);
            dc.SetPen(*wxLIGHT_GREY_PEN);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            // Inflate works on a copy, so rect keeps its size and the frame lies one pixel outside
            // it.
            dc.DrawRectangle(wxRect(rect).Inflate(1));
        }
        EXPECT_FALSE(bvtest::SavePagePng(bitmap, shot).empty());
        return bitmap.ConvertToImage();
    }
};

TEST_F(CaptionPaintTest, BothLayoutsStayInsideTheirRectangle)
{
    const DBRecord r = FullRecord();
    options()._captionFlags = CF_ALL;
    const wxRect rect(40, 30, 520, 340);
    const struct {
        bool horizontal;
        const char* shot;
    } layouts[] = {{true, "caption_below"}, {false, "caption_beside"}};
    for (const auto& l : layouts) {
        bool complete = false;
        const wxImage img = Draw(r, rect, l.horizontal, l.shot, &complete);
        EXPECT_TRUE(complete) << l.shot;
        EXPECT_GT(bvtest::DarkPixels(img, rect), 500) << l.shot;
        // Outside: only the grey frame drawn around the rectangle.
        const wxRect outer = wxRect(rect).Inflate(1);
        // The rectangle covers x 40 to 559 and y 30 to 369, so outer covers 39 to 560 and 29 to
        // 370. A pixel beyond that counts as ink when its red value is below 100.
        int outside = 0;
        for (int y = 0; y < img.GetHeight(); ++y)
            for (int x = 0; x < img.GetWidth(); ++x)
                if (!outer.Contains(x, y) && img.GetRed(x, y) < 100)
                    ++outside;
        EXPECT_EQ(0, outside) << l.shot;
    }
    EXPECT_GT(options().lineHeight(), 5);
}

TEST_F(CaptionPaintTest, ATooSmallRectangleStopsEarlyAndStaysInside)
{
    const DBRecord r = FullRecord();
    options()._captionFlags = CF_ALL;
    const wxRect rect(100, 100, 200, 60);
    // Starts as true so that the false expected below must come from RenderCaption.
    bool complete = true;
    const wxImage img = Draw(r, rect, true, "caption_cut", &complete);
    EXPECT_FALSE(complete);
    EXPECT_GT(bvtest::DarkPixels(img, rect), 50);
    // The rectangle fills rows 100 to 159 and its frame rows 99 and 160. The two strips checked
    // are rows 0 to 97 and 162 to 399, leaving a row spare on either side of the frame.
    EXPECT_EQ(0, bvtest::DarkPixels(img, wxRect(0, 0, 600, 98)));
    EXPECT_EQ(0, bvtest::DarkPixels(img, wxRect(0, 162, 600, 238)));
}

} // namespace
