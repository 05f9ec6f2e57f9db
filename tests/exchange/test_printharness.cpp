// The print harness itself: a printout that marks its fit rectangle
// renders the same box into the page bitmap and, through the toolkit's
// PostScript printer, into a PostScript page that ghostscript draws
// within two pixels of it.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <wx/image.h>

#include "printfit.h"
#include "support/printharness.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

// Fills its fit rectangle (15 mm margins) black, in device units.
class BoxPrintout : public wxPrintout {
public:
    explicit BoxPrintout(int pages = 2) : wxPrintout("Box"), pages(pages)
    {
        setup.SetMarginTopLeft(wxPoint(15, 15));
        setup.SetMarginBottomRight(wxPoint(15, 15));
    }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override
    {
        *minPage = *from = 1;
        *maxPage = *to = pages;
    }
    // The upper bound is what makes page 3 of a one-page printout refusable.
    bool HasPage(int page) override { return page >= 1 && page <= pages; }
    bool OnPrintPage(int page) override
    {
        wxDC* dc = GetDC();
        // Returning false from OnPrintPage tells the toolkit to cancel the job.
        if (!dc)
            return false;
        // Set only once there is a DC, so 0 afterwards means that no page was drawn.
        printed = page;
        // Comes before the fit rectangle is measured, so that fit is in device pixels and can be
        // compared directly with the box found in the bitmap.
        MapScreenSizeToDevice();
        fit = PrintFitRect(*this, setup);
        dc->SetBrush(*wxBLACK_BRUSH);
        // Without an outline the ink is the fill alone, and no pen width can push it past fit.
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->DrawRectangle(fit);
        return true;
    }

    wxPageSetupDialogData setup;
    int pages;
    int printed = 0;
    wxRect fit;
};

// The bounding box of the non-white pixels.
wxRect InkBox(const wxImage& img)
{
    // The box starts inside out, minima at the image size and maxima at -1, so the first dark
    // pixel sets all four. If x1 is still -1 at the end there was no ink, and the result is an
    // empty rectangle.
    int x0 = img.GetWidth(), y0 = img.GetHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) < 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // x1 and y1 are the last dark pixels themselves, hence the + 1: columns 89 to 501 are 413
    // wide.
    return x1 < 0 ? wxRect() : wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

class PrintHarness : public bvtest::WxTest {};

TEST_F(PrintHarness, RendersTheChosenPageAtThePaperResolution)
{
    BoxPrintout printout;
    const bvtest::PrintPaper paper = bvtest::SmallPaper();
    wxBitmap page;
    bvtest::PageRange range;
    // Page 2 is asked for, so a harness that drew the first page regardless would be caught by the
    // printed number.
    ASSERT_TRUE(bvtest::RenderPage(printout, paper, 2, &page, &range));
    EXPECT_EQ(2, printout.printed);
    EXPECT_EQ(1, range.minPage);
    EXPECT_EQ(2, range.maxPage);
    // 100 x 150 mm at 150 dpi; 15 mm margins are 89 pixels.
    EXPECT_EQ(wxSize(591, 886), page.GetSize());
    const wxRect ink = InkBox(page.ConvertToImage());
    EXPECT_NEAR(89, ink.x, 1);
    EXPECT_NEAR(89, ink.y, 1);
    // 591 - 178 = 413; the tolerance is 2 because each of the two margins may round by one pixel.
    EXPECT_NEAR(591 - 2 * 89, ink.width, 2);
    EXPECT_NEAR(886 - 2 * 89, ink.height, 2);
    // Exact, unlike the checks above: both sides are the same device pixels, with no millimetres
    // to round.
    EXPECT_EQ(printout.fit, ink);
    EXPECT_FALSE(bvtest::SavePagePng(page, "printharness_box").empty());
}

TEST_F(PrintHarness, RefusesAPageThePrintoutDoesNotHave)
{
    BoxPrintout printout(1);
    wxBitmap page;
    EXPECT_FALSE(bvtest::RenderPage(printout, bvtest::SmallPaper(), 3, &page));
    EXPECT_EQ(0, printout.printed);
}

TEST(PrintFit, APageSmallerThanTheMarginsTakesOverAlongThatAxis)
{
    const wxRect margins(10, 10, 100, 200);
    EXPECT_EQ(margins, FitMarginsToPage(margins, wxRect(0, 0, 120, 220)));
    // Each axis is decided on its own. The page height 150 is below the margins' 200, so y and
    // height come from the page, while x and width stay; the next case is the same for a width of
    // 90 against 100.
    EXPECT_EQ(wxRect(10, 5, 100, 150), FitMarginsToPage(margins, wxRect(0, 5, 120, 150)));
    EXPECT_EQ(wxRect(3, 10, 90, 200), FitMarginsToPage(margins, wxRect(3, 0, 90, 300)));
}

TEST_F(PrintHarness, PostScriptPageMatchesTheBitmap)
{
    ASSERT_TRUE(bvtest::RequireTool("gs", "ghostscript"));
    const bvtest::PrintPaper paper = bvtest::SmallPaper();
    bvtest::TempDir dir;
    const std::string ps = dir.path() + "/box.ps";
    BoxPrintout printout(1);
    ASSERT_TRUE(bvtest::PrintToPostScript(printout, paper, ps));
    std::ifstream in(ps);
    std::stringstream text;
    text << in.rdbuf();
    // rfind with position 0 can match only at the very start, so this checks that the file begins
    // with the PostScript signature.
    ASSERT_EQ(0u, text.str().rfind("%!PS", 0));
    // The card's height flips the toolkit's y axis into PostScript's; gs
    // is told the size, as the file names no paper of its own.
    EXPECT_NE(std::string::npos, text.str().find("%%Page: 1"));
    EXPECT_EQ(std::string::npos, text.str().find("%%Page: 2"));

    const std::string png = dir.path() + "/box.png";
    // 100 x 150 mm is about 283 x 425 points, and 283 points at 150 dpi are about 590 pixels
    // against the bitmap's 591. That rounding is part of why the edges below may differ by 2.
    ASSERT_EQ(0, bvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=png16m", "-r150", "-dDEVICEWIDTHPOINTS=283",
                                  "-dDEVICEHEIGHTPOINTS=425", "-dFIXEDMEDIA",
                                  "-sOutputFile=" + png, ps}));
    wxImage shot(png, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    wxBitmap page;
    BoxPrintout again(1);
    ASSERT_TRUE(bvtest::RenderPage(again, paper, 1, &page));
    const wxRect want = InkBox(page.ConvertToImage());
    const wxRect got = InkBox(shot);
    EXPECT_NEAR(want.x, got.x, 2);
    EXPECT_NEAR(want.y, got.y, 2);
    // Comparing the far edges rather than the sizes holds each side of the box to the tolerance by
    // itself.
    EXPECT_NEAR(want.GetRight(), got.GetRight(), 2);
    EXPECT_NEAR(want.GetBottom(), got.GetBottom(), 2);
}

} // namespace
