#!/bin/sh
# The list view (bench_listview: presenting 10,000 and 100,000 records in
# 26 columns, the File and Origin groups; Select All and Select None over
# 100,000 rows, list shown and hidden; a shift-click over 100,000 rows)
# against sqlite3 writing the same
# columns of the same rows as tab text to /dev/null and updating a flag
# column of 100,000 rows. Ours needs a display (xvfb-run).
# Usage: bench/compare_listview.sh [build-dir]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/peerlib.sh"
need sqlite3 hyperfine xvfb-run
need_bench listview

OURS_WRAP="xvfb-run -a"
ours listview
OURS_WRAP=
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
# The rows of bench_listview's list_photo(); the 26 columns of the groups.
sqlite3 -batch "$W/list.db" <<'SQL'
CREATE TABLE photos(file TEXT, location TEXT, nbytes INT, format TEXT, quality INT,
    xsize INT, ysize INT, history TEXT, source TEXT, make TEXT, model TEXT, version TEXT,
    exptime REAL, aperture REAL, asa INT, xangle REAL, yangle REAL, focus REAL,
    whitebal TEXT, flash TEXT, capdate TEXT, gmtdate TEXT, latitude REAL, longitude REAL,
    altitude REAL, bearing REAL, flag INT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO photos SELECT printf('img%06d.jpg', i), printf('/photos/%03d', i / 1000),
    100000 + i, 'JPEG', 90, 6000, 4000, NULL, NULL, 'Brevantoria', 'Bench', NULL,
    0.008, 5.6, 200, NULL, NULL, NULL, NULL, NULL,
    printf('2020:%02d:%02d 10:00:00', 1 + i % 12, 1 + i % 28), NULL, NULL, NULL, NULL, NULL, 0
    FROM s;
SQL
for n in 10000 100000; do
    printf '.mode tabs\nSELECT file, location, nbytes, format, quality, xsize, ysize, history, source, make, model, version, exptime, aperture, asa, xangle, yangle, focus, whitebal, flash, capdate, gmtdate, latitude, longitude, altitude, bearing FROM photos LIMIT %d;\n' $n > "$W/text$n.sql"
    peer_sh "sqlite3 write $n rows of 26 columns as tab text" "sqlite3 -batch $W/list.db < $W/text$n.sql > /dev/null"
done
peer_sh "sqlite3 update a flag of 100000 rows" "sqlite3 -batch $W/list.db 'UPDATE photos SET flag = 1 - flag;' > /dev/null"
run_pairs
