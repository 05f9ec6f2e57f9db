#!/bin/sh
# Building the timeline of the dated catalog's 100,000 images taken in an
# order whose dates jump back and forth over the years (bench_timeline,
# BM_TimelineShuffled) against sqlite3 grouping the same rows, in the same
# order, into the same events: per subject, runs of images less than two
# days apart. The other rows of bench_timeline have no peer.
# Usage: bench/compare_timeline.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3
need_bench timeline
ours timeline
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
sqlite3 -batch "$W/shuffled.db" <<'SQL'
CREATE TABLE photos(subject TEXT, capdate TEXT);
WITH RECURSIVE s(p) AS (SELECT 0 UNION ALL SELECT p + 1 FROM s WHERE p < 99999)
INSERT INTO photos SELECT
    CASE ((i / 40) * 7 + 3) % 6 WHEN 0 THEN 'Family' WHEN 1 THEN 'Holiday' WHEN 2 THEN 'Garden'
        WHEN 3 THEN 'Work' WHEN 4 THEN 'Friends' ELSE 'Travel' END,
    strftime('%Y:%m:%d %H:%M:%S', 1262304000 + (i / 40) * 345600 + (i % 40) * 900
        + ((i / 40) * 7919) % 86400, 'unixepoch')
    FROM (SELECT p, (p * 7919) % 100000 AS i FROM s) ORDER BY p;
SQL
echo "== peer: sqlite3, the same 100,000 rows grouped into events (2,500)"
{
    sqlite_timed "sqlite3 group 100000 shuffled rows into events" "
WITH t AS (SELECT subject, capdate, unixepoch(substr(capdate, 1, 4) || '-' || substr(capdate, 6, 2)
            || '-' || substr(capdate, 9, 2) || substr(capdate, 11)) AS secs FROM photos),
    g AS (SELECT subject, capdate, secs,
            CASE WHEN secs - lag(secs) OVER w > 172800 THEN 1 ELSE 0 END AS gap
            FROM t WINDOW w AS (PARTITION BY subject ORDER BY secs)),
    e AS (SELECT subject, capdate,
            sum(gap) OVER (PARTITION BY subject ORDER BY secs ROWS UNBOUNDED PRECEDING) AS event
            FROM g)
SELECT count(*) FROM (SELECT subject, event, min(capdate), max(capdate), count(*)
    FROM e GROUP BY subject, event);"
} > "$W/events.sql"
peer_self "sqlite3 group 100000 shuffled rows into events" \
    "sqlite3 -batch $W/shuffled.db < $W/events.sql | sqlite_report"
run_pairs
