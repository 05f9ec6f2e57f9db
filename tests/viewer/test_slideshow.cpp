// The slide show and full screen on a display: the options dialog, shows
// in each order, the prepared slide moving into the panel, a manual
// exposure's pause, what stops a show, and the full-screen panel by F11
// and Escape. The shows run on a timer the test steps, each slide painted
// before the next tick, so a busy machine changes nothing; one show runs
// on the toolkit's timer. Without a window manager full screen is checked
// by its flags and which windows show, not by geometry.
#include "viewer_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <vector>

#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "bv_events.h"
#include "fullscreen.h"
#include "idlesync.h"
#include "slideorder.h"
#include "slideshowoptions.h"

using namespace bvtest;

namespace {

// Answers the options dialog: checks what it opened with, then sets the
// interval and the boxes and closes with answer.
class ExpectSlideOptions : public wxExpectModalBase<SlideShowOptions, ExpectSlideOptions> {
public:
    ExpectSlideOptions(int bits, int seconds, int answer = wxID_OK, int* openedBits = nullptr,
                       int* openedInterval = nullptr)
        : bits(bits), seconds(seconds), answer(answer), openedBits(openedBits),
          openedInterval(openedInterval)
    {
    }

protected:
    int OnInvoked(SlideShowOptions* d) const override
    {
        if (openedBits)
            *openedBits = d->get_ss_options();
        if (openedInterval)
            *openedInterval = d->interval();
        d->interval_ctrl()->SetValue(seconds);
        d->random_box()->SetValue(bits & SSB_RANDOM);
        d->continuous_box()->SetValue(bits & SSB_CONTINUOUS);
        d->full_scrn_box()->SetValue(bits & SSB_FULL_SCREEN);
        return answer;
    }

private:
    int bits, seconds, answer;
    int* openedBits;
    int* openedInterval;
};

// One interval passes at each Step, never by itself.
class SteppedSlideTimer : public SlideTimer {
public:
    void Start(int millis) override
    {
        interval = millis;
        running = true;
    }
    void Stop() override { running = false; }
    bool IsRunning() const override { return running; }
    int GetInterval() const override { return interval; }
    // The tick of a running timer; false when stopped.
    bool Step()
    {
        if (!running)
            return false;
        tick();
        return true;
    }

private:
    int interval = 0;
    bool running = false;
};

class SlideShowTest : public ViewerTest {
protected:
    // n fakes of w by h, all open in the viewer, the one at current on view.
    void OpenRing(int n, int current, int w = 64, int h = 48)
    {
        std::vector<std::string> paths;
        dispt::FakeSpec spec;
        spec.w = w;
        spec.h = h;
        for (int i = 0; i < n; ++i)
            paths.push_back(Fake(std::string(1, (char)('a' + i)), spec));
        Show(paths);
        for (int i = 0; i < n; ++i)
            ctx()->Select(i, true);
        port.OpenImager(-1);
        ASSERT_TRUE(port.Exists());
        viewer()->Advance(current);
        viewer()->Redraw();
        Yield(5);
        ASSERT_EQ(CurrentIndex(), current);
        clock = new SteppedSlideTimer;
        viewer()->set_slide_timer(std::unique_ptr<SlideTimer>(clock));
    }
    // View > Slide Show, answered with these options.
    void Start(int bits, int seconds = 1)
    {
        wxCommandEvent item(wxEVT_MENU, ID_SLIDE_SHOW);
        wxTEST_DIALOG(viewer()->ProcessWindowEvent(item), ExpectSlideOptions(bits, seconds));
    }
    // Runs the event loop until the image on view is painted (or a long
    // while has passed on a very busy machine) and records it when it
    // differs from the last one seen.
    void Settle()
    {
        const wxLongLong end = wxGetLocalTimeMillis() + 20000;
        Yield(1);
        while (viewer()->last_drawn() != viewer()->GetCurrentIR() &&
               wxGetLocalTimeMillis() < end) {
            wxMilliSleep(5);
            Yield(1);
        }
        const int now = CurrentIndex();
        if (viewer()->last_drawn() == viewer()->GetCurrentIR() &&
            (seen.empty() || seen.back() != now))
            seen.push_back(now);
    }
    // Settles, then ticks and settles until done() or the timer stops or
    // ticks have passed; the ticks that passed.
    int StepUntil(const std::function<bool()>& done, int ticks)
    {
        Settle();
        int passed = 0;
        while (passed < ticks && !done() && clock->Step()) {
            ++passed;
            Settle();
        }
        return passed;
    }
    int StepFor(int ticks)
    {
        return StepUntil([] { return false; }, ticks);
    }
    // Runs the event loop until done() or about millis have passed.
    void RunUntil(const std::function<bool()>& done, int millis)
    {
        const wxLongLong end = wxGetLocalTimeMillis() + millis;
        while (!done() && wxGetLocalTimeMillis() < end) {
            Yield(1);
            wxMilliSleep(10);
        }
    }
    // No slides left, and the last tick, which ends the show, has come.
    bool Ended() { return !viewer()->is_show_running() && !viewer()->slide_timer().IsRunning(); }
    bool BarShown() { return Control(VID_FILE_NAME)->IsShown(); }
    ImagePanel* panel() { return viewer()->panel(); }

    std::vector<int> seen;
    // Owned by the viewer.
    SteppedSlideTimer* clock = nullptr;
};

bool IsBlack(const _ImgStruct& im, int x, int y)
{
    const unsigned char* p = im.img + (ptrdiff_t)y * im.rowsize + x * 3;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

bool IsPermutation(std::vector<int> v, int n)
{
    std::sort(v.begin(), v.end());
    for (int i = 0; i < (int)v.size(); ++i)
        if (v[i] != i)
            return false;
    return (int)v.size() == n;
}

} // namespace

TEST_F(SlideShowTest, OptionsDialogOpensWithTwoSecondsAndTheKeptBits)
{
    struct Case {
        int kept;
        bool random, continuous, fullScreen;
    } cases[] = {{0, false, false, false}, {7, true, true, true}, {SSB_CONTINUOUS, false, true, false},
                 {SSB_RANDOM | SSB_FULL_SCREEN, true, false, true}};
    for (const Case& c : cases) {
        SlideShowOptions d(nullptr, SLIDE_OPTIONS_ID, "Slide Show Options");
        d.set_ss_options(0, 0, c.kept);
        EXPECT_EQ(d.interval(), 2);
        EXPECT_EQ(d.random_order(), c.random);
        EXPECT_EQ(d.continuous(), c.continuous);
        EXPECT_EQ(d.full_scrn(), c.fullScreen);
        EXPECT_EQ(d.get_ss_options(), c.kept);
        EXPECT_EQ(d.GetTitle(), "Slide Show Options");
    }
    SlideShowOptions d(nullptr, SLIDE_OPTIONS_ID, "Slide Show Options");
    d.interval_ctrl()->SetValue(0);
    EXPECT_EQ(d.interval(), 0) << "no pause between slides is allowed";
    d.interval_ctrl()->SetValue(45);
    EXPECT_EQ(d.interval(), 30);
    EXPECT_EQ(d.random_box()->GetLabel(), "Random");
    EXPECT_EQ(d.full_scrn_box()->GetLabel(), "Full Screen");
    EXPECT_EQ(d.continuous_box()->GetLabel(), "Continuous");
    d.set_ss_options(0, 0, SSB_RANDOM | SSB_FULL_SCREEN);
    d.Show();
    Yield(10);
    SaveScreenshot(&d, "slide_options");
    d.Hide();
    // A bit in both masks locks its box.
    d.set_ss_options(SSB_RANDOM, SSB_RANDOM | SSB_CONTINUOUS, SSB_CONTINUOUS);
    EXPECT_FALSE(d.random_box()->IsEnabled());
    EXPECT_FALSE(d.continuous());
}

TEST_F(SlideShowTest, CancelStartsNothingAndKeepsTheBits)
{
    OpenRing(3, 1);
    int opened = -1, interval = -1;
    wxTEST_DIALOG(viewer()->SlideShow(),
                  ExpectSlideOptions(SSB_CONTINUOUS | SSB_RANDOM, 5, wxID_OK, &opened, &interval));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(interval, 2);
    EXPECT_TRUE(viewer()->is_show_running());
    viewer()->SlideShow();
    EXPECT_FALSE(viewer()->is_show_running()) << "the command stops a running show";
    wxTEST_DIALOG(viewer()->SlideShow(),
                  ExpectSlideOptions(SSB_FULL_SCREEN, 9, wxID_CANCEL, &opened, &interval));
    EXPECT_EQ(opened, SSB_CONTINUOUS | SSB_RANDOM) << "a show in the window keeps its choices";
    EXPECT_EQ(interval, 2) << "the interval shows 2 at each opening";
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_EQ(viewer()->slide_bits(), SSB_CONTINUOUS | SSB_RANDOM);
    EXPECT_EQ(viewer()->slide_interval(), 5);
}

TEST_F(SlideShowTest, OneImageHasNoShow)
{
    OpenRing(1, 0);
    ModalCounter none;
    viewer()->SlideShow();
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(viewer()->is_show_running());
}

TEST_F(SlideShowTest, InOrderOnceShowsEachFromTheHeadAndEndsOnTheLast)
{
    OpenRing(3, 1);
    Start(0);
    EXPECT_TRUE(viewer()->is_show_going());
    EXPECT_EQ(CurrentIndex(), 0) << "the show starts at the head";
    EXPECT_EQ(viewer()->slide_timer().GetInterval(), 1000);
    EXPECT_EQ(StepUntil([this] { return Ended(); }, 10), 3)
        << "a tick for each slide after the first, and one that ends the show";
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_FALSE(viewer()->slide_timer().IsRunning()) << "an ended show ticks no more";
}

// A picture whose file another program deleted during the show is not
// shown from what was decoded before: it cannot be rendered, which ends
// the show before it.
TEST_F(SlideShowTest, APictureDeletedDuringTheShowEndsItBeforeThatSlide)
{
    OpenRing(4, 0);
    const std::string gone = dir.File("c.bvfake");
    Start(0);
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    StepUntil([this] { return Ended(); }, 10);
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(SlideShowTest, RandomOnceShowsEachImageOnceFromTheCurrentOne)
{
    OpenRing(4, 2);
    srand48(5);
    Start(SSB_RANDOM);
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_EQ(StepUntil([this] { return Ended(); }, 10), 4);
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_TRUE(IsPermutation(seen, 4)) << ::testing::PrintToString(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 2);
}

TEST_F(SlideShowTest, ContinuousShowsGoOnUntilStopped)
{
    OpenRing(3, 1);
    Start(SSB_CONTINUOUS);
    EXPECT_FALSE(viewer()->is_show_going()) << "a continuous show is not counted";
    EXPECT_EQ(StepFor(4), 4);
    EXPECT_TRUE(viewer()->is_show_running());
    ASSERT_EQ(seen.size(), 5u) << ::testing::PrintToString(seen);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (int)(1 + i) % 3) << "around the ring from the current image";
    viewer()->SlideShow();
    EXPECT_FALSE(viewer()->is_show_running());

    seen.clear();
    srand48(3);
    Start(SSB_CONTINUOUS | SSB_RANDOM);
    EXPECT_EQ(StepFor(3), 3);
    EXPECT_TRUE(viewer()->is_show_running());
    ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(seen);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << "never the image on view again";
    viewer()->StopShow();
}

TEST_F(SlideShowTest, PreparedSlideMovesIntoThePanel)
{
    OpenRing(3, 0, 200, 150);
    Start(SSB_CONTINUOUS);
    Paint();
    const _ImgStruct& prepared = viewer()->prepared_slide();
    ASSERT_NE(prepared.img, nullptr);
    const unsigned char* pixels = prepared.img;
    const wxSize client = panel()->GetClientSize();
    EXPECT_EQ(prepared.xres, client.x);
    EXPECT_EQ(prepared.yres, client.y);
    const int64_t renderedBefore = panel()->rendered_pixels();
    StepFor(1);
    ASSERT_EQ(CurrentIndex(), 1);
    Paint();
    EXPECT_EQ(panel()->img()->img, pixels) << "the buffer moved; nothing was copied";
    EXPECT_EQ(panel()->rendered_pixels(), renderedBefore) << "the panel rendered nothing";
    EXPECT_NE(viewer()->prepared_slide().img, nullptr) << "the slide after is ready";
    EXPECT_NE(viewer()->prepared_slide().img, pixels);
    viewer()->StopShow();
}

TEST_F(SlideShowTest, ManualExposureBringsTheNextSlide350msLater)
{
    OpenRing(3, 0);
    Start(SSB_CONTINUOUS, 3);
    Settle();
    EXPECT_EQ(viewer()->slide_timer().GetInterval(), 3000);
    ASSERT_TRUE(viewer()->ManualExposure(2));
    EXPECT_EQ(viewer()->slide_timer().GetInterval(), 350);
    EXPECT_EQ(CurrentIndex(), 0) << "the new exposure is seen first";
    StepFor(1);
    EXPECT_EQ(CurrentIndex(), 1);
    EXPECT_EQ(viewer()->slide_timer().GetInterval(), 3000) << "then the interval again";
    viewer()->StopShow();
}

TEST_F(SlideShowTest, CloseStopsTheShow)
{
    OpenRing(3, 0);
    Start(SSB_CONTINUOUS);
    ASSERT_TRUE(viewer()->is_show_running());
    viewer()->Close(false);
    Yield(5);
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_FALSE(viewer()->slide_timer().IsRunning());
}

TEST_F(SlideShowTest, AnEditStopsTheShow)
{
    OpenRing(3, 0);
    Start(SSB_CONTINUOUS);
    ASSERT_TRUE(viewer()->is_show_running());
    wxCommandEvent item(wxEVT_MENU, ID_ROTATE_RIGHT);
    viewer()->ProcessWindowEvent(item);
    Yield(5);
    EXPECT_FALSE(viewer()->is_show_running());
    EXPECT_FALSE(viewer()->slide_timer().IsRunning());
}

TEST_F(SlideShowTest, StopInTheLastIntervalEndsTheShowAtOnce)
{
    // Two images in order: once the second is on view no slides are left,
    // and only the coming tick would end the show.
    OpenRing(2, 0);
    Start(0);
    StepFor(1);
    ASSERT_EQ(CurrentIndex(), 1);
    EXPECT_FALSE(viewer()->is_show_running());
    ASSERT_TRUE(viewer()->slide_timer().IsRunning());
    viewer()->StopShow();
    EXPECT_FALSE(viewer()->slide_timer().IsRunning());
    EXPECT_EQ(viewer()->prepared_slide().img, nullptr) << "the prepared slide is freed";
}

TEST_F(SlideShowTest, TheToolkitTimerBringsTheSlides)
{
    OpenRing(2, 0);
    viewer()->set_slide_timer(NewToolkitSlideTimer());
    Start(0);
    EXPECT_EQ(viewer()->slide_timer().GetInterval(), 1000);
    EXPECT_TRUE(viewer()->slide_timer().IsRunning());
    // Long enough for a machine under any load.
    RunUntil([this] { return Ended(); }, 60000);
    EXPECT_TRUE(Ended()) << "the show ends by itself";
    EXPECT_EQ(CurrentIndex(), 1);
}

TEST_F(SlideShowTest, MainFrameCommandOpensTheSelectionThenStarts)
{
    Show({Fake("a"), Fake("b"), Fake("c")});
    ctx()->Select(0, true);
    ctx()->Select(2, true);
    // A change waiting for the idle sync is synced before the show.
    main->idleSync()->SetDelay(3600 * 1000);
    main->idleSync()->NoteChange();
    ASSERT_EQ(main->idleSync()->State(), ISwaiting);
    wxTEST_DIALOG(
        {
            port.OpenImager(-1);
            port.SlideShow();
        },
        ExpectSlideOptions(SSB_CONTINUOUS, 1));
    ASSERT_TRUE(port.Exists());
    EXPECT_EQ(viewer()->ImageCount(), 2);
    EXPECT_TRUE(viewer()->is_show_running());
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    viewer()->StopShow();
}

TEST_F(SlideShowTest, FullScreenShowHidesTheBarThenRestoresAndResetsTheBits)
{
    OpenRing(2, 0);
    Start(SSB_FULL_SCREEN);
    EXPECT_TRUE(viewer()->full_scrn());
    EXPECT_TRUE(viewer()->IsFullScreen());
    EXPECT_FALSE(BarShown());
    EXPECT_TRUE(viewer()->full_panel()->IsShown());
    EXPECT_FALSE(panel()->IsShown());
    Settle();
    SaveScreenshot(viewer(), "slide_full_screen");
    EXPECT_EQ(StepUntil([this] { return Ended(); }, 5), 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_FALSE(viewer()->full_scrn());
    EXPECT_FALSE(viewer()->IsFullScreen());
    EXPECT_TRUE(BarShown());
    EXPECT_TRUE(panel()->IsShown());
    EXPECT_FALSE(viewer()->full_panel()->IsShown());
    EXPECT_EQ(viewer()->slide_bits(), 0);
    int opened = -1;
    wxTEST_DIALOG(viewer()->SlideShow(), ExpectSlideOptions(0, 1, wxID_CANCEL, &opened));
    EXPECT_EQ(opened, 0) << "after a full-screen show all boxes start off";
}

TEST_F(SlideShowTest, F11ShowsTheFittedPictureAndReturns)
{
    OpenRing(2, 0, 120, 90);
    // The window's view at 100%; full screen shows the picture fitted.
    wxCommandEvent full100(wxEVT_MENU, ID_ZOOM_100);
    viewer()->ProcessWindowEvent(full100);
    viewer()->Raise();
    panel()->SetFocus();
    Yield(10);
    wxUIActionSimulator sim;
    sim.Char(WXK_F11);
    Yield(10);
    ASSERT_TRUE(viewer()->full_scrn());
    EXPECT_TRUE(viewer()->IsFullScreen());
    EXPECT_FALSE(BarShown());
    ImageFullScrn* full = viewer()->full_panel();
    EXPECT_TRUE(full->IsShown());
    EXPECT_FALSE(panel()->IsShown());
    full->Refresh();
    full->Update();
    Yield(5);
    const wxSize client = full->GetClientSize();
    EXPECT_EQ(full->img()->xres, client.x);
    EXPECT_EQ(full->img()->yres, client.y);
    ASSERT_NE(full->img()->img, nullptr);
    // Fitted on black: bars across the short side, the picture to the
    // edges of the other.
    const bool wide = client.x * 3 > client.y * 4;
    EXPECT_TRUE(IsBlack(*full->img(), wide ? 1 : client.x / 2, wide ? client.y / 2 : 1));
    EXPECT_FALSE(IsBlack(*full->img(), wide ? client.x / 2 : 1, wide ? 1 : client.y / 2));
    EXPECT_FALSE(viewer()->GetCurrentIR()->IsZoomToFit()) << "the view keeps its zoom";
    const int renders = full->renders();
    EXPECT_GE(renders, 1);
    // A new size renders anew.
    full->SetSize(client.x - 40, client.y - 30);
    full->Refresh();
    full->Update();
    Yield(5);
    EXPECT_EQ(full->img()->xres, client.x - 40);
    EXPECT_GT(full->renders(), renders);
    sim.Char(WXK_F11);
    Yield(10);
    EXPECT_FALSE(viewer()->full_scrn());
    EXPECT_FALSE(viewer()->IsFullScreen());
    EXPECT_TRUE(BarShown());
    EXPECT_TRUE(panel()->IsShown());
    EXPECT_FALSE(full->IsShown());
}

TEST_F(SlideShowTest, EscapeStopsACountedShowLeavesFullScreenElseNothing)
{
    OpenRing(3, 0);
    viewer()->Raise();
    panel()->SetFocus();
    Yield(10);
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    Yield(10);
    EXPECT_FALSE(viewer()->full_scrn()) << "in the window Escape does nothing";
    EXPECT_TRUE(viewer()->IsShown());

    Start(SSB_FULL_SCREEN);
    Yield(10);
    ASSERT_TRUE(viewer()->is_show_going());
    sim.Char(WXK_ESCAPE);
    Yield(10);
    EXPECT_FALSE(viewer()->is_show_running()) << "Escape stops a counted show";
    EXPECT_FALSE(viewer()->full_scrn());

    sim.Char(WXK_F11);
    Yield(10);
    ASSERT_TRUE(viewer()->full_scrn());
    sim.Char(WXK_ESCAPE);
    Yield(10);
    EXPECT_FALSE(viewer()->full_scrn()) << "without a show Escape leaves full screen";

    Start(SSB_FULL_SCREEN | SSB_CONTINUOUS);
    Yield(10);
    sim.Char(WXK_ESCAPE);
    Yield(10);
    EXPECT_FALSE(viewer()->full_scrn());
    EXPECT_TRUE(viewer()->is_show_running()) << "a continuous show goes on in the window";
    viewer()->SlideShow();
    EXPECT_FALSE(viewer()->is_show_running());
}

// The viewer's decoded HDR frame serves full screen: the file has turned
// unreadable, yet F11 paints what a lone view of a sound copy shows. (The
// file keeps its length and time, so the viewer sees no reason to read it
// again: only a decode would meet the failure.)
TEST_F(SlideShowTest, F11OnAnHdrPictureUsesTheDecodedFrame)
{
    dispt::FakeSpec spec;
    spec.w = 160;
    spec.h = 120;
    spec.dtype = IDTfloat;
    const std::string path = Fake("h", spec);
    const std::string sound = Fake("sound", spec);
    Show({path});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    Paint();
    ASSERT_TRUE(viewer()->GetCurrentIR()->IsHDR());
    ASSERT_TRUE(viewer()->ManualExposure(3.0));
    Paint();
    struct stat was;
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    dispt::FakeSpec bad = spec;
    bad.failRead = 1;
    dispt::WriteText(path, dispt::FakeText(bad));
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    viewer()->ToggleFullScrn();
    ImageFullScrn* full = viewer()->full_panel();
    full->Refresh();
    full->Update();
    Yield(5);
    ASSERT_NE(full->img()->img, nullptr);
    const _ImgStruct& shown = *full->img();
    PImageRing lone(dispt::RecordOf(sound), nullptr);
    lone.SetZoomToFit();
    _ImgStruct want = {shown.xres, shown.yres, &ICS_sRGB, 0, nullptr, nullptr};
    static const uchar black[3] = {0, 0, 0};
    ASSERT_TRUE(lone.MapImage(&want, black, nullptr));
    int differ = 0;
    for (int y = 0; y < want.yres; y++)
        differ += std::memcmp(shown.img + (size_t)y * shown.rowsize,
                              want.img + (size_t)y * want.rowsize, (size_t)want.xres * 3) != 0;
    EXPECT_EQ(differ, 0) << "rows unlike a fresh decode with default settings";
    PfreeImage(&want);
    viewer()->ToggleFullScrn();
}

TEST_F(SlideShowTest, FullScreenFailureShowsTheReason)
{
    OpenThenBreakFile();
    viewer()->ToggleFullScrn();
    viewer()->full_panel()->Refresh();
    viewer()->full_panel()->Update();
    Yield(5);
    EXPECT_EQ(Status(), "a.bvfake: Read error: injected read failure");
    EXPECT_EQ(viewer()->full_panel()->img()->img, nullptr);
    viewer()->ToggleFullScrn();
}
