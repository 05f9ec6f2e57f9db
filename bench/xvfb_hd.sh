#!/bin/sh
# Runs a command on its own X server with a 1920 by 1080 screen.
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
