// The image panel on a display: placement at fit and zoom, scrolling by
// keys, bars and drags with strip-wise rendering, the rubber band and its
// grab zones, and the screenshots a person looks at.
#include "viewer_fixture.h"

#include "fnv1a.h"

#include <algorithm>
#include <cmath>

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

using namespace bvtest;

namespace {

class Panel : public ViewerTest {
protected:
    // Opens a w by h TIFF at the zoom entry (kZoomLabels index).
    void Open(int w, int h, int zoom) { OpenFile(Tiff("p.tif", w, h), zoom); }
    void OpenFile(const std::string& path, int zoom)
    {
        Show({path});
        ASSERT_TRUE(port.AddImage(Shown(0)));
        viewer()->SetSize(900, 700);
        Yield();
        wxChoice* choice = dynamic_cast<wxChoice*>(Control(VID_ZOOM_CHOICE));
        choice->SetSelection(zoom);
        wxCommandEvent pick(wxEVT_CHOICE, VID_ZOOM_CHOICE);
        pick.SetInt(zoom);
        viewer()->ProcessWindowEvent(pick);
        Paint();
    }
    ImagePanel* panel() { return viewer()->panel(); }
    wxPoint Start()
    {
        int x = 0, y = 0;
        panel()->GetViewStart(&x, &y);
        return wxPoint(x, y);
    }
    // Sends a key to the panel; whether the panel handled it.
    bool Key(int code, bool alt = false)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.m_altDown = alt;
        key.SetEventObject(panel());
        return panel()->ProcessWindowEvent(key) && !key.GetSkipped();
    }
    void Mouse(wxEventType type, int x, int y)
    {
        wxMouseEvent m(type);
        m.m_x = x;
        m.m_y = y;
        m.m_rightDown = type == wxEVT_RIGHT_DOWN || (type == wxEVT_MOTION && dragRight);
        m.SetEventObject(panel());
        panel()->ProcessWindowEvent(m);
    }
    bool dragRight = false;
};

} // namespace

TEST_F(Panel, FitFillsTheClientWithoutScrolling)
{
    Open(1600, 1200, ZOOM_FIT_INDEX);
    const wxSize client = panel()->GetClientSize();
    EXPECT_EQ(panel()->GetVirtualSize(), client);
    EXPECT_EQ(Start(), wxPoint(0, 0));
    EXPECT_FALSE(Key(WXK_DOWN)) << "nothing to scroll: the key passes on";
    ASSERT_NE(panel()->bitmap(), nullptr);
    EXPECT_EQ(panel()->bitmap()->GetSize(), client);
    SaveScreenshot(viewer(), "viewer_fit");
    EXPECT_EQ(dynamic_cast<wxStaticText*>(Control(VID_EXP_VALUE))->GetLabel(), "")
        << "an LDR image after its paint";
}

TEST_F(Panel, KeysScrollAtFullSizeAndEndAtTheBottomPassesOn)
{
    Open(1600, 1200, ZOOM_100_INDEX);
    const wxSize client = panel()->GetClientSize();
    EXPECT_EQ(panel()->GetVirtualSize(), wxSize(1600, 1200));
    // Centred at first.
    EXPECT_EQ(Start(), wxPoint((1600 - client.x) / 2, (1200 - client.y) / 2));
    const wxPoint centred = Start();
    EXPECT_TRUE(Key(WXK_DOWN));
    EXPECT_EQ(Start().y, centred.y + 10);
    EXPECT_FALSE(Key(WXK_RIGHT)) << "Right without Alt is the next image";
    EXPECT_TRUE(Key(WXK_RIGHT, true));
    EXPECT_EQ(Start().x, centred.x + 10);
    EXPECT_TRUE(Key(WXK_END));
    EXPECT_EQ(Start().y, 1200 - client.y);
    EXPECT_FALSE(Key(WXK_END)) << "at the bottom";
    EXPECT_TRUE(Key(WXK_HOME));
    EXPECT_EQ(Start().y, 0);
    EXPECT_TRUE(Key(WXK_PAGEDOWN));
    EXPECT_EQ(Start().y, std::min(client.y, 1200 - client.y));
    Paint();
    // The offset written back brings the same view after a new placement.
    const wxPoint scrolled = Start();
    panel()->adjust_positions();
    EXPECT_EQ(Start(), scrolled);
    SaveScreenshot(viewer(), "viewer_100_scrolled");
}

TEST_F(Panel, SmallerPictureCentredAtFullSize)
{
    Open(200, 1500, ZOOM_100_INDEX);
    const wxSize client = panel()->GetClientSize();
    EXPECT_EQ(panel()->GetVirtualSize(), wxSize(client.x, 1500));
    EXPECT_EQ(Start().x, 0);
    EXPECT_FALSE(Key(WXK_RIGHT, true)) << "no horizontal excess";
}

TEST_F(Panel, DragRendersOnlyTheStripsOutside100Percent)
{
    Open(3200, 2400, 4); // 50%: 1600 by 1200
    const wxSize client = panel()->GetClientSize();
    const int64_t before = panel()->rendered_pixels();
    const wxPoint start = Start();
    dragRight = true;
    Mouse(wxEVT_RIGHT_DOWN, 300, 300);
    Mouse(wxEVT_MOTION, 290, 295);
    Paint();
    EXPECT_EQ(Start(), start + wxPoint(10, 5)) << "the picture follows the hand";
    EXPECT_EQ(panel()->rendered_pixels() - before, (int64_t)client.x * 5 + (int64_t)client.y * 10);
    Mouse(wxEVT_RIGHT_UP, 290, 295);
    dragRight = false;
    Paint();
    EXPECT_EQ(panel()->rendered_pixels() - before,
              (int64_t)client.x * 5 + (int64_t)client.y * 10 + (int64_t)client.x * client.y)
        << "the end of a drag renders the whole view";
}

TEST_F(Panel, DragAtFullSizeRendersTheWholeView)
{
    Open(1600, 1200, ZOOM_100_INDEX);
    const wxSize client = panel()->GetClientSize();
    const int64_t before = panel()->rendered_pixels();
    dragRight = true;
    Mouse(wxEVT_RIGHT_DOWN, 300, 300);
    Mouse(wxEVT_MOTION, 280, 300);
    Paint();
    EXPECT_EQ(panel()->rendered_pixels() - before, (int64_t)client.x * client.y);
}

TEST_F(Panel, ScrollBarEventsClampAndPageMoves)
{
    Open(4800, 3600, 4); // 2400 by 1800, more than two pages high
    const wxSize client = panel()->GetClientSize();
    ASSERT_GT(1800, 2 * client.y);
    wxScrollWinEvent bottom(wxEVT_SCROLLWIN_BOTTOM, 0, wxVERTICAL);
    bottom.SetEventObject(panel());
    panel()->ProcessWindowEvent(bottom);
    EXPECT_EQ(Start().y, 1800 - client.y);
    Paint();
    const int64_t before = panel()->rendered_pixels();
    wxScrollWinEvent up(wxEVT_SCROLLWIN_PAGEUP, 0, wxVERTICAL);
    up.SetEventObject(panel());
    panel()->ProcessWindowEvent(up);
    Paint();
    EXPECT_EQ(Start().y, 1800 - 2 * client.y);
    EXPECT_EQ(panel()->rendered_pixels() - before, (int64_t)client.x * client.y)
        << "a page: the strip is the whole view";
}

TEST_F(Panel, RubberBandGrabZonesAndMove)
{
    Open(800, 600, ZOOM_FIT_INDEX);
    wxUIActionSimulator sim;
    const wxPoint origin = panel()->ClientToScreen(wxPoint(0, 0));
    // Across the dark and the light half.
    sim.MouseMove(origin + wxPoint(350, 150));
    Yield();
    sim.MouseDown();
    Yield();
    sim.MouseMove(origin + wxPoint(560, 330));
    Yield();
    sim.MouseUp();
    Yield(10);
    PImageRing* ir = viewer()->GetCurrentIR();
    _ImgRect r;
    ASSERT_TRUE(ir->GetSelection(&r)) << "the rubber band made a selection";
    // Kept in stored pixels: the view corners come back within the zoom's
    // rounding.
    EXPECT_NEAR(r.xleft, 350, 3);
    EXPECT_NEAR(r.ybottom, 330, 3);
    EXPECT_TRUE(panel()->rect_shown());
    // a picture without the data that makes its luminance absolute
    EXPECT_EQ(Status().find("Relative luminance "), 0u) << Status();
    EXPECT_TRUE(Enabled(VID_CROP));
    SaveScreenshot(viewer(), "viewer_selection");
    // Inside the rectangle: the move zone; dragging moves it whole.
    sim.MouseMove(origin + wxPoint(450, 240));
    Yield();
    EXPECT_EQ(panel()->grab_mask(), 15);
    sim.MouseDown();
    Yield();
    sim.MouseMove(origin + wxPoint(470, 250));
    Yield();
    sim.MouseUp();
    Yield(10);
    _ImgRect moved;
    ASSERT_TRUE(ir->GetSelection(&moved));
    EXPECT_NEAR(moved.xleft - r.xleft, 20, 3);
    EXPECT_NEAR(moved.ytop - r.ytop, 10, 3);
    EXPECT_NEAR(moved.xright - moved.xleft, r.xright - r.xleft, 3);
    // Near the right edge only the right edge moves.
    sim.MouseMove(origin + wxPoint(moved.xright + 2, (moved.ytop + moved.ybottom) / 2));
    Yield();
    EXPECT_EQ(panel()->grab_mask(), 2);
    // A click outside any zone clears the selection.
    sim.MouseMove(origin + wxPoint(800, 600));
    Yield();
    sim.MouseClick();
    Yield(10);
    EXPECT_FALSE(ir->GetSelection(&r));
    EXPECT_FALSE(panel()->rect_shown());
}

TEST_F(Panel, StraightBandClearsTheSelection)
{
    Open(800, 600, ZOOM_FIT_INDEX);
    viewer()->GetCurrentIR()->SelectRect(10, 10, 50, 50);
    Mouse(wxEVT_LEFT_DOWN, 100, 100);
    Mouse(wxEVT_MOTION, 200, 100);
    _ImgRect r;
    EXPECT_FALSE(viewer()->GetCurrentIR()->GetSelection(&r));
    Mouse(wxEVT_LEFT_UP, 200, 100);
}

// The line names the file and gives the reason its reader gave for this
// render, not an older message kept from another file.
TEST_F(Panel, FailedRenderShowsTheFileAndWhyItFailed)
{
    OpenThenBreakFile();
    dmessage(DMCmemory, "older failure of another file", __FILE__, __LINE__);
    viewer()->GetCurrentIR()->Reload();
    panel()->force_refresh();
    Paint();
    EXPECT_EQ(Status(), "a.bvfake: Read error: injected read failure");
    EXPECT_FALSE(panel()->rect_shown());
}

TEST_F(Panel, ReloadAllPicksUpChangedFiles)
{
    auto plain = [this](const std::string& name, int r, int g, int b) {
        _ImgStruct im = dispt::MakeImage<uint8_t>(
            64, 48, &ICS_sRGB, [r, g, b](int, int, int c) { return c == 0 ? r : c == 1 ? g : b; });
        const std::string p = dir.File(name);
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceTIFF, p, im));
        PfreeImage(&im);
        return p;
    };
    const std::string first = plain("one.tif", 200, 30, 30);
    const std::string second = plain("two.tif", 30, 200, 30);
    Show({first, second});
    ctx()->Select(0, true);
    ctx()->Select(1, true);
    port.OpenImager(0);
    Paint();
    auto centre = [this]() {
        const wxImage im = panel()->bitmap()->ConvertToImage();
        return wxColour(im.GetRed(im.GetWidth() / 2, im.GetHeight() / 2),
                        im.GetGreen(im.GetWidth() / 2, im.GetHeight() / 2),
                        im.GetBlue(im.GetWidth() / 2, im.GetHeight() / 2));
    };
    ASSERT_NE(panel()->bitmap(), nullptr);
    EXPECT_EQ(centre(), wxColour(200, 30, 30));
    // Both files change on disk: blue and grey now.
    plain("one.tif", 30, 30, 200);
    plain("two.tif", 90, 90, 90);
    viewer()->ReloadAll();
    Paint();
    EXPECT_EQ(centre(), wxColour(30, 30, 200));
    wxCommandEvent next(wxEVT_MENU, VID_NEXT_IMAGE);
    viewer()->ProcessWindowEvent(next);
    Paint();
    EXPECT_EQ(centre(), wxColour(90, 90, 90)) << "the other image was reloaded too";
}

// An HDR picture scrolled at 100% by keys and drags: the painted pixels
// after every move, taken together, are what they were when this test was
// written, so a faster tone mapping or painting paints the same picture.
TEST_F(Panel, HdrScrolledAt100PercentPaintsThePinnedPixels)
{
    _ImgColorSpace cs = ICS_RGB709;
    cs.dtype = IDTfloat;
    _ImgStruct im = dispt::MakeImage<float>(1600, 1200, &cs, [](int x, int y, int c) {
        return std::pow(2.0, ((x * 5 + y * 3) % 17 - 8) / 2.0) * (1 + 0.3 * c) * (1 + (x / 97 + y / 61) % 5);
    });
    const std::string path = dir.File("hdr.tif");
    ASSERT_TRUE(dispt::WritePicture(IWInterfaceTIFF, path, im));
    PfreeImage(&im);
    OpenFile(path, ZOOM_100_INDEX);
    ASSERT_TRUE(viewer()->GetCurrentIR()->IsHDR());
    uint64_t h = FNV1A_BASIS;
    auto take = [&] {
        panel()->Update();
        ASSERT_NE(panel()->bitmap(), nullptr);
        const wxImage shown = panel()->bitmap()->ConvertToImage();
        h = fnv1a(shown.GetData(), (size_t)shown.GetWidth() * shown.GetHeight() * 3, h);
    };
    take();
    for (int code : {WXK_DOWN, WXK_DOWN, WXK_PAGEDOWN, WXK_UP}) {
        ASSERT_TRUE(Key(code));
        take();
    }
    dragRight = true;
    Mouse(wxEVT_RIGHT_DOWN, 300, 300);
    for (const wxPoint& at : {wxPoint(290, 297), wxPoint(240, 280), wxPoint(251, 330)}) {
        Mouse(wxEVT_MOTION, at.x, at.y);
        take();
    }
    Mouse(wxEVT_RIGHT_UP, 251, 330);
    dragRight = false;
    take();
    EXPECT_EQ(Start(), wxPoint(405, 452));
    EXPECT_EQ(h, 4647252091331583881u);
}
