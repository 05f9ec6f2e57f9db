#!/bin/sh
# Starts the program as a user does, on a display of its own (xvfb-run)
# with HOME in a fresh temporary folder, three times: Ctrl-Q ends it with
# status 0 and leaves the preferences and the log in HOME; Q alone and
# Ctrl-Alt-Q leave it running. The first-run window goes to
# <shots>/launch-first-run.png for a person to look at.
# Usage: tests/gui/launch.sh <program> <screenshot folder>
set -eu
program=$1
shots=$2
if [ -z "${BV_LAUNCH_DISPLAY:-}" ]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" > /dev/null || {
            echo "launch: $tool is missing (packages xvfb, xdotool, imagemagick)" >&2
            exit 1
        }
    done
    start=$((100 + ($$ % 3000) * 7))
    exec xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -noreset" \
        env BV_LAUNCH_DISPLAY=1 "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$shots"
fail() { echo "launch: $*" >&2; exit 1; }

# Starts the program; sets pid and win (its mapped main window).
launch() {
    HOME=$home/$1 LC_ALL=C.UTF-8 "$program" > "$home/$1.out" 2>&1 &
    pid=$!
    win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Brevantoria$' | head -n 1) ||
        fail "$1: no main window within 60 s"
    # The window maps before GTK can take the focus.
    sleep 1
    xdotool windowfocus --sync "$win"
}

# Types keys into the window a few times.
type_keys() {
    for i in 1 2 3; do
        xdotool windowfocus "$win" key "$1" 2> /dev/null || true
        sleep 0.2
    done
}

# Types Ctrl-Q until the program ends (a key typed while GTK is still
# settling is lost); sets status to its exit status. Fails after 30 s.
quit() {
    tries=0
    while kill -0 "$pid" 2> /dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "$1: still running 30 s after Ctrl-Q"
        xdotool windowfocus "$win" key ctrl+q 2> /dev/null || true
        sleep 0.1
    done
    status=0
    wait "$pid" || status=$?
}

mkdir -p "$home/first" "$home/plainq" "$home/altq"

launch first
import -window root "$shots/launch-first-run.png"
quit first
[ "$status" = 0 ] || fail "first: Ctrl-Q did not end the program with status 0"
[ -s "$home/first/.brevantoria/Preferences/Brevantoria" ] || fail "first: no preferences file"
[ -s "$home/first/.brevantoria/Logs/Brevantoria.log" ] || fail "first: no log file"
grep -q "Opened shadow catalog" "$home/first/.brevantoria/Logs/Brevantoria.log" ||
    fail "first: the log does not name the shadow catalog"

for case in plainq:q altq:ctrl+alt+q; do
    name=${case%%:*}
    keys=${case#*:}
    launch "$name"
    type_keys "$keys"
    kill -0 "$pid" 2> /dev/null || fail "$name: $keys ended the program"
    quit "$name"
    [ "$status" = 0 ] || fail "$name: Ctrl-Q did not end the program with status 0"
done
echo "launch: window mapped, Ctrl-Q ended it; Q and Ctrl-Alt-Q did not"
