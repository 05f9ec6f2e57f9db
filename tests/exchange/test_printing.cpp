// Pages of the image printout rendered through the print harness: pages in
// display order or the viewer's record, fit with the caption below, a
// turned image with its caption beside it, auto crop, density mode and
// its reduction, the white page of a file that cannot be read, and a
// printout that keeps its records when the display changes. Then the
// same pages as PostScript, checked with ghostscript and poppler.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bvprintout.h"
#include "cache.h"
#include "exchange_pictures.h"
#include "fnv1a.h"
#include "pimagering.h"
#include "print_fixture.h"

namespace {

using bvtest::ColourAt;
using bvtest::DarkPixels;
using bvtest::PictureBox;

class PrintingTest : public bvtest::PrintFixture {
protected:
    wxImage Page(BvPrintout& printout, int page, const std::string& shot = "",
                 const bvtest::PrintPaper& paper = bvtest::SmallPaper())
    {
        wxBitmap bitmap;
        EXPECT_TRUE(bvtest::RenderPage(printout, paper, page, &bitmap));
        if (!shot.empty()) {
            EXPECT_FALSE(bvtest::SavePagePng(bitmap, shot).empty());
        }
        return bitmap.ConvertToImage();
    }
    // The fit rectangle of the small card with 10 mm margins at 150 dpi.
    static wxRect Fit() { return wxRect(59, 59, 473, 768); }
};

TEST_F(PrintingTest, PortraitImageFillsTheWidthWithItsCaptionBelow)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "tall.jpg", 200, 300);
    r.SetField(PDBFtitle, "Portrait");
    ShowSelected({r}, {0});
    options()._captionFlags = CF_TITLE;
    BvPrintout printout;
    EXPECT_EQ("Brevantoria printout", printout.GetTitle());
    const wxImage page = Page(printout, 1, "print_page_caption_below");
    EXPECT_FALSE(printout.LastPlan().turn);
    EXPECT_TRUE(printout.LastPlan().captionBelow);
    const wxRect box = PictureBox(page);
    EXPECT_NEAR(Fit().x, box.x, 2);
    EXPECT_NEAR(Fit().width, box.width, 2);
    EXPECT_NEAR(box.width * 1.5, box.height, 3);
    EXPECT_EQ('r', ColourAt(page, box.x + box.width / 4, box.y + box.height / 2));
    EXPECT_EQ('b', ColourAt(page, box.x + 3 * box.width / 4, box.y + box.height / 2));
    // The title right under the image, nothing above it.
    EXPECT_GT(DarkPixels(page, wxRect(Fit().x, box.GetBottom() + 1, Fit().width, 40)), 20);
    EXPECT_EQ(0, DarkPixels(page, wxRect(0, 0, page.GetWidth(), box.y)));
}

TEST_F(PrintingTest, LandscapeImageOnPortraitPaperTurnsWithItsCaptionBeside)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "wide.jpg", 300, 200);
    r.SetField(PDBFtitle, "Turned");
    ShowSelected({r}, {0});
    options()._captionFlags = CF_TITLE;
    BvPrintout printout;
    const wxImage page = Page(printout, 1, "print_page_caption_beside");
    EXPECT_TRUE(printout.LastPlan().turn);
    EXPECT_FALSE(printout.LastPlan().captionBelow);
    const wxRect box = PictureBox(page);
    EXPECT_GT(box.height, box.width);
    // Turned left: the left (red) half is now at the bottom.
    EXPECT_EQ('b', ColourAt(page, box.x + box.width / 2, box.y + box.height / 4));
    EXPECT_EQ('r', ColourAt(page, box.x + box.width / 2, box.y + 3 * box.height / 4));
    EXPECT_GT(DarkPixels(page, wxRect(box.GetRight() + 1, Fit().y, 40, Fit().height)), 20);
    EXPECT_EQ(0, DarkPixels(page, wxRect(0, box.GetBottom() + 1, page.GetWidth(), 200)));
}

TEST_F(PrintingTest, PagesFollowDisplayOrderAndTheViewerPrintsItsOwnRecord)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300),
                  bvtest::TwoColourPhoto(dir, "b.jpg", 300, 200),
                  bvtest::TwoColourPhoto(dir, "c.jpg", 240, 240)},
                 {2, 0});
    options()._bestOrientation = false;
    BvPrintout printout;
    int minPage, maxPage, from, to;
    printout.GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(1, minPage);
    EXPECT_EQ(2, maxPage);
    EXPECT_TRUE(printout.HasPage(2));
    EXPECT_FALSE(printout.HasPage(3));
    const wxRect first = PictureBox(Page(printout, 1));
    EXPECT_GT(first.height, first.width) << "a.jpg first";
    const wxRect second = PictureBox(Page(printout, 2));
    EXPECT_NEAR(second.width, second.height, 2) << "then c.jpg";
    EXPECT_NE(std::find(gui->exchange.calls.begin(), gui->exchange.calls.end(),
                        "checkRecords(0,0)"),
              gui->exchange.calls.end());

    // The viewer's record alone, whatever the browser selects.
    main->context()->SelectNone();
    PImageRing view(bvtest::TwoColourPhoto(dir, "d.jpg", 300, 200), nullptr);
    gui->imager->current = &view;
    view.SetZoomRatio(1, 4); // the viewer's own zoom is not taken over
    BvPrintout fromViewer(PARENT_VIEWER);
    EXPECT_EQ(1, fromViewer.PageCount());
    const wxRect box = PictureBox(Page(fromViewer, 1));
    EXPECT_NEAR(Fit().width, box.width, 2);
    EXPECT_NEAR(box.width * 2 / 3, box.height, 3);
    gui->imager->current = nullptr;
}

TEST_F(PrintingTest, AutoCropCoversTheWholeRoom)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "wide.jpg", 300, 200)}, {0});
    options()._bestOrientation = false;
    options()._autoCrop = true;
    BvPrintout printout;
    const wxImage page = Page(printout, 1);
    const wxRect box = PictureBox(page);
    EXPECT_NEAR(Fit().x, box.x, 1);
    EXPECT_NEAR(Fit().y, box.y, 1);
    EXPECT_NEAR(Fit().width, box.width, 2);
    EXPECT_NEAR(Fit().height, box.height, 2);
    // Equal parts cut from both ends: the colour boundary stays central.
    EXPECT_EQ('r', ColourAt(page, box.x + box.width / 2 - 5, box.y + 10));
    EXPECT_EQ('b', ColourAt(page, box.x + box.width / 2 + 5, box.y + 10));
}

TEST_F(PrintingTest, DensityModePrintsAtTheRecordsDensityAndReducesToFit)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "wide.jpg", 300, 200);
    options()._bestOrientation = false;
    options()._fitToPage = false;
    const struct {
        float density;
        int width;       // expected picture width, printer pixels
        bool reduced;
    } cases[] = {
        {300, 150, false}, // half an inch a hundred pixels at 150 dpi
        {100, 450, false},
        {10, 473, true},   // 4500 wide: reduced to the room
        {0, 473, false},   // not a density: placed by the fit rule
    };
    for (const auto& c : cases) {
        r.SetField(PDBFxdensity, c.density);
        r.SetField(PDBFydensity, c.density);
        ShowSelected({r}, {0});
        msgs.Clear();
        BvPrintout printout;
        const wxRect box = PictureBox(Page(printout, 1));
        EXPECT_NEAR(c.width, box.width, 2) << c.density;
        EXPECT_NEAR(c.width * 2 / 3, box.height, 2) << c.density;
        EXPECT_EQ(c.reduced, printout.LastPlan().reduced) << c.density;
        EXPECT_EQ(c.reduced ? 1 : 0, msgs.Count(DMCwarning)) << c.density;
        for (const bvtest::Message& m : msgs.All()) {
            if (m.cls == DMCwarning) {
                EXPECT_EQ("Reduced image to fit page", m.text);
            }
        }
    }
}

TEST_F(PrintingTest, AnUnreadableFileGivesTheWhitePageAndItsCaption)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "gone.jpg");
    r.SetField(PDBFlocation, dir.path().c_str());
    r.SetField(PDBFtitle, "Gone");
    ShowSelected({r}, {0});
    options()._captionFlags = CF_TITLE;
    BvPrintout printout;
    const wxImage page = Page(printout, 1);
    EXPECT_TRUE(PictureBox(page).IsEmpty());
    EXPECT_GT(DarkPixels(page, wxRect(Fit().x, Fit().y, Fit().width, 40)), 20);
}

// Made at the printer's resolution, this page's picture (about 473 by 690
// pixels, 1 MB) is over a budget of 512 KB, though the photo itself is
// not: the page stays white with its caption, and the user is told why.
TEST_F(PrintingTest, APictureOverTheMemoryBudgetLeavesTheWhitePageAndSaysWhy)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "tall.jpg", 200, 300);
    r.SetField(PDBFtitle, "Too big");
    ShowSelected({r}, {0});
    options()._captionFlags = CF_TITLE;
    const unsigned long savedBudget = CacheObject::tab.budget;
    CacheObject::tab.budget = 512ul << 10;
    msgs.Clear();
    BvPrintout printout;
    const wxImage page = Page(printout, 1);
    CacheObject::tab.budget = savedBudget;
    EXPECT_TRUE(PictureBox(page).IsEmpty());
    EXPECT_GT(DarkPixels(page, wxRect(Fit().x, Fit().y, Fit().width, Fit().height)), 20);
    EXPECT_TRUE(msgs.Contains(DMCresource, "raise Memory Usage in Preferences")) << msgs.Dump();
}

TEST_F(PrintingTest, APrintoutKeepsItsRecordsWhenTheDisplayChanges)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300),
                  bvtest::TwoColourPhoto(dir, "b.jpg", 300, 200)},
                 {0, 1});
    BvPrintout printout;
    main->context()->ClearRecords(&PDBFInfo, false);
    main->context()->SelectNone();
    EXPECT_EQ(2, printout.PageCount());
    EXPECT_FALSE(PictureBox(Page(printout, 2)).IsEmpty());
}

// The page count pdfinfo reports.
int PdfPages(const std::string& info)
{
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Page page of the PostScript file as ghostscript draws it on the small
// card at 150 dpi.
wxImage GhostscriptPage(const std::string& ps, int page, const std::string& png)
{
    EXPECT_EQ(0, bvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                  "-r150", "-dDEVICEWIDTHPOINTS=283", "-dDEVICEHEIGHTPOINTS=425",
                                  "-dFIXEDMEDIA", "-dFirstPage=" + std::to_string(page),
                                  "-dLastPage=" + std::to_string(page), "-sOutputFile=" + png,
                                  ps}));
    return wxImage(png, wxBITMAP_TYPE_PNG);
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PrintingTest, PostScriptPagesRenderConvertAndCarryTheirCaptions)
{
    ASSERT_TRUE(bvtest::RequireTool("gs", "ghostscript"));
    ASSERT_TRUE(bvtest::RequireTool("pdfinfo", "poppler-utils"));
    DBRecord tall = bvtest::TwoColourPhoto(dir, "tall.jpg", 200, 300);
    tall.SetField(PDBFtitle, "Portrait");
    DBRecord wide = bvtest::TwoColourPhoto(dir, "wide.jpg", 300, 200);
    wide.SetField(PDBFtitle, "Turned");
    ShowSelected({tall, wide}, {0, 1});
    options()._captionFlags = CF_TITLE;
    const std::string ps = dir.File("pages.ps");
    {
        BvPrintout printout;
        ASSERT_TRUE(bvtest::PrintToPostScript(printout, bvtest::SmallPaper(), ps));
    }
    const std::string pdf = dir.File("pages.pdf");
    ASSERT_EQ(0, bvtest::RunTool({"ps2pdf", "-dDEVICEWIDTHPOINTS=283", "-dDEVICEHEIGHTPOINTS=425",
                                  "-dFIXEDMEDIA", ps, pdf}));
    std::string info;
    ASSERT_EQ(0, bvtest::RunTool({"pdfinfo", pdf}, &info));
    EXPECT_EQ(2, PdfPages(info)) << info;
    ASSERT_EQ(0, bvtest::RunTool({"pdftotext", pdf, dir.File("pages.txt")}));
    const std::string text = Slurp(dir.File("pages.txt"));
    EXPECT_NE(std::string::npos, text.find("Portrait")) << text;
    EXPECT_NE(std::string::npos, text.find("Turned")) << text;

    // Ghostscript places each picture where the harness bitmap has it.
    // The PostScript printer measures text with its own font metrics, so
    // the placement is compared without captions; the captioned pages are
    // kept as pictures to look at.
    options()._captionFlags = 0;
    const std::string bare = dir.File("bare.ps");
    {
        BvPrintout printout;
        ASSERT_TRUE(bvtest::PrintToPostScript(printout, bvtest::SmallPaper(), bare));
    }
    for (int page = 1; page <= 2; ++page) {
        const wxImage shot = GhostscriptPage(bare, page, dir.File("gs.png"));
        BvPrintout again;
        const wxRect want = PictureBox(Page(again, page));
        const wxRect got = PictureBox(shot);
        EXPECT_NEAR(want.x, got.x, 2) << page;
        EXPECT_NEAR(want.y, got.y, 2) << page;
        EXPECT_NEAR(want.GetRight(), got.GetRight(), 2) << page;
        EXPECT_NEAR(want.GetBottom(), got.GetBottom(), 2) << page;
        const wxImage captioned = GhostscriptPage(ps, page, dir.File("gs.png"));
        bvtest::SavePagePng(wxBitmap(captioned), "print_gs_page" + std::to_string(page));
    }
}

TEST_F(PrintingTest, LetterPaperPrintsOnePage)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "tall.jpg", 200, 300)}, {0});
    const std::string ps = dir.File("letter.ps");
    BvPrintout printout;
    ASSERT_TRUE(bvtest::PrintToPostScript(printout, bvtest::LetterPaper(), ps));
    std::string info;
    const std::string pdf = dir.File("letter.pdf");
    ASSERT_EQ(0, bvtest::RunTool({"ps2pdf", "-sPAPERSIZE=letter", ps, pdf}));
    ASSERT_EQ(0, bvtest::RunTool({"pdfinfo", pdf}, &info));
    EXPECT_EQ(1, PdfPages(info)) << info;
    EXPECT_NE(std::string::npos, info.find("612 x 792")) << info;
}

// The PostScript of a page without its picture's samples: every line but
// the hex rows, the lines that give the samples' count, and the pen width
// the printer states again whenever the scale changes (it draws nothing).
std::string WithoutSamples(const std::string& ps)
{
    std::istringstream in(ps);
    std::string line, kept;
    while (std::getline(in, line)) {
        const bool hex = !line.empty() && line.find_first_not_of("0123456789ABCDEFabcdef") ==
                                              std::string::npos;
        const bool count = line.find(" string def") != std::string::npos ||
                           line.find(" 8") == line.size() - 2 || line.compare(0, 1, "[") == 0;
        const bool pen = line.find(" setlinewidth") != std::string::npos;
        if (!hex && !count && !pen)
            kept += line + "\n";
    }
    return kept;
}

// The picture's place on the page in device pixels at dpi, from the
// image's translate and scale lines (points, from the bottom left).
wxRect PlaceFromPostScript(const std::string& ps, double pageHeightPt, int dpi)
{
    double tx = 0, ty = 0, sx = 0, sy = 0;
    const size_t image = ps.find("colorimage\n", ps.find("/pix "));
    const size_t t = ps.rfind(" translate", image);
    const size_t sc = ps.rfind(" scale", image);
    if (image == std::string::npos || t == std::string::npos || sc == std::string::npos)
        return wxRect();
    std::sscanf(ps.c_str() + ps.rfind('\n', t) + 1, "%lf %lf", &tx, &ty);
    std::sscanf(ps.c_str() + ps.rfind('\n', sc) + 1, "%lf %lf", &sx, &sy);
    const double k = dpi / 72.0;
    return wxRect(int(std::lround(tx * k)), int(std::lround((pageHeightPt - ty - sy) * k)),
                  int(std::lround(sx * k)), int(std::lround(sy * k)));
}

// A photo of w by h with detail down to single pixels: a gradient, fine
// stripes and a pattern that changes from pixel to pixel.
bool DetailedPhoto(const std::string& path, int w, int h)
{
    _ImgStruct im = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = im.img + size_t(y) * im.rowsize + size_t(x) * 3;
            p[0] = uchar(x * 255 / w);
            p[1] = uchar((x / 2 + y / 3) % 2 ? 220 : 30);
            p[2] = uchar((x * 37 ^ y * 91) & 255);
        }
    return xpics::WriteJPEGOf(path, &im, 95);
}

// A small photo enlarged to fill a printed card: the page apart from the
// picture's samples is pinned, and on paper (ghostscript at the printer's
// 600 dpi) the picture is the photo enlarged smoothly to its place, as
// made at the printer's resolution, within what neither eye nor printer
// tells apart.
TEST_F(PrintingTest, AnEnlargedPhotoPrintsSmoothAndThePageIsPinned)
{
    ASSERT_TRUE(bvtest::RequireTool("gs", "ghostscript"));
    const std::string photo = dir.File("small.jpg");
    ASSERT_TRUE(DetailedPhoto(photo, 160, 120));
    DBRecord rec = xpics::RecordOf(photo);
    rec.SetField(PDBFtitle, "An enlarged photo");
    ShowSelected({rec}, {0});
    options()._captionFlags = CF_TITLE | CF_FILENAME;
    options()._bestOrientation = false;
    const std::string ps = dir.File("enlarged.ps");
    {
        BvPrintout printout;
        ASSERT_TRUE(bvtest::PrintToPostScript(printout, bvtest::SmallPaper(), ps));
    }
    const std::string text = Slurp(ps);
    const std::string page = WithoutSamples(text);
    const std::string body = page.substr(page.find("%%Page:"));
    EXPECT_EQ(0x7ef776466c0f3866ull, fnv1a(body.data(), body.size()))
        << std::hex << fnv1a(body.data(), body.size()) << "\n" << body;

    const wxRect place = PlaceFromPostScript(text, 425, 600);
    ASSERT_GT(place.width, 1500) << "the photo fills the card's width";
    const std::string png = dir.File("enlarged.png");
    ASSERT_EQ(0, bvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                  "-r600", "-dDEVICEWIDTHPOINTS=283", "-dDEVICEHEIGHTPOINTS=425",
                                  "-dFIXEDMEDIA", "-sOutputFile=" + png, ps}));
    const wxImage paper(png, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(paper.IsOk());
    PImageRing view(rec, nullptr);
    view.SetZoomToFit();
    _ImgStruct want = {place.width, place.height, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(view.MapImage(&want, nullptr, nullptr));
    double sum = 0;
    long far = 0, n = 0;
    const int inset = place.width / 30;
    for (int y = inset; y < place.height - inset; ++y)
        for (int x = inset; x < place.width - inset; ++x) {
            const uchar* p = want.img + size_t(y) * want.rowsize + size_t(x) * 3;
            const int got[3] = {paper.GetRed(place.x + x, place.y + y),
                                paper.GetGreen(place.x + x, place.y + y),
                                paper.GetBlue(place.x + x, place.y + y)};
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(got[c] - p[c]);
                sum += d;
                far += d > 24;
                ++n;
            }
        }
    PfreeImage(&want);
    ASSERT_GT(n, 0);
    std::printf("enlarged photo on paper: mean difference %.3f, %.4f%% of samples beyond 24, "
                "PostScript %zu bytes\n", sum / n, 100.0 * far / n, text.size());
    // Made at the printer's 600 dpi the mean is below 1; at 300 dpi about
    // 3.5 with no sample beyond 24; at 150 dpi 7 with 2% beyond, at the
    // photo's own pixels 20 with a third beyond.
    EXPECT_LT(sum / n, 5.0) << "the picture on paper as made at the printer's resolution";
    EXPECT_LT(double(far) / n, 0.001) << "no visible steps";
}

} // namespace
