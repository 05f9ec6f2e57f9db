// Records of real picture files shown and selected in the controller, the
// print options and page setup of a run, and what a rendered page shows.
#ifndef BV_TESTS_EXCHANGE_PRINT_FIXTURE_H
#define BV_TESTS_EXCHANGE_PRINT_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include <wx/cmndata.h>
#include <wx/image.h>

#include "brevantoria_app.h"
#include "imgreader.h"
#include "printoptions.h"
#include "support/controllerfixture.h"
#include "support/printharness.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace bvtest {

// A JPEG of w x h whose left half is red and right half blue, written by
// ImageMagick; its record names it in dir.
inline DBRecord TwoColourPhoto(const TempDir& dir, const std::string& name, int w, int h)
{
    const std::string path = dir.File(name);
    const std::string half = "rectangle " + std::to_string(w / 2) + ",0 " +
                             std::to_string(w - 1) + "," + std::to_string(h - 1);
    EXPECT_EQ(0, RunTool({"convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                          "xc:red", "-fill", "blue", "-draw", half, "-quality", "95", path}));
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, name.c_str());
    r.SetField(PDBFlocation, dir.path().c_str());
    r.SetField(PDBFformat, "JPEG");
    r.SetField(PDBFxsize, w);
    r.SetField(PDBFysize, h);
    return r;
}

// Colour of a pixel: 'r', 'b', 'w' (white) or '?' for anything else.
inline char ColourAt(const wxImage& img, int x, int y)
{
    const int r = img.GetRed(x, y), g = img.GetGreen(x, y), b = img.GetBlue(x, y);
    if (r > 200 && g < 60 && b < 60)
        return 'r';
    if (b > 200 && r < 60 && g < 60)
        return 'b';
    if (r > 240 && g > 240 && b > 240)
        return 'w';
    return '?';
}

// The bounding box of the red and blue pixels.
inline wxRect PictureBox(const wxImage& img)
{
    int x0 = img.GetWidth(), y0 = img.GetHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x) {
            const char c = ColourAt(img, x, y);
            if (c == 'r' || c == 'b') {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    return x1 < 0 ? wxRect() : wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Dark (text) pixels inside r.
inline int DarkPixels(const wxImage& img, const wxRect& r)
{
    int n = 0;
    const wxRect in = r.Intersect(wxRect(0, 0, img.GetWidth(), img.GetHeight()));
    for (int y = in.y; y < in.y + in.height; ++y)
        for (int x = in.x; x < in.x + in.width; ++x)
            n += img.GetRed(x, y) < 100 && img.GetGreen(x, y) < 100 && img.GetBlue(x, y) < 100;
    return n;
}

class PrintFixture : public ControllerFixture<WxTest> {
protected:
    void SetUp() override
    {
        ControllerFixture<WxTest>::SetUp();
        ASSERT_TRUE(RequireTool("convert", "imagemagick"));
        if (!PIReaderI[0])
            PloadStandardReaders();
        savedOptions = gPrintOptions;
        // Fonts need the toolkit started.
        held.reset(new PrintOptions);
        gPrintOptions = held.get();
        gPrintData = new wxPrintData;
        gPrintData->SetPaperId(wxPAPER_LETTER);
        gPageSetupData = new wxPageSetupDialogData(*gPrintData);
        gPageSetupData->SetMarginTopLeft(wxPoint(10, 10));
        gPageSetupData->SetMarginBottomRight(wxPoint(10, 10));
        UsePostScriptPrinting();
    }
    void TearDown() override
    {
        gPrintOptions = savedOptions;
        delete gPageSetupData;
        gPageSetupData = nullptr;
        delete gPrintData;
        gPrintData = nullptr;
        ControllerFixture<WxTest>::TearDown();
    }
    // Shows records, selecting those of selected (display indexes).
    void ShowSelected(const std::vector<DBRecord>& records, const std::vector<int>& selected)
    {
        PContextState* state = main->context();
        state->ClearRecords(&PDBFInfo, false);
        state->SetSource(dir.path().c_str());
        for (const DBRecord& r : records)
            state->Display().NewRecord() = r;
        state->SelectNone();
        for (int i : selected)
            state->Select(i, true);
    }

    PrintOptions& options() { return *held; }

    std::unique_ptr<PrintOptions> held;
    PrintOptions* savedOptions = nullptr;
};

} // namespace bvtest

#endif
