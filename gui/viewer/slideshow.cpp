// The viewer's slide show: the next slide is rendered while the current
// one is on view, so that a tick only moves pixels into the panel.
#include <algorithm>

#include <wx/sizer.h>
#include <wx/timer.h>

#include "bv_events.h"
#include "displaybitmap.h"
#include "fullscreen.h"
#include "imagepanel.h"
#include "imager.h"
#include "pmainw.h"
#include "slideorder.h"
#include "slideshowoptions.h"
#include "viewerids.h"

namespace {

class ToolkitSlideTimer : public SlideTimer {
public:
    ToolkitSlideTimer() : timer(this) {}
    ~ToolkitSlideTimer() override { timer.Stop(); }
    void Start(int millis) override { timer.Start(millis); }
    void Stop() override { timer.Stop(); }
    bool IsRunning() const override { return timer.IsRunning(); }
    int GetInterval() const override { return timer.GetInterval(); }

private:
    class Ticker : public wxTimer {
    public:
        explicit Ticker(SlideTimer* owner) : owner(owner) {}
        void Notify() override
        {
            if (owner->tick)
                owner->tick();
        }

    private:
        SlideTimer* owner;
    };
    Ticker timer;
};

} // namespace

std::unique_ptr<SlideTimer> NewToolkitSlideTimer()
{
    return std::unique_ptr<SlideTimer>(new ToolkitSlideTimer);
}

// Takes the pixels of pic (left empty) as the panel's picture; the next
// paint draws them as they are.
void ImagePanel::TakePicture(_ImgStruct* pic)
{
    Invalid(nullptr);
    rendered = *pic;
    *pic = {0, 0, nullptr, 0, nullptr, nullptr};
    delete bmp;
    bmp = ImageForDisplay(rendered);
    forceRefresh = bmp == nullptr;
}

PImageRing* Imager::ImageAt(int position) const
{
    PImageRing* ir = ring.Head();
    for (int i = 0; ir && i < position; ++i)
        ir = ir->GetNext();
    return ir;
}

bool Imager::AskSlideOptions()
{
    SlideShowOptions dialog(this, SLIDE_OPTIONS_ID, _("Slide Show Options"), wxDefaultPosition,
                            wxSize(400, 300));
    dialog.set_ss_options(0, 0, slideBits);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK)
        return false;
    slideBits = dialog.get_ss_options();
    slideInterval = dialog.interval();
    return true;
}

void Imager::SlideShow()
{
    if (!Ready())
        return;
    if (slidesLeft != 0) {
        StopShow();
        return;
    }
    if (ring.Count() < 2 || !AskSlideOptions())
        return;
    // The show may run for long without a command that syncs.
    if (gMain)
        gMain->SyncBeforeOutside();
    StartShow(slideBits, slideInterval);
}

bool Imager::StartShow(int bits, int seconds)
{
    const int n = ring.Count();
    if (!Ready() || slidesLeft != 0 || n < 2)
        return false;
    slideBits = bits;
    slideInterval = std::max(0, std::min((int)SLIDE_INTERVAL_MAX, seconds));
    const int current = ring.Index(nullptr);
    slideOrder.clear();
    if ((slideBits & (SSB_RANDOM | SSB_CONTINUOUS)) == SSB_RANDOM)
        slideOrder = RandomSlideOrder(n, current);
    if (FirstSlidePosition(slideBits, current) != current) {
        ring.AdvanceTo(ring.Head());
        Redraw();
    }
    if (slideBits & SSB_FULL_SCREEN)
        EnterShowFullScreen();
    slidesLeft = SlidesAtStart(slideBits, n);
    preempted = false;
    StartSlideTimer(slideInterval * 1000);
    return NextSlide();
}

void Imager::StartSlideTimer(int millis)
{
    slideTimer->Stop();
    slideTimer->Start(millis);
}

bool Imager::NextSlide()
{
    if (ring.Current() != ring.LastShown()) {
        // A tick during the redraw's yield would show the next slide over
        // it; the timer starts again afterwards.
        slideTimer->Stop();
        Redraw();
        StartSlideTimer(slideInterval * 1000);
    }
    const int n = ring.Count();
    const int position = NextSlidePosition(slideBits, n, ring.Index(nullptr), &slidesLeft,
                                           slideOrder);
    PImageRing* next = position >= 0 ? ImageAt(position) : nullptr;
    if (next)
        FollowFile(next);
    slideReady = false;
    slideImage = nullptr;
    PfreeImage(&slideBuffer.img);
    const wxSize c = fullScreen ? fullPanel->GetClientSize() : imagePanel->GetClientSize();
    slideBuffer.img = {c.x, c.y, &displaySpace, 0, nullptr, nullptr};
    if (!next || c.x <= 0 || c.y <= 0 || !next->MapImage(&slideBuffer.img, matte, nullptr) ||
        !slideBuffer.img.img) {
        PfreeImage(&slideBuffer.img);
        StopShow();
        return false;
    }
    // The buffer shows the image as it is now.
    next->dirty = false;
    slideImage = next;
    slideReady = true;
    return true;
}

void Imager::set_slide_timer(std::unique_ptr<SlideTimer> timer)
{
    if (slideTimer)
        slideTimer->Stop();
    slideTimer = std::move(timer);
    slideTimer->tick = [this] { ShowNextSlide(); };
}

void Imager::ShowNextSlide()
{
    if (slidesLeft == 0) {
        DoneShow();
        return;
    }
    if (preempted) {
        preempted = false;
        return;
    }
    if (!slideReady) {
        if (slideTimer->GetInterval() != SLIDE_POLL_MS)
            StartSlideTimer(SLIDE_POLL_MS);
        return;
    }
    ShowPreparedSlide();
    if (slideTimer->GetInterval() != slideInterval * 1000 || !slideTimer->IsRunning())
        StartSlideTimer(slideInterval * 1000);
    NextSlide();
}

bool Imager::ShowPreparedSlide()
{
    PImageRing* ir = slideImage;
    if (!slideReady || !ir)
        return false;
    // Marked for rendering since it was prepared: the panel renders anew.
    const bool marked = ir->dirty;
    ring.AdvanceTo(ir);
    ir->dirty = marked;
    if (fullScreen) {
        fullPanel->Invalid();
        *fullPanel->img() = slideBuffer.Release();
    } else {
        imagePanel->TakePicture(&slideBuffer.img);
        imagePanel->adjust_positions();
    }
    slideReady = false;
    slideImage = nullptr;
    ring.MarkPainted();
    Redraw();
    return true;
}

bool Imager::PreemptSlide()
{
    if (slidesLeft == 0)
        return false;
    if (preempted)
        return true;
    if (ring.LastPainted() != ring.LastShown()) {
        slideTimer->Stop();
        ring.AdvanceTo(ring.LastShown());
        if (slidesLeft > 0)
            ++slidesLeft;
    }
    preempted = true;
    return true;
}

void Imager::DelayNextSlide()
{
    if (slidesLeft != 0)
        StartSlideTimer(SLIDE_AFTER_EXPOSURE_MS);
}

void Imager::StopShow()
{
    // With no slides left the show still waits for its last tick, which
    // would end it after the window closed.
    if (PreemptSlide() || slideTimer->IsRunning())
        DoneShow();
}

void Imager::DoneShow()
{
    slidesLeft = 0;
    slideOrder.clear();
    // An idle show has no timer: a tick would end it again.
    slideTimer->Stop();
    slideReady = false;
    slideImage = nullptr;
    PfreeImage(&slideBuffer.img);
    if (slideBits & SSB_FULL_SCREEN) {
        LeaveShowFullScreen();
        slideBits = 0;
        Redraw();
    }
    SelectImage(false);
}
