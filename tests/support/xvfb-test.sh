#!/bin/sh
# Runs a GUI test program under its own Xvfb server; listing its tests
# needs no display. xvfb-run -a takes the first free server number from its
# start, so programs started together would race for the same number (and
# one would meet the other's authorisation): each starts its search at a
# number of its own.
for arg in "$@"; do
    case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done
# There is no session bus here: GTK keeps its settings in memory rather
# than trying to start one through dconf.
export GSETTINGS_BACKEND=memory
start=$((100 + ($$ % 3000) * 7))
exec xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -noreset" "$@"
