// The thumbnail grid on a display: cells painted at the four sizes
// (pixel probes and screenshots), clicks, the badge, the viewer, the info
// card under the held right button, the drag with its seam, and loading
// from a real thumbnail cache.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "browser_window.h"
#include "dragfiles.h"
#include "infocard.h"
#include "jrandom.h"
#include "pipeline/test_thumb_util.h"
#include "pmainw.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::Yield;

// A plain aggregate, so a colour can be written in place, as in {0, 0, 150}. Channels belong in 0
// to 255: Solid stores them as 8-bit samples and Near compares them with the bytes of a wxImage.
struct Rgb {
    int r, g, b;
};

// The colours lie far apart: each pair differs by at least 140 in some channel (red and violet by
// 140 in blue, red and yellow by 200 in green), so even the widest tolerance used here, 40, cannot
// take one for another.
const Rgb kRed = {220, 20, 20}, kYellow = {230, 220, 30}, kViolet = {120, 40, 160};

// Gives each test its own main window, temporary folder, thumbnail cache and visible grid. A test
// usually writes files with Solid, hands them to the catalog with Show, brings the cells up to
// date with UpdateThumbs and Finish, then probes the image from Paint. Paint draws into a bitmap
// of its own, so its result does not depend on what the display shows.
class GridTest : public bvtest::WxTest {
protected:
    // The order matters: gMain must exist before its thumbnailer gets the cache folder, and the
    // grid must exist before SetWindows registers it. Calls meant for the main frame go to a
    // recording double, whose counts the tests read.
    void SetUp() override
    {
        WxTest::SetUp();
        dispt::RegisterReaders();
        gMain = new PMainWindow;
        ASSERT_EQ(mkdir(dir.File("cache").c_str(), 0700), 0);
        ASSERT_TRUE(gMain->thumbnailer()->SetCacheDirectory(dir.File("cache").c_str()));
        frame = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(420, 330));
        // The frame owns the grid as its child window, so destroying the frame destroys the grid
        // too. Nothing here deletes either pointer directly.
        grid = new BrowserWindow(frame, 11200);
        gMain->SetWindows(doubles.frame, grid, &list);
        frame->Show();
        Yield();
        // The lambda reads the member at each call, so a test can switch between an active and an
        // inactive frame midway by assigning it.
        BrowserWindow::SetFrameActive([this] { return active; });
    }
    void TearDown() override
    {
        // The three hooks are static and outlast the fixture, while the functions given to them
        // capture the fixture or locals of a test body that has already returned. They are cleared
        // before Destroy and Yield, which can still run window events that would call them.
        BrowserWindow::SetFrameActive(nullptr);
        BrowserWindow::SetDragRunner(nullptr);
        BrowserWindow::SetClock(nullptr);
        // Destroy on a top-level window only queues the deletion, so the event loop gets a turn
        // before gMain goes. gMain is deleted last because the grid was registered with it and may
        // still use it while closing.
        frame->Destroy();
        Yield();
        delete gMain;
        gMain = nullptr;
        WxTest::TearDown();
    }
    // A w by h JPEG of one colour; its path.
    std::string Solid(const std::string& name, Rgb c, int w = 64, int h = 64)
    {
        // The function is asked for one sample at a time. It ignores the position and picks by
        // channel k alone, which makes the picture flat, so a probe anywhere inside it expects the
        // same colour.
        _ImgStruct im = dispt::MakeImage<uint8_t>(w, h, &ICS_sRGB, [c](int, int, int k) {
            return k == 0 ? c.r : k == 1 ? c.g : c.b;
        });
        const std::string path = dir.File(name);
        // JPEG is lossy, which is why probes of pictures allow a tolerance while probes of cards
        // and shadows ask for the exact colour. The check is an EXPECT because ASSERT macros
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceJPEG, path, im, 95));
        PfreeImage(&im);
        return path;
    }
    // Shows the records of the files, from the folder source; a file given
    // twice shows twice.
    void Show(const std::vector<std::string>& paths, const char* source = nullptr)
    {
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        // The source decides the shadow's colour: a folder path gives blue, while "*DB" gives the
        // colour of the catalog's state. A null source stands for the test's temporary folder.
        ctx->SetSource(source ? source : dir.path().c_str());
        for (const std::string& p : paths)
            ctx->Display().NewRecord() = dispt::RecordOf(p);
        grid->Redisplay();
    }
    // The client area as the paint handler draws it.
    wxImage Paint()
    {
        const wxSize size = grid->GetClientSize();
        wxBitmap bitmap(size.x, size.y);
        {
            // The inner scope ends the memory DC before the bitmap is converted. A bitmap still
            // selected into a DC may not have all its drawing in it yet.
            wxMemoryDC dc(bitmap);
            // Shifts the DC's origin by the scroll position, so PaintView can draw in the
            // coordinates of the whole grid and the bitmap receives just the part in view.
            grid->DoPrepareDC(dc);
            grid->PaintView(dc);
        }
        return bitmap.ConvertToImage();
    }
    // Loads every visible cell's final thumbnail.
    void Finish()
    {
        grid->ImproveDisplay(true);
        grid->ImproveDisplay(true);
    }
    // wxUIActionSimulator moves the real pointer and takes screen coordinates, whereas the grid's
    // cells are placed in client coordinates.
    wxPoint ScreenOf(int x, int y) const { return grid->ClientToScreen(wxPoint(x, y)); }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the doubles
    // and the list.
    bvtest::TempDir dir;
    bvtest::GuiDoubles doubles{true};
    bvtest::NullList list;
    wxFrame* frame = nullptr;
    BrowserWindow* grid = nullptr;
    bool active = true;
};

::testing::AssertionResult Near(const wxImage& im, int x, int y, Rgb want, int tolerance = 12)
{
    // Each channel may be off by the tolerance, bounds included: red 220 with 12 accepts 208 to
    // 232, and 0 asks for an exact match. The point must lie inside the image. Returning an
    // AssertionResult lets a failed EXPECT_TRUE print the place and both colours.
    const int r = im.GetRed(x, y), g = im.GetGreen(x, y), b = im.GetBlue(x, y);
    if (std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance &&
        std::abs(b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << r << "," << g
                                         << "," << b << " not " << want.r << "," << want.g
                                         << "," << want.b;
}

TEST_F(GridTest, FourSizesDrawCardsShadowsPicturesAndSelection)
{
    Show({Solid("red.jpg", kRed), Solid("yellow.jpg", kYellow), Solid("violet.jpg", kViolet)});
    // Cell 1, the yellow one, is selected, so each size shows both a cyan card and grey ones.
    gMain->context()->Select(1, true);
    const Rgb picture[] = {kRed, kYellow, kViolet};
    for (int d : {8, 4, 2, 1}) {
        SCOPED_TRACE("d = " + std::to_string(d));
        grid->set_tn_denom(d);
        // Dropping the final state makes Finish fetch pictures of the new size; otherwise the
        // bitmaps of the previous denominator would stay on the cards.
        grid->InvalidateThumbnails();
        grid->SetVirtualBrowserSize();
        grid->UpdateThumbs();
        Finish();
        const wxImage shown = Paint();
        // The geometry follows the denominator set last, so it is read inside the loop, after
        // set_tn_denom. The probes below derive from it and need no table of sizes.
        const GridGeometry& g = BrowserWindow::vis_params().geometry;
        const GridLayout l = grid->RowsCols();
        const int pic = g.PicSize();
        for (int i = 0; i < 3; ++i) {
            int x = 0, y = 0;
            GridCellCorner(g, l.cols, i, &x, &y);
            // A cell that does not fit wholly into the painted image is left out, since its probes
            // could fall outside the image's pixels.
            if (x + g.Cell().w > shown.GetWidth() || y + g.Cell().h > shown.GetHeight())
                continue;
            // Picture centred in its box, 5 pixels from the card's edges.
            EXPECT_TRUE(Near(shown, x + 5 + pic / 2, y + 5 + pic / 2, picture[i]));
            // The square files fill the picture box, so offset 5 is the picture's first pixel and
            // offset 4 is still card. The two probes together pin the margin to the pixel.
            EXPECT_TRUE(Near(shown, x + 5, y + 5, picture[i]));
            EXPECT_FALSE(Near(shown, x + 4, y + 30, picture[i]));
            // Card beside the picture: cyan when selected, grey otherwise.
            EXPECT_TRUE(Near(shown, x + 2, y + 30, i == 1 ? Rgb{0, 255, 255} : Rgb{230, 230, 230},
                             0));
            // Shadow right of the card: blue for folder records.
            EXPECT_TRUE(Near(shown, x + g.Card().w + 1, y + 30, {0, 0, 150}, 0));
        }
        bvtest::SaveScreenshot(grid, "grid_d" + std::to_string(d));
        grid->Refresh(false);
        grid->Update();
        Yield();
        EXPECT_FALSE(bvtest::IsBlankImage(bvtest::SaveScreenshot(grid, "grid_d" + std::to_string(d))));
    }
}

// A cache that cannot be written, or whose file cannot be opened, still
// shows every picture: the cached one from the cache, the others made.
TEST_F(GridTest, ACacheThatCannotBeWrittenOrOpenedStillShowsThePictures)
{
    const std::vector<std::string> files = {Solid("red.jpg", kRed), Solid("yellow.jpg", kYellow),
                                            Solid("violet.jpg", kViolet)};
    // Showing one file first puts only the red thumbnail into the cache, so the first case below
    // meets one cached picture and two that have to be made.
    Show({files[0]});
    Finish();
    gMain->thumbnailer()->SetCacheDirectory(nullptr);
    ASSERT_EQ(mkdir(dir.File("dbdir").c_str(), 0700), 0);
    // A directory stands where the database file would be, so the ordinary opener is enough to
    // make the second case fail to open it.
    ASSERT_EQ(mkdir(dir.File("dbdir/tncache.qvc").c_str(), 0700), 0);
    // The opener is a global function pointer. Each case swaps it just around SetCacheDirectory
    // and puts it back at once, so neither the rest of the case nor later tests run with the
    // refusing one.
    bool (*const savedOpen)(std::fstream*, const char*, std::ios::openmode) = PThumbOpenStream;
    const struct {
        const char* name;
        std::string folder;
        bool (*open)(std::fstream*, const char*, std::ios::openmode);
    } cases[] = {
        {"folder that cannot be written", dir.File("cache"), thumbt::RefuseWriting},
        {"database that cannot be opened", dir.File("dbdir"), savedOpen},
    };
    const Rgb picture[] = {kRed, kYellow, kViolet};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PThumbOpenStream = c.open;
        gMain->thumbnailer()->SetCacheDirectory(c.folder.c_str());
        PThumbOpenStream = savedOpen;
        Show(files);
        grid->InvalidateThumbnails();
        grid->UpdateThumbs();
        Finish();
        const wxImage shown = Paint();
        const GridGeometry& g = BrowserWindow::vis_params().geometry;
        const GridLayout l = grid->RowsCols();
        for (int i = 0; i < 3; ++i) {
            int x = 0, y = 0;
            GridCellCorner(g, l.cols, i, &x, &y);
            // Both checks are needed: the cell must have its final thumbnail, and that thumbnail
            // must show its own file's colour, not a neighbour's.
            EXPECT_TRUE(grid->thumbnail(i)->is_final()) << i;
            EXPECT_TRUE(Near(shown, x + 5 + g.PicSize() / 2, y + 5 + g.PicSize() / 2, picture[i]))
                << i;
        }
        gMain->thumbnailer()->SetCacheDirectory(nullptr);
    }
}

TEST_F(GridTest, ShadowTellsTheCatalogStatus)
{
    const std::string path = Solid("red.jpg", kRed);
    const std::string catalog = dir.File("c.qvc");
    ASSERT_TRUE(gMain->OpenCatalog(catalog.c_str()));
    Show({path}, "*DB");
    const GridGeometry& g = BrowserWindow::vis_params().geometry;
    EXPECT_TRUE(grid->thumbnail(0)->in_catalog());
    // Cell 0 starts at (0, 0), so the column Card().w + 1 lies in the shadow to the right of its
    // card, as in the test of the four sizes.
    EXPECT_TRUE(Near(Paint(), g.Card().w + 1, 30, {0, 130, 0}, 0)) << "in the open catalog";
    gMain->catalog()->CloseDB();
    // The same catalog is closed and opened again with the read-only flag, and the record is shown
    // anew, so the dark red shadow can only come from the changed state.
    ASSERT_TRUE(gMain->catalog()->OpenDB(catalog.c_str(), true));
    Show({path}, "*DB");
    EXPECT_TRUE(Near(Paint(), g.Card().w + 1, 30, {140, 0, 0}, 0)) << "read-only catalog";
    gMain->catalog()->CloseDB();
}

TEST_F(GridTest, NoCellsPaintsOnlyTheBackground)
{
    Show({});
    // Without records the grid must not be taller than the window, or an empty view could be
    // scrolled.
    EXPECT_EQ(grid->GetVirtualSize().y <= grid->GetClientSize().y, true);
    const wxImage shown = Paint();
    const wxColour back = grid->GetBackgroundColour();
    // The first probe is where the first card's picture would begin, the second well inside the
    // same place, so a leftover card would show at either.
    EXPECT_TRUE(Near(shown, 5, 5, {back.Red(), back.Green(), back.Blue()}, 0));
    EXPECT_TRUE(Near(shown, 100, 100, {back.Red(), back.Green(), back.Blue()}, 0));
}

TEST_F(GridTest, SizeChangeKeepsOldBitmapsCentredUntilUpgraded)
{
    Show({Solid("red.jpg", kRed)});
    grid->set_tn_denom(8);
    grid->InvalidateThumbnails();
    grid->UpdateThumbs();
    Finish();
    Paint();
    // The starting point of the test: a final bitmap made for d = 8 is 26 pixels wide.
    ASSERT_EQ(grid->thumbnail(0)->bitmap()->GetWidth(), 26);
    grid->set_tn_denom(2);
    grid->InvalidateThumbnails();
    grid->SetVirtualBrowserSize();
    // UpdateThumbs runs without Finish here, so the cell still holds its 26-pixel bitmap while the
    // card has already grown to the size of d = 2.
    grid->UpdateThumbs();
    const wxImage shown = Paint();
    // The 26-pixel picture centred in the 156-wide card's picture box.
    const int left = (156 - 26) / 2;
    // left is 65, so the small picture covers columns 65 to 90. The probe works out to (78, 78),
    // the middle of the picture box: 65 + 13 across and 5 + 73 down.
    EXPECT_TRUE(Near(shown, left + 13, 5 + 146 / 2 - 13 + 13, kRed, 20));
    EXPECT_FALSE(Near(shown, 5, 5, kRed, 20)) << "not drawn at the box's corner";
    EXPECT_FALSE(grid->thumbnail(0)->is_final());
    Finish();
    Paint();
    EXPECT_EQ(grid->thumbnail(0)->bitmap()->GetWidth(), 146) << "upgraded to the new size";
}

TEST_F(GridTest, CaptionsAndSoundBadge)
{
    const std::string a = Solid("a.jpg", kRed);
    const std::string b = Solid("b.jpg", kYellow);
    std::ofstream(dir.File("b.WAV")) << "RIFF\x24\0\0\0WAVEfmt ";
    Show({a, b});
    gMain->catalog()->Display()[0].SetField(PDBFtitle, "A title that is far too long for a card");
    grid->set_tn_denom(2);
    grid->SetVirtualBrowserSize();
    grid->UpdateThumbs();
    Finish();
    EXPECT_FALSE(gMain->has_sound(0));
    EXPECT_TRUE(gMain->has_sound(1)) << "checked when its final thumbnail came";
    const wxImage shown = Paint();
    // Badge at (1, 1) of the second card, over its picture.
    int badgeDark = 0, captionDark = 0;
    // Scans rows 150 to 169 under the first picture. The card is light and the picture's red
    // channel is about 220, so even row 150, the picture's last, adds nothing: a red value below
    // 120 comes from the caption's letters.
    for (int y = 166 - 15 - 1; y < 166 + 4; ++y)
        for (int x = 5; x < 151; ++x)
            captionDark += shown.GetRed(x, y) < 120;
    for (int y = 2; y < 16; ++y)
        for (int x = 165 + 2; x < 165 + 16; ++x)
            badgeDark += !Near(shown, x, y, kYellow, 40);
    EXPECT_GT(captionDark, 20) << "a caption is drawn";
    EXPECT_GT(badgeDark, 20) << "the badge is drawn";
    bvtest::SaveScreenshot(grid, "grid_captions_badge");
    grid->Refresh(false);
    grid->Update();
    Yield();
    bvtest::SaveScreenshot(grid, "grid_captions_badge");
}

// ------------------------------------------------------------ the mouse

class GridMouseTest : public GridTest {
protected:
    // Eight records, p0 to p7, even ones yellow and odd ones red, painted at d = 4. The fixed
    // points used by the mouse tests, such as the gap at (82, 40) and the default offsets of Cell,
    // hold for this size only.
    void SetUp() override
    {
        GridTest::SetUp();
        std::vector<std::string> paths;
        for (int k = 0; k < 8; ++k)
            paths.push_back(Solid("p" + std::to_string(k) + ".jpg", k % 2 ? kRed : kYellow));
        // Record 3 has a sound note.
        std::ofstream(dir.File("p3.WAV")) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
        Show(paths);
        grid->set_tn_denom(4);
        grid->SetVirtualBrowserSize();
        grid->UpdateThumbs();
        Finish();
        grid->Refresh(false);
        Yield();
    }
    // The middle of cell i's picture, on the screen.
    wxPoint Cell(int i, int dx = 38, int dy = 38) const
    {
        // The default offset of 38 is the 5-pixel margin plus half the picture at d = 4. Other
        // offsets aim elsewhere on the card: (8, 8) hits the badge in its corner. The corner is
        // taken in grid coordinates, so the view has to be at the top.
        int x = 0, y = 0;
        GridCellCorner(BrowserWindow::vis_params().geometry, grid->RowsCols().cols, i, &x, &y);
        return ScreenOf(x + dx, y + dy);
    }
    // The simulated click takes no modifiers, so the keys are really pressed before it and
    // released after it, in reverse order. The yields between the steps let each event arrive
    // before the next one; a key left down would change the clicks that follow.
    void ClickAt(const wxPoint& p, int modifiers = 0)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(p);
        Yield(3);
        if (modifiers & wxMOD_SHIFT)
            sim.KeyDown(WXK_SHIFT);
        if (modifiers & wxMOD_CONTROL)
            sim.KeyDown(WXK_CONTROL);
        Yield(2);
        sim.MouseClick();
        Yield(3);
        if (modifiers & wxMOD_CONTROL)
            sim.KeyUp(WXK_CONTROL);
        if (modifiers & wxMOD_SHIFT)
            sim.KeyUp(WXK_SHIFT);
        Yield(3);
    }
    // Joins the indices of the selected cells into one string, "1234" for cells 1 to 4. This is
    // unambiguous only below ten cells, which the eight records keep to.
    std::string Selected() const
    {
        std::string s;
        for (int i = 0; i < grid->th_num(); ++i)
            if (gMain->context()->IsSelected(i))
                s += std::to_string(i);
        return s;
    }
};

TEST_F(GridMouseTest, ClicksWithShiftAndCommandSelectAndUpdateTheMenus)
{
    ClickAt(Cell(1));
    EXPECT_EQ(Selected(), "1");
    // Shift extends the selection from the cell clicked before, 1, up to 4, while Control adds
    // cell 6 without touching the rest.
    ClickAt(Cell(4), wxMOD_SHIFT);
    EXPECT_EQ(Selected(), "1234");
    ClickAt(Cell(6), wxMOD_CONTROL);
    EXPECT_EQ(Selected(), "12346");
    // Keeping the selection on such a press is what lets a drag carry several files: the drag test
    // presses on one of two selected cells and expects both to be offered.
    ClickAt(Cell(2));
    EXPECT_EQ(Selected(), "12346") << "a press on a selected cell keeps the selection";
    ClickAt(ScreenOf(82, 40));
    EXPECT_EQ(Selected(), "") << "the gap between cells clears it";
    // Five clicks have been made, and each must have told the frame to update its menus at least
    // once.
    EXPECT_GE(doubles.frame->Count("select_gui_update"), 5);
}

TEST_F(GridMouseTest, BadgeClickPlaysTheNoteAndKeepsTheSelection)
{
    const std::string note = dir.File("p3.WAV");
    const std::string bin = dir.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    const std::string log = dir.File("played");
    // Either player may be the one launched, so both names get a script that appends its second
    // argument, the note's path, to the log. The scripts work with a PATH of one folder because
    // /bin/sh is named in full and printf is built into the shell.
    for (const char* player : {"pw-play", "aplay"}) {
        const std::string script = bin + "/" + player;
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log << "'\n";
        chmod(script.c_str(), 0700);
    }
    ASSERT_TRUE(gMain->has_sound(3));
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With only the script folder on the PATH, no player installed on the machine can be found and
    // started instead.
    setenv("PATH", bin.c_str(), 1);
    // Selects cell 1 first, so that the badge click on cell 3 has a selection it could wrongly
    // replace.
    ClickAt(Cell(1));
    ClickAt(Cell(3, 8, 8));
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(Selected(), "1") << "the badge click keeps the selection";
    // The player runs on its own: on a busy machine it may take seconds
    // to start, and its line may be read before it is whole.
    std::string played;
    // Waits up to 30 seconds, 1500 rounds of 20 ms, until the log ends in a newline. Stopping at
    // the first non-empty read could catch half a path.
    for (int k = 0; k < 1500 && (played.empty() || played.back() != '\n'); ++k) {
        wxMilliSleep(20);
        played = bvtest::ReadFile(log);
    }
    // The scripts append, so an exact match also rules out a second line already written by
    // another play.
    EXPECT_EQ(played, note + "\n");
    ClickAt(Cell(5, 8, 8));
    EXPECT_EQ(Selected(), "5") << "no note: the badge corner selects as usual";
}

TEST_F(GridMouseTest, DoubleClickOpensTheViewer)
{
    wxUIActionSimulator sim;
    sim.MouseMove(Cell(2));
    Yield(3);
    sim.MouseDblClick();
    Yield(5);
    EXPECT_EQ(doubles.imager->Count("OpenImager"), 1);
    // The argument is the index of the cell under the pointer, and the first press of the pair
    // also leaves that cell selected.
    EXPECT_EQ(doubles.imager->Last(), "OpenImager(2)");
    EXPECT_EQ(Selected(), "2");
}

// Under Xvfb without a window manager a simulated right press makes GTK
// bounce the focus and release the button at once, so the held button is
// sent to the grid as the toolkit's own mouse events.
wxMouseEvent RightButton(wxEventType type, const wxPoint& client, bool down)
{
    // The right-button flag is set apart from the event's type. A motion event with the flag off
    // therefore stands for a release the grid was not told about.
    wxMouseEvent e(type);
    e.SetPosition(client);
    e.SetRightDown(down);
    return e;
}

TEST_F(GridMouseTest, HeldRightButtonShowsTheCardUntilRelease)
{
    // The window is enlarged to give the card room, as a small view cuts it. This changes the
    // number of columns, so the layout is redone first and only then is the position of cell 1
    // asked for.
    frame->SetSize(760, 560);
    Yield();
    grid->SetVirtualBrowserSize();
    grid->UpdateThumbs();
    Finish();
    gMain->catalog()->Display()[1].SetField(PDBFtitle, "Red square");
    gMain->catalog()->Display()[1].SetField(PDBFkeyword, "red");
    const wxPoint at = grid->ScreenToClient(Cell(1));
    // The parameter binds to temporaries, yet inside the lambda e is an ordinary lvalue, as
    // ProcessEvent requires. Events go straight to the grid's handler without the display server.
    auto send = [this](wxEvent&& e) { grid->GetEventHandler()->ProcessEvent(e); };
    send(RightButton(wxEVT_RIGHT_DOWN, at, true));
    EXPECT_EQ(grid->info_cell(), 1);
    send(RightButton(wxEVT_MOTION, at + wxPoint(3, 3), true));
    EXPECT_EQ(grid->info_cell(), 1) << "held while moving";
    grid->Refresh(false);
    grid->Update();
    Yield(3);
    bvtest::SaveScreenshot(grid, "grid_info_card");
    send(RightButton(wxEVT_RIGHT_UP, at, false));
    EXPECT_EQ(grid->info_cell(), -1) << "released";

    // Each block from here on presses again, because the one before ended with the card hidden,
    // and then tries another way in which the hold can end.
    send(RightButton(wxEVT_RIGHT_DOWN, at, true));
    send(RightButton(wxEVT_LEAVE_WINDOW, at, true));
    EXPECT_EQ(grid->info_cell(), -1) << "the pointer left";

    send(RightButton(wxEVT_RIGHT_DOWN, at, true));
    wxFocusEvent lost(wxEVT_KILL_FOCUS);
    send(std::move(lost));
    EXPECT_EQ(grid->info_cell(), -1) << "focus lost";

    send(RightButton(wxEVT_RIGHT_DOWN, at, true));
    send(RightButton(wxEVT_MOTION, at, false));
    EXPECT_EQ(grid->info_cell(), -1) << "motion with the button up";

    send(RightButton(wxEVT_RIGHT_DOWN, grid->ScreenToClient(ScreenOf(82, 40)), true));
    EXPECT_EQ(grid->info_cell(), -1) << "no card in the gap";
}

TEST(InfoCardLayout, ClampedIntoTheView)
{
    // The view starts at y = 1000, as in a scrolled grid, so clamping has to use the view's own
    // corner and not zero. A press at 400 gives x = 400 - 168 = 232; at 790 the card would pass
    // the edge and stops at 800 - 336 = 464; at 10 it would start at -158 and is moved to 0.
    const wxRect view(0, 1000, 800, 600);
    const struct {
        wxPoint press;
        wxRect view;
        wxRect card;
        const char* why;
    } rows[] = {
        {{400, 1300}, view, {232, 1300 - 130 - 8, 336, 284}, "centred on the press"},
        {{790, 1300}, view, {464, 1162, 336, 284}, "pushed left at the right edge"},
        {{10, 1010}, view, {0, 1000, 336, 284}, "raised to the view's corner"},
        {{400, 1590}, view, {232, 1316, 336, 284}, "pushed up at the bottom"},
        {{100, 100}, {0, 0, 200, 150}, {0, 0, 200, 150}, "a small view cuts the card"},
    };
    for (const auto& r : rows) {
        const wxRect card = InfoCardRect(r.press, r.view, 240, 20);
        EXPECT_EQ(card, r.card) << r.why << ": " << card.x << "," << card.y << " "
                                << card.width << "x" << card.height;
    }
}

// ------------------------------------------------------------ the drag

// The file managers' reading of "text/uri-list": CR LF lines of
// "file://" and %XX escapes, decoded here apart from the program's own.
std::vector<std::string> DecodeUriList(const std::string& list)
{
    std::vector<std::string> paths;
    std::string line;
    // Collects characters up to each CR LF pair and then decodes the finished line. A final lone
    // character compares unequal to the pair, so it joins the line and makes the check after the
    // loop fail.
    for (size_t k = 0; k < list.size(); ++k) {
        if (list.compare(k, 2, "\r\n") != 0) {
            line += list[k];
            continue;
        }
        // Steps over the CR; the loop's own increment then passes the LF.
        ++k;
        EXPECT_EQ(line.compare(0, 7, "file://"), 0) << line;
        std::string path;
        for (size_t j = 7; j < line.size(); ++j)
            if (line[j] == '%') {
                // Two hex digits make one byte: "%20" gives 32, a space. Skipping two more
                // characters, together with the loop's increment, moves past the whole escape.
                // Text that is not hex would make std::stoi throw.
                path += char(std::stoi(line.substr(j + 1, 2), nullptr, 16));
                j += 2;
            } else {
                path += line[j];
            }
        paths.push_back(path);
        line.clear();
    }
    EXPECT_TRUE(line.empty()) << "every line ends in CR LF";
    return paths;
}

TEST_F(GridMouseTest, DragOffersTheFilesAndDropReorders)
{
    long long now = 0;
    // The clock stands still at 0, so the half-second wait before scrolling cannot run out during
    // the drag and the cells stay where the test computed them.
    BrowserWindow::SetClock([&now] { return now; });
    std::vector<std::string> offered;
    bool insideDrag = false;
    // Takes the place of the toolkit's own drag loop and is called while the mouse move is being
    // handled. All that happens during the drag is therefore checked in here, and the results the
    // test needs later are stored in its locals.
    BrowserWindow::SetDragRunner([&](BrowserWindow* g, wxDataObject& data) {
        insideDrag = g->dragging();
        const wxDataFormat uris("text/uri-list");
        // The buffer must have the size the data object reports before GetDataHere fills it, since
        // that call gets no length.
        std::string bytes(data.GetDataSize(uris), '\0');
        data.GetDataHere(uris, &bytes[0]);
        offered = DecodeUriList(bytes);
        // Over the grid, in the left half of cell 6: a drag-over event
        // moves, auto-scrolls and paints.
        int x = 0, y = 0;
        GridCellCorner(BrowserWindow::vis_params().geometry, g->RowsCols().cols, 6, &x, &y);
        // Ten pixels into cell 6 is its left half, so the mark goes before that cell and the
        // insertion index is 6.
        g->set_pointer(x + 10, y + 30);
        // Half the window's height lies outside both scroll bands, so this call takes the path of
        // a drag-over event without moving the view.
        g->AutoScroll(g->GetClientSize().y / 2);
        g->Refresh(false);
        g->Update();
        Yield(3);
        bvtest::SaveScreenshot(g, "grid_drag_mark_outline");
        // The image is dropped; the call runs the paint code once more with the insertion mark and
        // the outline present.
        Paint();
        EXPECT_EQ(g->insertion_index(), 6);
        EXPECT_TRUE(g->FinishDrag());
    });
    ClickAt(Cell(0));
    ClickAt(Cell(1), wxMOD_SHIFT);
    wxUIActionSimulator sim;
    sim.MouseMove(Cell(1));
    Yield(3);
    sim.MouseDown();
    Yield(3);
    // The two moves bracket the drag threshold: (4, 1) from the press must not start a drag, (4,
    // 3) must. The yield after each lets the grid handle the motion before the next one comes.
    sim.MouseMove(Cell(1, 38 + 4, 38 + 1));
    Yield(3);
    EXPECT_TRUE(offered.empty()) << "a move of (4, 1) is no drag";
    sim.MouseMove(Cell(1, 38 + 4, 38 + 2 + 1));
    Yield(5);
    sim.MouseUp();
    Yield(3);
    EXPECT_TRUE(insideDrag);
    EXPECT_EQ(offered, (std::vector<std::string>{dir.File("p0.jpg"), dir.File("p1.jpg")}));
    EXPECT_FALSE(grid->dragging());
    // Records 0 and 1 now stand before what was record 6.
    const DBRecordList& shown = gMain->context()->Display();
    std::string order;
    // The files are named p0.jpg to p7.jpg, so character 1 of each name is the record's old index.
    for (int i = 0; i < shown.GetSize(); ++i)
        order += PDBgetField(shown[i], PDBFfile).GetString(0)[1];
    // Taking 0 and 1 out of 01234567 leaves 234567, and putting them in before 6 gives 23450167.
    EXPECT_EQ(order, "23450167");
}

TEST_F(GridTest, AutoScrollWaitsHalfASecondThenStepsAtOnce)
{
    const std::string a = Solid("a.jpg", kRed);
    // Forty records of one file make the grid taller than the window, so there is something to
    // scroll, at the cost of a single JPEG.
    Show(std::vector<std::string>(40, a));
    long long now = 1000;
    BrowserWindow::SetClock([&now] { return now; });
    const int h = grid->GetClientSize().y;
    // GetViewStart answers in scroll units, not pixels, so the values 1 and 2 below count scroll
    // steps.
    auto top = [this] {
        int vx = 0, vy = 0;
        grid->GetViewStart(&vx, &vy);
        return vy;
    };
    grid->AutoScroll(10);
    EXPECT_EQ(top(), 0) << "never above the top";
    grid->AutoScroll(h);
    EXPECT_EQ(top(), 0) << "the first scroll waits";
    // The clock goes from 1000 to 1499, one millisecond short of the wait, and then to 1500 below.
    now += 499;
    grid->AutoScroll(h - 1);
    EXPECT_EQ(top(), 0);
    now += 1;
    // The time is up, but the pointer is between the bands. The call must neither scroll nor start
    // the wait afresh, since the next one scrolls at the same clock value.
    grid->AutoScroll(h / 2);
    EXPECT_EQ(top(), 0) << "outside the bands nothing moves";
    grid->AutoScroll(h);
    EXPECT_EQ(top(), 1) << "after 500 ms, one unit";
    // The clock has not moved since the last scroll, so the wait applies to the first step and not
    // to each one.
    grid->AutoScroll(h);
    EXPECT_EQ(top(), 2) << "then at once";
    grid->AutoScroll(10);
    EXPECT_EQ(top(), 1) << "and up again";

    // The band follows the size chosen now: 33 pixels at d = 4, 20 at d = 8.
    grid->AutoScroll(h - 25);
    EXPECT_EQ(top(), 2);
    grid->set_tn_denom(8);
    // The same pointer position, 25 pixels above the bottom, lies inside the band of 33 but
    // outside that of 20. A band kept from the earlier size would scroll here.
    grid->AutoScroll(h - 25);
    EXPECT_EQ(top(), 2) << "outside the smaller band";
}

// ------------------------------------------------------------ loading

class GridLoadTest : public GridTest {
protected:
    // n records over ten distinct files.
    void ShowMany(int n)
    {
        // Record i shows file i % 10, so a thousand records need only ten JPEGs, while the grid
        // still keeps a separate cell for each record.
        std::vector<std::string> files;
        for (int k = 0; k < 10; ++k)
            files.push_back(Solid("f" + std::to_string(k) + ".jpg", {20 * k, 100, 200 - 10 * k},
                                  48, 36));
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i)
            paths.push_back(files[size_t(i % 10)]);
        Show(paths);
    }
    // One idle event; whether it asked for more.
    bool Idle()
    {
        // Sends the event straight to the grid. A handler calls RequestMore when work is left, and
        // wxWidgets then sends another idle event; a false result is what lets the program come to
        // rest.
        wxIdleEvent idle;
        grid->ProcessWindowEvent(idle);
        return idle.MoreRequested();
    }
    int Finals() const
    {
        int n = 0;
        for (int i = 0; i < grid->th_num(); ++i)
            n += grid->thumbnail(i)->is_final();
        return n;
    }
};

TEST_F(GridLoadTest, QuickAtOnceThenOneFinalPerIdleWhileTheFrameIsActive)
{
    ShowMany(60);
    const int first = grid->GetFirstVisibleThumbnail();
    const int last = grid->GetLastVisibleThumbnail();
    ASSERT_GT(last, first);
    for (int i = first; i <= last; ++i)
        EXPECT_TRUE(grid->thumbnail(i)->has_img()) << "quick thumbnail at once: " << i;
    EXPECT_FALSE(grid->thumbnail(last + 1)->has_img()) << "nothing below the view";
    // No yield has run since the records were shown. A real idle event at this point would already
    // have made a final thumbnail, as the frame counts as active.
    EXPECT_EQ(Finals(), 0);

    active = false;
    EXPECT_FALSE(Idle());
    EXPECT_EQ(Finals(), 0) << "none while another window is active";
    active = true;
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Finals(), 1);
    EXPECT_TRUE(grid->thumbnail(first)->is_final()) << "visible cells first";
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Finals(), 2);

    // A denominator of 0 means that the list is shown in place of the grid; both loaders must then
    // do nothing and report 0.
    grid->set_tn_denom(0);
    EXPECT_EQ(grid->ImproveDisplay(false), 0) << "none while the list is shown";
    EXPECT_EQ(grid->UpdateThumbs(), 0);
    grid->set_tn_denom(4);

    int steps = 0;
    // The bound turns an idle loop that does not end into a failed check instead of a hanging
    // test.
    while (Idle() && steps < 1000)
        ++steps;
    EXPECT_EQ(Finals(), last - first + 1) << "at the top, nothing lies above the view";
    // Taking the final mark from one cell must be enough for the next idle event to find it and
    // load it again.
    grid->thumbnail(first)->set_final(false);
    EXPECT_TRUE(Idle()) << "set_final(false) fetches again";
    EXPECT_TRUE(grid->thumbnail(first)->is_final());
    grid->set_tn_denom(8);
    grid->InvalidateThumbnails();
    EXPECT_EQ(Finals(), 0) << "a size change fetches all again";
    EXPECT_TRUE(Idle());
}

TEST_F(GridLoadTest, ScrolledViewGetsQuickThumbnailsBeforeIdle)
{
    ShowMany(200);
    // With the frame inactive, idle events make no final thumbnails, so the images found below
    // must come from the scroll and its repaint.
    active = false;
    grid->Scroll(0, 100);
    grid->Refresh(false);
    grid->Update();
    Yield();
    const int first = grid->GetFirstVisibleThumbnail();
    const int last = grid->GetLastVisibleThumbnail();
    // The view must have moved well below the cells filled at the start, or the loop would only
    // look at images that were there before the scroll.
    ASSERT_GT(first, 20);
    for (int i = first; i <= last; ++i)
        EXPECT_TRUE(grid->thumbnail(i)->has_img()) << "cell " << i << " blank after the scroll";
}

TEST_F(GridLoadTest, IdleLoopEndsInTheMiddleOfAThousandRecords)
{
    ShowMany(1000);
    const GridLayout l = grid->RowsCols();
    // Scroll takes units of 10 pixels, so the pixel offset of the middle row, its number times the
    // row pitch, is divided by 10.
    grid->Scroll(0, l.rows / 2 * BrowserWindow::vis_params().geometry.Pitch().h / 10);
    grid->UpdateThumbs();
    const int first = grid->GetFirstVisibleThumbnail();
    const int last = grid->GetLastVisibleThumbnail();
    ASSERT_GT(first, 400);
    // Counts for each cell how often it went from not final to final. The vector below keeps the
    // state after the step before, so a cell that loses its image and gets it back counts twice.
    std::map<int, int> made;
    int steps = 0;
    std::vector<bool> was(size_t(grid->th_num()), false);
    // The loader reports a value above 0 while it still has work. It may drop images to stay
    // within the bound, and if it then fetched the dropped ones again it would run for ever; the
    // counts and the step limit both guard against that.
    while (steps < 3000 && grid->ImproveDisplay(false) > 0) {
        ++steps;
        for (int i = 0; i < grid->th_num(); ++i) {
            const bool now = grid->thumbnail(i)->is_final();
            if (now && !was[size_t(i)])
                ++made[i];
            was[size_t(i)] = now;
        }
    }
    EXPECT_LT(steps, 3000) << "the idle loop must end";
    EXPECT_FALSE(Idle()) << "and idle stops asking";
    for (const auto& m : made)
        EXPECT_EQ(m.second, 1) << "cell " << m.first << " made more than once";
    EXPECT_LE(grid->held_images(), MAX_THUMBS);
    // The running count and the memory footprint must agree, so an image that is released without
    // being counted off shows here.
    EXPECT_EQ(grid->held_images(), grid->MemoryFootprint());
    int above = 0;
    for (int i = 0; i < first; ++i)
        above += grid->thumbnail(i)->is_final();
    EXPECT_GT(above, 0) << "cells above the view were upgraded while there was room";
    for (int i = first; i <= last; ++i)
        EXPECT_TRUE(grid->thumbnail(i)->is_final());
    for (int i = last + 1; i < grid->th_num(); ++i)
        EXPECT_FALSE(grid->thumbnail(i)->has_img()) << "never below the view";
}

TEST_F(GridLoadTest, AllVisibleCellsKeepTheirImagesPastTheBound)
{
    // A large window with the smallest cards is needed to have more cells in view than MAX_THUMBS,
    // which the assertion below confirms before anything rests on it.
    frame->SetSize(1200, 900);
    Yield();
    ShowMany(400);
    grid->set_tn_denom(8);
    grid->SetVirtualBrowserSize();
    grid->UpdateThumbs();
    const int visible = grid->GetLastVisibleThumbnail() - grid->GetFirstVisibleThumbnail() + 1;
    ASSERT_GT(visible, MAX_THUMBS);
    // The bound gives way to the view: cells on screen keep their images even when there are more
    // of them than the bound allows.
    EXPECT_EQ(grid->held_images(), visible);
    int steps = 0;
    while (grid->ImproveDisplay(false) > 0 && steps < 2000)
        ++steps;
    // A count above the number of visible cells would mean that some cell was dropped and made
    // again, or that cells above the view were loaded with no room left for them.
    EXPECT_EQ(steps, visible) << "each visible cell once, none above";
    EXPECT_EQ(grid->held_images(), visible);
}

// ------------------------------------------------------------ painted pixels

// FNV-1a over the image's RGB bytes, continuing from h.
uint64_t PixelDigest(const wxImage& im, uint64_t h = 1469598103934665603ull)
{
    const unsigned char* p = im.GetData();
    const size_t n = size_t(im.GetWidth()) * size_t(im.GetHeight()) * 3;
    // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from FNV-1.
    // The product wraps modulo 2 to the 64th, as unsigned arithmetic defines.
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Adds a varied set of records and one fixed way of painting them at a given size. Its tests
// compare whole images, so whatever could change a pixel between runs (the random sequence, the
// badge, the files, titles and selection) is settled in ShowVariety.
class GridPaintTest : public GridTest {
protected:
    // Cards of many kinds: pictures wide and tall, a long title, a
    // non-ASCII one, a one-letter one, file names, a sound note, two
    // selected.
    void ShowVariety()
    {
        // The codecs' dither draws from one sequence for the whole program.
        jr_srand(1);
        // The badge from the source tree where no program's resources were
        // copied beside the tests (builds of the tests alone).
        ThumbVisualParams& draw = BrowserWindow::vis_params();
        if (!draw.LoadBadge()) {
            wxImage png;
            EXPECT_TRUE(png.LoadFile(BV_SOURCE_DIR "/resources/control_play.png", wxBITMAP_TYPE_PNG));
            draw.badge = wxBitmap(png);
        }
        std::vector<std::string> paths;
        // k % 3 picks the shape: 0 gives 40 by 64, 1 gives 64 by 40, 2 gives a square. The colours
        // stay within 0 to 255 up to k = 13, which gives (225, 44, 146).
        for (int k = 0; k < 14; ++k)
            paths.push_back(Solid("v" + std::to_string(k) + ".jpg",
                                  {30 + 15 * k, 200 - 12 * k, (90 * k) % 256}, k % 3 ? 64 : 40,
                                  k % 3 == 1 ? 40 : 64));
        // The length 16 is given because the header contains zero bytes, at which a plain C string
        // would end.
        std::ofstream(dir.File("v2.WAV")) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
        Show(paths);
        auto& shown = gMain->catalog()->Display();
        shown[0].SetField(PDBFtitle, "A title that is far too long for any card of the grid");
        // The escapes are UTF-8 sequences of two and three bytes, so cutting this caption also has
        // to cope with characters longer than one byte.
        shown[3].SetField(PDBFtitle, "\xc3\x96lberg \xe2\x80\x93 Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
        shown[5].SetField(PDBFtitle, "W");
        gMain->context()->Select(1, true);
        gMain->context()->Select(3, true);
    }
    // Every cell of the view final at denominator d, painted.
    wxImage PaintAt(int d)
    {
        // The denominator comes first, as the layout and the thumbnails depend on it. Invalidating
        // then makes Finish fetch each visible picture at the new size, so the painted image holds
        // no bitmap from the size before.
        grid->set_tn_denom(d);
        grid->InvalidateThumbnails();
        grid->SetVirtualBrowserSize();
        grid->UpdateThumbs();
        Finish();
        return Paint();
    }
};

// Pins the grid's painted pixels at all four sizes, so that a faster paint
// proves it draws the same.
TEST_F(GridPaintTest, PaintedPixelsAtTheFourSizesKeepTheirDigest)
{
    ShowVariety();
    uint64_t h = 1469598103934665603ull;
    for (int d : {8, 4, 2, 1}) {
        const wxImage shown = PaintAt(d);
        ASSERT_EQ(shown.GetWidth(), grid->GetClientSize().x);
        // The digest of one size is the start value for the next, so the order 8, 4, 2, 1 is part
        // of the expected number.
        h = PixelDigest(shown, h);
    }
    // One differing byte at any size changes the result, so fonts and drawing libraries count as
    // well as the grid's own code. On a mismatch the new value is printed in hex, but not the size
    // at which it arose.
    EXPECT_EQ(h, 0xb07b1cea86a27de8ull) << std::hex << h;
}

// A caption served a cut kept for another gets the cut its own measure
// gives in the caption font: numbered names, and texts whose letters after
// the kept beginning pair with the ones before it (kerning pairs, the
// letters of ligatures) or join them.
TEST_F(GridPaintTest, CaptionCutsKeptForOthersAreTheirOwn)
{
    wxBitmap bitmap(200, 40);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxFont(7, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    std::vector<wxString> texts;
    // Names from IMG_001000.jpg to IMG_001399.jpg in steps of 3 share a long beginning and differ
    // in digits only, which gives a kept cut many chances to serve another caption.
    for (int i = 0; i < 400; i += 3)
        texts.push_back(wxString::Format("IMG_%06d.jpg", 1000 + i));
    const char* const starts[] = {"IMG_", "AVAT", "office", "Wy", "r.T", "Iff", "WAVE To"};
    const char* const letters[] = {"A", "V", "f", "i", "l", "T", "o", ".", "W", "y", "1", " "};
    for (const char* start : starts)
        for (const char* a : letters)
            for (const char* b : letters)
                texts.push_back(wxString(start) + a + b + "fi.jpg");
    ThumbVisualParams& draw = BrowserWindow::vis_params();
    int served = 0;
    for (int width : {4, 12, 20, 26, 35, 48, 66}) {
        for (const wxString& text : texts) {
            SCOPED_TRACE((text + " at " + std::to_string(width)).ToStdString());
            const wxSize full = dc.GetTextExtent(text);
            // The expected caption is worked out without any kept cut: the text itself if it fits,
            // else a cut by the DC's real measure, where each entry is the width of the text up to
            // and including that character.
            const wxString own = full.x <= width ? text : CutToWidth(text, width, [&dc](const wxString& t) {
                wxArrayInt w;
                dc.GetPartialTextExtents(t, w);
                return std::vector<int>(w.begin(), w.end());
            });
            wxSize whole;
            const CaptionCut cut = draw.CutCaption(dc, text, width, &whole);
            // The whole size stays at its default when the caption was not measured, which tells
            // that a kept cut served it.
            served += whole == wxDefaultSize;
            EXPECT_EQ(cut.shown, own);
            EXPECT_EQ(cut.height, full.y);
        }
    }
    // Without this check the test could pass with each caption measured afresh, and the comparison
    // above would say nothing about shared cuts.
    EXPECT_GT(served, int(texts.size()) / 2) << "kept cuts served other captions";
}

// A paint of part of the window (an upgraded cell, the strip a scroll
// uncovers) draws there what a whole paint draws.
TEST_F(GridPaintTest, PaintOfAnAreaDrawsWhatTheWholePaintDrawsThere)
{
    ShowVariety();
    const wxImage whole = PaintAt(4);
    const GridGeometry& g = BrowserWindow::vis_params().geometry;
    int x = 0, y = 0;
    GridCellCorner(g, grid->RowsCols().cols, 5, &x, &y);
    const wxSize client = grid->GetClientSize();
    const wxRect areas[] = {
        wxRect(x, y, g.Cell().w, g.Cell().h),          // one cell
        wxRect(0, client.y - 10, client.x, 10),         // a scrolled-in strip
        wxRect(x + g.Cell().w - 1, y + 20, 1, 1),       // the shadow's edge
        wxRect(x - 3, y, 2, g.Cell().h),                // beside a cell, in the gap
        wxRect(x + g.Card().w / 2, y + g.Card().h / 2, client.x, 40),
    };
    for (const wxRect& area : areas) {
        SCOPED_TRACE(std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                     std::to_string(area.width) + "x" + std::to_string(area.height));
        wxBitmap bitmap(client.x, client.y);
        {
            wxMemoryDC dc(bitmap);
            // Magenta stands for "not painted": whatever PaintView leaves out inside the area
            // keeps this colour and differs from the whole paint.
            dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
            dc.Clear();
            grid->DoPrepareDC(dc);
            // Set after DoPrepareDC, so the region is read in the same shifted coordinates that
            // PaintView draws in.
            dc.SetClippingRegion(area);
            grid->PaintView(dc, area);
        }
        const wxImage part = bitmap.ConvertToImage();
        // The last area runs past the window's right edge, so only its part inside the client area
        // is compared.
        const wxRect inside = area.Intersect(wxRect(client));
        int differ = 0;
        // GetBottom and GetRight name the last row and column inside the rectangle, hence the + 1:
        // a strip of height 10 starting at y ends at y + 9.
        for (int py = inside.y; py < inside.GetBottom() + 1; ++py)
            for (int px = inside.x; px < inside.GetRight() + 1; ++px)
                differ += part.GetRed(px, py) != whole.GetRed(px, py) ||
                          part.GetGreen(px, py) != whole.GetGreen(px, py) ||
                          part.GetBlue(px, py) != whole.GetBlue(px, py);
        EXPECT_EQ(differ, 0);
    }
}

// The pixels that differ, left of column right.
int DifferentPixels(const wxImage& a, const wxImage& b, int right)
{
    // Images of unequal size give -1, which fails a comparison with 0 instead of reading outside
    // the smaller one.
    if (a.GetSize() != b.GetSize())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < right && x < a.GetWidth(); ++x)
            differ += a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                      a.GetBlue(x, y) != b.GetBlue(x, y);
    return differ;
}

// The first column from which the two differ: where the toolkit draws its
// scroll bar over the client area.
int FirstDifferentColumn(const wxImage& a, const wxImage& b)
{
    // The columns are the outer loop, so the first difference met is the leftmost one. Equal
    // images give the full width, which as the right limit of DifferentPixels leaves no column
    // out. Both images must have the same size.
    for (int x = 0; x < a.GetWidth(); ++x)
        for (int y = 0; y < a.GetHeight(); ++y)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                return x;
    return a.GetWidth();
}

// Pixels of exactly colour c in r.
int CountColour(const wxImage& im, const wxRect& r, Rgb c)
{
    // Counts exact matches only, so the softened edges of letters belong to neither face colour.
    // The rectangle must lie inside the image.
    int n = 0;
    for (int y = r.y; y <= r.GetBottom(); ++y)
        for (int x = r.x; x <= r.GetRight(); ++x)
            n += im.GetRed(x, y) == c.r && im.GetGreen(x, y) == c.g && im.GetBlue(x, y) == c.b;
    return n;
}

// Cells whose captions cut to the same text share its drawing: a cell
// selected after the text was drawn over the plain face shows its own
// face under the caption, and cells of the same face draw it alike.
TEST_F(GridPaintTest, SharedCaptionsKeepEachCellsFace)
{
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k)
        paths.push_back(Solid("s" + std::to_string(k) + ".jpg", kRed, 64, 64));
    Show(paths);
    auto& shown = gMain->catalog()->Display();
    for (int k = 0; k < 6; ++k)
        shown[k].SetField(PDBFtitle, "The same title, far too long for a card of the grid");
    // This first paint, with nothing selected, has the shared caption drawn over the plain face.
    // The selection comes afterwards, so a drawing reused without regard to the face would show
    // grey on a cyan card.
    PaintAt(4);
    gMain->context()->Select(1, true);
    gMain->context()->Select(3, true);
    const wxImage im = Paint();
    const GridGeometry& g = BrowserWindow::vis_params().geometry;
    const Rgb plain = {230, 230, 230}, cyan = {0, 255, 255};
    wxImage first[2];
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        int x = 0, y = 0;
        GridCellCorner(g, grid->RowsCols().cols, k, &x, &y);
        // The caption's box sits one margin above the card's bottom edge and is as wide as the
        // picture.
        const wxRect box(x + g.margin, y + g.Card().h - g.captionHeight - g.margin, g.PicSize(),
                         g.captionHeight);
        const bool selected = k == 1 || k == 3;
        // More than a quarter of the box must be the cell's own face, the rest being letters, and
        // not one pixel may have the other face's colour.
        EXPECT_GT(CountColour(im, box, selected ? cyan : plain), box.width * box.height / 4);
        EXPECT_EQ(CountColour(im, box, selected ? plain : cyan), 0);
        const wxImage part = im.GetSubImage(box);
        // The flag serves as the index: slot 0 keeps the first plain caption and slot 1 the first
        // selected one, and later cells of the same kind must match it pixel for pixel.
        if (!first[selected].IsOk())
            first[selected] = part;
        EXPECT_EQ(DifferentPixels(part, first[selected], box.width), 0);
    }
    grid->Refresh(false);
    bvtest::SaveScreenshot(grid, "grid_shared_captions");
}

// The kept drawings are told apart by text, face and box, and stay
// bounded: past the bound they are drawn again, never lost.
TEST(CaptionDrawings, KeyedByTextFaceAndBoxAndBounded)
{
    // An object of its own, not the shared one of BrowserWindow, so no drawing is kept at the
    // start and the counts below are exact.
    ThumbVisualParams draw;
    int made = 0;
    const auto drawing = [&draw, &made](const wxString& text, const wxColour& face, wxSize box) {
        // The function passed in runs only when no kept drawing fits, so made counts the real
        // drawings.
        return draw.CaptionDrawing(text, face, box, [&made, box] {
            ++made;
            return wxBitmap(box);
        });
    };
    const wxColour grey(230, 230, 230), cyan(0, 255, 255);
    EXPECT_TRUE(drawing("IMG_0..", grey, wxSize(40, 9)).IsOk());
    EXPECT_EQ(drawing("IMG_0..", grey, wxSize(40, 9)).GetSize(), wxSize(40, 9));
    EXPECT_EQ(made, 1);
    // Each of these three calls changes one part of the key, first the face, then the box, then
    // the text, and each must cause a new drawing: 1 + 3 = 4.
    drawing("IMG_0..", cyan, wxSize(40, 9));
    drawing("IMG_0..", grey, wxSize(80, 9));
    drawing("IMG_1..", grey, wxSize(40, 9));
    EXPECT_EQ(made, 4);
    for (int k = 0; k < 1000; ++k)
        drawing(wxString::Format("name %d", k), grey, wxSize(40, 9));
    // A thousand new names are drawn once each on top of the 4 before them.
    EXPECT_EQ(made, 1004);
    // This early drawing may have been dropped by now. The call must return a proper bitmap in
    // either case, so made is not checked again.
    EXPECT_EQ(drawing("IMG_0..", cyan, wxSize(40, 9)).GetSize(), wxSize(40, 9));
}

// The window keeps what it painted and repaints only what a scroll
// uncovers or a cell changed: after each step the window shows what a
// whole paint at that place draws, so no stale pixel is left behind.
TEST_F(GridPaintTest, ScrolledWindowShowsWhatAWholePaintDrawsThere)
{
    ShowVariety();
    PaintAt(2);
    grid->Refresh(false);
    grid->Update();
    Yield();
    // GTK draws its overlay scroll bar over the right edge.
    const int right = FirstDifferentColumn(bvtest::ShownPixels(grid), Paint());
    // The differing columns may only be the scroll bar's narrow strip. A difference further left
    // would be a fault in the painting, and taking it for the scroll bar would hide it from the
    // steps below.
    ASSERT_GE(right, grid->GetClientSize().x - 20);
    int vw = 0, vh = 0;
    grid->GetVirtualSize(&vw, &vh);
    ASSERT_GT(vh, grid->GetClientSize().y + 200) << "room to scroll";
    // Returns a function that sends the event later, when its step runs. The type is captured by
    // value because the outer parameter is gone by then.
    auto event = [this](wxEventType type) {
        return [this, type] {
            wxScrollWinEvent e(type, 0, wxVERTICAL);
            e.SetEventObject(grid);
            grid->ProcessWindowEvent(e);
        };
    };
    auto to = [this](int y) { return [this, y] { grid->Scroll(0, y); }; };
    auto upgrade = [this] { grid->ImproveDisplay(false); };
    auto select = [this] {
        gMain->context()->Select(2, true);
        grid->Refresh(false);
    };
    // The steps build on one another: two lines down put the view at 2, so going to 5 is three
    // lines, and 27 is three above 30. Upgrades and a selection come in between, so cells also
    // change while the view is scrolled.
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"line down", event(wxEVT_SCROLLWIN_LINEDOWN)},
        {"line down again", event(wxEVT_SCROLLWIN_LINEDOWN)},
        {"three lines", to(5)},
        {"a final thumbnail", upgrade},
        {"line up", event(wxEVT_SCROLLWIN_LINEUP)},
        {"page down", event(wxEVT_SCROLLWIN_PAGEDOWN)},
        {"into a new row", to(30)},
        {"final thumbnails", upgrade},
        {"another", upgrade},
        {"a selection", select},
        {"three lines up", to(27)},
        {"to the end", event(wxEVT_SCROLLWIN_BOTTOM)},
        {"line up from the end", event(wxEVT_SCROLLWIN_LINEUP)},
        {"to the top", event(wxEVT_SCROLLWIN_TOP)},
    };
    int lastTop = -1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.run();
        // Update carries out the pending repaint at once, so the window is read after this step's
        // own painting. Paint then draws the same scroll position in full for comparison.
        grid->Update();
        Yield();
        const wxImage shown = bvtest::ShownPixels(grid);
        EXPECT_EQ(DifferentPixels(shown, Paint(), right), 0) << "view top " << grid->ViewTop();
        lastTop = grid->ViewTop();
    }
    // The last step goes to the top. The start value of -1 cannot pass, so this also shows that
    // the steps ran and the view came back.
    EXPECT_EQ(lastTop, 0);
}

// After a size change the old, larger pictures stay centred on their
// cells, reaching into the neighbours, until each is upgraded; what an
// upgrade leaves on screen is what a whole paint draws there.
TEST_F(GridPaintTest, UpgradesAfterASizeChangeLeaveNoOldPictureBehind)
{
    ShowVariety();
    PaintAt(1);
    // Idle upgrades wait, so that each is made and looked at in turn.
    active = false;
    // The cards shrink to the smallest size while the cells still hold the pictures made for d =
    // 1, much larger than their new cards.
    grid->set_tn_denom(8);
    grid->InvalidateThumbnails();
    grid->SetVirtualBrowserSize();
    grid->UpdateThumbs();
    grid->Refresh(false);
    grid->Update();
    Yield();
    // Leaves out the same 20 columns that the scrolling test allows for the toolkit's scroll bar.
    const int right = grid->GetClientSize().x - 20;
    int upgrades = 0;
    // Calling the loader directly works although the frame counts as inactive, since only the idle
    // handler is held back by that. Each round thus upgrades in a controlled way, and the window
    // is compared before the next.
    while (grid->ImproveDisplay(false) > 0 && upgrades < 200) {
        ++upgrades;
        grid->Update();
        Yield();
        EXPECT_EQ(DifferentPixels(bvtest::ShownPixels(grid), Paint(), right), 0) << "upgrade " << upgrades;
    }
    // At least two upgrades must have been looked at, or the comparison in the loop would have
    // shown little or nothing.
    EXPECT_GT(upgrades, 1);
}

} // namespace
