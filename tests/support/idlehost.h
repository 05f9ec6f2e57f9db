// Hosts of the idle sync for tests: a scripted clock that the test moves,
// making the scheduled call when the clock passes it, so that no test
// sleeps for the idle time; and one on the steady clock for a child
// process that has no event loop and idles by waiting.
#ifndef BV_TESTS_SUPPORT_IDLEHOST_H
#define BV_TESTS_SUPPORT_IDLEHOST_H

#include <chrono>

#include <unistd.h>

#include "idlesync.h"

namespace bvtest {

class ScriptedIdleHost : public IdleSyncHost {
public:
    long long Now() override { return now; }
    bool Busy() override { return busy; }
    void Schedule(IdleSync* t, long millis) override
    {
        target = t;
        due = now + millis;
        schedules++;
    }
    void Cancel() override { due = -1; }

    // Moves the clock on by millis, making each scheduled call on the way.
    void Advance(long millis)
    {
        const long long end = now + millis;
        while (due >= 0 && due <= end) {
            now = due;
            due = -1;
            target->Tick();
        }
        now = end;
    }
    bool Scheduled() const { return due >= 0; }

    long long now = 0;
    long long due = -1; // -1: nothing scheduled
    bool busy = false;
    int schedules = 0;
    IdleSync* target = nullptr;
};

// The steady clock; Idle(ms) waits that long as an idle event loop
// would, making the scheduled call when it comes due.
class WaitingIdleHost : public IdleSyncHost {
public:
    long long Now() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool Busy() override { return false; }
    void Schedule(IdleSync* t, long millis) override
    {
        target = t;
        due = Now() + millis;
    }
    void Cancel() override { due = -1; }

    void Idle(long millis)
    {
        const long long end = Now() + millis;
        for (;;) {
            const long long now = Now();
            if (due >= 0 && due <= now) {
                due = -1;
                target->Tick();
            } else if (now >= end) {
                return;
            } else {
                usleep(2000);
            }
        }
    }

    long long due = -1;
    IdleSync* target = nullptr;
};

} // namespace bvtest

#endif
