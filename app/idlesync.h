// Syncing the catalog once the program has gone idle after a change.
//
// The catalog syncs by its own rule during bursts of changes (every 8th
// checkpoint, or 32 unsynced records); the changes since the last such
// sync live only in memory. A person who makes a few changes and then
// stops would lose them all to a crash, so the catalog context notes
// each change it records here (its change hook: every path that records
// one, command or not, passes it), and the catalog and the shadow catalog
// are synced once the program has been idle for a short while after the
// last one.
//
// Rules:
//  1. The sync is the catalog's own (journal, then database); this module
//     only decides when it runs.
//  2. A sync runs when the delay has passed since the last noted change,
//     no modal dialog's loop is running and no command is yielding to the
//     event loop; otherwise the check is made again a delay later.
//  3. A change noted while a sync is under way (an event handled inside
//     it) leaves a sync waiting: what the running sync writes is not known
//     to include it.
//  4. A failed sync is reported once, in class "system", and tried again
//     a delay later; the retries are quiet until one succeeds. The first
//     failure's reason (the first error the sync said) goes to the failed
//     report, once; the good sync that ends the failures to the recovered
//     report, and so does a Forget that drops them.
//  5. Code that hands control to outside code for long (a file chooser, a
//     slide show, printing) calls SyncNow first; so does the opening of
//     every modal dialog, box or chooser (the dialogs' modal hook) and of
//     the Info dialog, since a dialog may stay open until the session ends.
//
//   state     NoteChange   Tick (due, not busy)    sync result
//   clean     -> waiting   -                       -
//   waiting   -> waiting   -> syncing              -
//   syncing   (rule 3)     ignored                 ok: clean (or waiting,
//   failed    -> waiting   -> syncing               rule 3); else failed
//
// The clock, the timer and the busy test come from a host: the toolkit's
// by default (idlesync_wx.cpp), a scripted one in tests.
#ifndef BV_IDLESYNC_H
#define BV_IDLESYNC_H

#include <functional>
#include <memory>
#include <string>

class IdleSync;

class IdleSyncHost {
public:
    virtual ~IdleSyncHost() {}
    // Milliseconds of a steady clock.
    virtual long long Now() = 0;
    // Whether a modal dialog's loop runs or a command yields to the event
    // loop: no sync may start then.
    virtual bool Busy() = 0;
    // Calls target->Tick() once, after about millis; replaces a call not
    // yet made.
    virtual void Schedule(IdleSync* target, long millis) = 0;
    virtual void Cancel() = 0;
};

// The toolkit's host: a one-shot timer, made at the first Schedule and
// only when the toolkit runs (without it nothing is scheduled).
std::unique_ptr<IdleSyncHost> NewToolkitIdleSyncHost();

enum IdleSyncState { ISclean, ISwaiting, ISsyncing, ISfailed };

enum { IDLESYNC_DELAY_MS = 1000 };

class IdleSync {
public:
    // sync: the catalog's sync; true when it succeeded (or nothing needed
    // syncing). failText: the report of a failure (rule 4).
    explicit IdleSync(std::function<bool()> sync,
                      const char* failText = "Could not sync the catalog; trying again when idle");
    ~IdleSync();
    IdleSync(const IdleSync&) = delete;
    IdleSync& operator=(const IdleSync&) = delete;

    // Replaces the host (not owned; it must outlive this object or be
    // replaced first); null puts the toolkit's back.
    void SetHost(IdleSyncHost* host);
    void SetDelay(long millis);
    long Delay() const { return delay; }
    IdleSyncState State() const { return state; }
    const char* FailText() const { return failText.c_str(); }
    // The report of the failures to come (one under way keeps its text,
    // which its end clears).
    void SetFailText(const std::string& text)
    {
        if (!reported)
            failText = text;
    }
    // Why the last sync failed, as the most severe error it said (the
    // first of that class; "" when it said none, or none failed).
    const std::string& FailReason() const { return reason; }
    // A failure was reported and no sync has succeeded since.
    bool Failing() const { return reported; }
    // The reports of rule 4 (either may be null). failed may open a modal
    // box: the next try is scheduled only after it returns.
    void SetReports(std::function<void(const std::string& reason)> failed,
                    std::function<void()> recovered);

    // A change of the catalog was finished.
    void NoteChange();
    // The host's call: syncs when due, else schedules the next check.
    void Tick();
    // Syncs at once what waits or failed. false when a sync is under way
    // or the sync failed.
    bool SyncNow();
    // Drops what waits (the catalog was closed, which syncs).
    void Forget();

private:
    bool RunSync();
    void EndFailures();

    std::function<bool()> sync;
    std::string failText;
    std::function<void(const std::string&)> failedReport;
    std::function<void()> recoveredReport;
    std::string reason;
    std::unique_ptr<IdleSyncHost> toolkit;
    IdleSyncHost* host;
    long delay = IDLESYNC_DELAY_MS;
    IdleSyncState state = ISclean;
    long long lastChange = 0;
    bool changedMeanwhile = false;
    bool reported = false;  // the failure since the last good sync
};

#endif
