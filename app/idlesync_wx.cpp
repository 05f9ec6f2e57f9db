// The toolkit's host of the idle sync: a one-shot timer and the event
// loop's state.
#include "idlesync.h"

#include <chrono>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace {

class IdleTimer : public wxTimer {
public:
    void Notify() override
    {
        if (target)
            target->Tick();
    }
    IdleSync* target = nullptr;
};

class ToolkitIdleSyncHost : public IdleSyncHost {
public:
    long long Now() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool Busy() override
    {
        const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (!loop)
            return false;
        // A modal dialog runs a loop of its own; a command that yields is
        // in the middle of its work.
        return loop->IsYielding() || !loop->IsMain();
    }
    void Schedule(IdleSync* target, long millis) override
    {
        // Without a running toolkit a timer cannot exist (benchmarks and
        // tools drive the controller without one).
        if (!wxAppConsole::GetInstance())
            return;
        if (!timer)
            timer.reset(new IdleTimer);
        timer->target = target;
        timer->StartOnce((int)millis);
    }
    void Cancel() override
    {
        if (timer)
            timer->Stop();
    }

private:
    std::unique_ptr<IdleTimer> timer;
};

} // namespace

std::unique_ptr<IdleSyncHost> NewToolkitIdleSyncHost()
{
    return std::unique_ptr<IdleSyncHost>(new ToolkitIdleSyncHost);
}
