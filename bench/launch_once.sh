#!/bin/sh
# One launch as a user sees it: starts PROGRAM, waits until its window is
# mapped, types Ctrl-Q into it and waits until it has ended. Fails when
# the window does not map within 60 s, the program outlives 200 tries of
# Ctrl-Q, or it does not end with status 0.
# Usage: bench/launch_once.sh PROGRAM   (needs DISPLAY; HOME as given)
set -eu
"$1" > /dev/null 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
[ -n "$win" ] || { kill "$pid"; exit 1; }
# GTK maps the window before it can take the focus: a key typed too early
# is lost, so focus and key are given again until the program has ended.
tries=0
while kill -0 "$pid" 2> /dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { kill "$pid"; exit 1; }
    xdotool windowfocus "$win" key ctrl+q 2> /dev/null || true
    sleep 0.02
done
wait "$pid"
