/*
 * Holds a small state machine that turns noted changes into one delayed sync. NoteChange starts or
 * restarts the host's timer, whose Tick either asks for a later check or goes on to RunSync;
 * SyncNow reaches RunSync without the busy and idle tests. RunSync settles the next state from the
 * result and from what arrived during the call, and mutes messages while a reported failure lasts.
 */
#include "idlesync.h"

#include <string>
#include <utility>

#include "dmessage.h"
#include "dmessagecapture.h"

// ------------------------------------------------------------ quiet retries

namespace {

DMessageCallHook loudHook = nullptr;

// A retry's write failures repeat what the first failure reported.
int quietHook(int cls, const char* msg, const char* file, int line)
{
    // Claims these classes as fully handled, so nothing is shown; other classes still reach the
    // hook that was installed before.
    if (cls == DMCsystem || cls == DMCresource || cls == DMCdata)
        return DMFkeep | DMFlog | DMFstderr | DMFalert;
    return loudHook ? loudHook(cls, msg, file, line) : 0;
}

class QuietMessages {
public:
    explicit QuietMessages(bool on) : on(on)
    {
        if (!on)
            return;
        loudHook = dmessage_call;
        dmessage_call = quietHook;
    }
    ~QuietMessages()
    {
        if (on)
            dmessage_call = loudHook;
    }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

private:
    bool on;
};

} // namespace

// ------------------------------------------------------------ state

IdleSync::IdleSync(std::function<bool()> syncCall, const char* failure)
    : sync(std::move(syncCall)), failText(failure), toolkit(NewToolkitIdleSyncHost()),
      host(toolkit.get())
{
}

IdleSync::~IdleSync()
{
    host->Cancel();
}

void IdleSync::SetHost(IdleSyncHost* h)
{
    host->Cancel();
    host = h ? h : toolkit.get();
    // The old host's timer was cancelled, so a pending check starts over on the new host with a
    // full delay.
    if (state == ISwaiting || state == ISfailed)
        host->Schedule(this, delay);
}

void IdleSync::SetReports(std::function<void(const std::string&)> failed,
                          std::function<void()> recovered)
{
    failedReport = std::move(failed);
    recoveredReport = std::move(recovered);
}

void IdleSync::SetDelay(long millis)
{
    delay = millis > 0 ? millis : 1;
}

void IdleSync::NoteChange()
{
    lastChange = host->Now();
    if (state == ISsyncing) {
        changedMeanwhile = true;
        return;
    }
    state = ISwaiting;
    host->Schedule(this, delay);
}

void IdleSync::Tick()
{
    if (state != ISwaiting && state != ISfailed)
        return;
    if (host->Busy()) {
        host->Schedule(this, delay);
        return;
    }
    const long long idle = host->Now() - lastChange;
    // With a delay of 1000, a change at 5000 and a tick at 5400, idle is 400 and the next check
    // comes in 600 ms. A negative idle time doesn't postpone the sync.
    if (idle >= 0 && idle < delay) {
        host->Schedule(this, (long)(delay - idle));
        return;
    }
    RunSync();
}

bool IdleSync::SyncNow()
{
    if (state == ISclean)
        return true;
    if (state == ISsyncing)
        return false;
    return RunSync();
}

void IdleSync::Forget()
{
    host->Cancel();
    state = ISclean;
    changedMeanwhile = false;
    EndFailures();
}

void IdleSync::EndFailures()
{
    // Copied and cleared before the callback, which therefore already sees Failing() as false.
    const bool ended = reported;
    reported = false;
    reason.clear();
    if (ended && recoveredReport)
        recoveredReport();
}

bool IdleSync::RunSync()
{
    state = ISsyncing;
    changedMeanwhile = false;
    bool ok;
    std::string said;
    {
        QuietMessages quiet(reported);
        // Destroyed before quiet, so its text must be read inside this block.
        DMessageWorst heard;
        ok = sync();
        said = heard.Worst();
    }
    if (!ok) {
        state = ISfailed;
        reason = said;
        if (!reported) {
            // Set before reporting, so a sync started from within the report runs quietly and
            // isn't reported again.
            reported = true;
            dmessage(DMCsystem, failText.c_str(), __FILE__, __LINE__);
            if (failedReport)
                failedReport(reason);
        }
        // A box of the report may have let a change or a sync in.
        if (state == ISfailed)
            host->Schedule(this, delay);
        return false;
    }
    state = changedMeanwhile ? ISwaiting : ISclean;
    changedMeanwhile = false;
    if (state == ISwaiting)
        host->Schedule(this, delay);
    else
        host->Cancel();
    EndFailures();
    return true;
}
