/*
 * Turns a signal into a call on the main thread: noteSignal stores its number in caught, and
 * SignalWatch looks there every 100 ms and passes it to end. A signal noted before a timer exists
 * stays in caught for the first tick of one started later, unless a null end clears it.
 */
#include "endsignals.h"

#include <csignal>
#include <memory>
#include <utility>

#include <wx/app.h>
#include <wx/timer.h>

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal)
{
    // The first signal is kept; later ones do not replace it.
    if (!caught)
        caught = signal;
}

enum { WATCH_PERIOD_MS = 100 };

class SignalWatch : public wxTimer {
public:
    explicit SignalWatch(std::function<void(int)> end) : end(std::move(end)) {}
    void Notify() override
    {
        const int signal = caught;
        if (!signal)
            return;
        // Stopped first, so that events handled inside end cannot call it again.
        Stop();
        end(signal);
    }

private:
    std::function<void(int)> end;
};

std::unique_ptr<SignalWatch> watch;

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void WatchEndSignals(std::function<void(int)> end)
{
    if (!end) {
        watch.reset();
        setHandler(SIGTERM, SIG_DFL);
        setHandler(SIGHUP, SIG_DFL);
        caught = 0;
        return;
    }
    setHandler(SIGTERM, noteSignal);
    setHandler(SIGHUP, noteSignal);
    // Without a running toolkit no timer can exist; the signal stays noted.
    if (!wxAppConsole::GetInstance())
        return;
    watch.reset(new SignalWatch(std::move(end)));
    watch->Start(WATCH_PERIOD_MS);
}
