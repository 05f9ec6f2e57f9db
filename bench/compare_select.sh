#!/bin/sh
# The selector panel of a 100,000-record catalog: ours (bench_select:
# cataloguing the records into value sets and timeline, then filling the
# timeline tree and the four value lists) against sqlite3 grouping the same
# rows by year, month and subject and by each value field (our row with
# the real wx controls runs under xvfb-run). And loadFolder over 10,000
# image files (JPEGs with EXIF, some TIFF, OpenEXR, Radiance and BMP)
# against exiftool -fast and exiv2 reading the same folder.
# Usage: bench/compare_select.sh [build-dir]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/peerlib.sh"
need sqlite3 hyperfine xvfb-run cjpeg exiftool exiv2 convert-im6.q16hdri
need_bench select

FOLDER=$DATA/select_folder
make_image_folder "$FOLDER" 10000
# the panel's row with real wx controls needs a display
OURS_WRAP="xvfb-run -a"
ours select
OURS_WRAP=
peer_sh "exiftool -fast 10000 files" "exiftool -fast -q -s -Make -DateTimeOriginal -ImageSize $FOLDER > /dev/null"
peer_sh "exiv2 10000 files" "exiv2 -q pr $FOLDER/* > /dev/null 2>&1 || true"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
# The rows of bench_select's select_photo().
sqlite3 -batch "$W/select.db" <<'SQL'
CREATE TABLE photos(subject TEXT, capdate TEXT, keyword TEXT, album TEXT, owner TEXT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO photos SELECT printf('Subject %04d', ((i / 25) * 37) % 1500),
    strftime('%Y:%m:%d %H:%M:%S', 1262304000 + (i / 25) * 86400 + (i % 25) * 600, 'unixepoch'),
    printf('kw%04d', i % 3000), printf('Album %03d', (i / 25) % 300),
    printf('Owner %02d', (i / 25) % 40)
    FROM s;
SQL
cat > "$W/group.sql" <<'SQL'
SELECT substr(capdate, 1, 4), substr(capdate, 6, 2), subject, min(capdate), count(*)
    FROM photos GROUP BY 1, 2, 3 ORDER BY 1, 2, 4;
SELECT subject FROM photos GROUP BY subject;
SELECT album FROM photos GROUP BY album;
SELECT keyword FROM photos GROUP BY keyword;
SELECT owner FROM photos GROUP BY owner;
SQL
peer_sh "sqlite3 group 100000 rows for the selectors" "sqlite3 -batch $W/select.db < $W/group.sql > /dev/null"
run_pairs
