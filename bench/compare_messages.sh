#!/bin/sh
# 10,000 warnings through the message router (log file and hidden log
# window) against awk writing and flushing the same lines one at a time.
# The benchmark starts its own Xvfb server when there is no display.
# Usage: bench/compare_messages.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine awk xvfb-run
need_bench messages
out=${TMPDIR:-/tmp}/bv_bench_messages_peer.log
ours messages
echo "== peers: the same 10,000 lines"
peer_sh "awk printf+fflush of 10000 lines" \
    "awk 'BEGIN { for (i = 0; i < 10000; i++) { printf \"%s: Warning: bench_messages.cpp@%d>warning: Cannot read the exposure time of /photos/2009/img_0042.jpg\\n\", strftime(\"%X\"), i > \"$out\"; fflush(\"$out\") } }'"
rm -f "$out"
run_pairs
