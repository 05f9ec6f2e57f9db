// Ending the run from outside: a logout's SIGTERM, a closed terminal's
// SIGHUP. The handler only notes the signal (async-signal-safe); a timer
// of the toolkit, which also fires inside modal loops and yields, hands it
// to the program's end on the main thread.
#ifndef BV_ENDSIGNALS_H
#define BV_ENDSIGNALS_H

#include <functional>

// Installs the handlers of SIGTERM and SIGHUP and the watch that calls
// end(signal) once, on the main thread, within a fraction of a second of
// the first one. end normally does not return. null: the watch stops and
// the default actions come back.
void WatchEndSignals(std::function<void(int signal)> end);

#endif
