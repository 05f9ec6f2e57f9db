#!/bin/sh
# The paged record file beside sqlite3 on the same 100,000 catalog records:
# add and sync, reopen, find by identity key, date range search, delete 10%
# and sync, tab-separated export and import, in one run. sqlite3 works in
# its default (rollback journal, synchronous) mode.
# Usage: bench/compare_dbaccess.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3 hyperfine
need_bench dbaccess
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BV_BENCH_DIR="$W"
ours dbaccess

# The same rows as bench_dbaccess.cpp's row(i).
awk 'BEGIN {
    OFS = "\t"
    for (i = 0; i < 100000; i++) {
        y = 2000 + i % 25; m = 1 + i % 12
        file = sprintf("/home/user/Pictures/%04d/%02d/IMG_%06d.JPG", y, m, i)
        date = sprintf("%04d:%02d:%02d %02d:%02d:%02d", y, m, 1 + i % 28, i % 24, i % 60, (i * 7) % 60)
        hash = (i * 2654435761) % 2147483648
        print i + 1, file, 1000000 + i * 13, hash, date, "Subject " i % 500, "Album " i % 40,
              "kw" i % 100 ",family,holiday", i % 5, 4000 + i % 2, 3000, "Canon", "Canon EOS 5D Mark IV"
    }
}' > "$W/rows.tsv"

DB="$W/photos.db"
SCHEMA="CREATE TABLE photos(id INTEGER PRIMARY KEY, file TEXT, nbytes INT, hashval INT,
  capdate TEXT, subject TEXT, album TEXT, keywords TEXT, rating REAL, width INT, height INT,
  make TEXT, model TEXT);"
echo "$SCHEMA" > "$W/schema.sql"
printf '.mode tabs\n.import %s photos\n' "$W/rows.tsv" > "$W/import.sql"

echo "== peer: sqlite3 $(sqlite3 --version | cut -d' ' -f1)"
peer_prep "sqlite3 add 100000 rows and commit" "rm -f $W/add.db" \
    "sqlite3 -batch -init $W/schema.sql $W/add.db < $W/import.sql"
sqlite3 -batch "$DB" "$SCHEMA" ".mode tabs" ".import $W/rows.tsv photos"
cp "$DB" "$W/base.db"
peer_sh "sqlite3 reopen and count" "sqlite3 -batch $DB 'SELECT count(*) FROM photos;'"
peer_prep "sqlite3 delete 10% and commit" "cp $W/base.db $W/del.db" \
    "sqlite3 -batch $W/del.db 'DELETE FROM photos WHERE (id - 1) % 10 = 0;'"
peer_prep "sqlite3 export tab-separated text" "rm -f $W/export.tsv" \
    "sqlite3 -batch $DB '.mode tabs' '.headers on' '.output $W/export.tsv' 'SELECT * FROM photos;'"
sqlite3 -batch "$DB" ".mode tabs" ".headers on" ".output $W/export.tsv" "SELECT * FROM photos;"
printf '.mode tabs\n.import %s photos\n' "$W/export.tsv" > "$W/import2.sql"
peer_prep "sqlite3 import tab-separated text" "rm -f $W/again.db" \
    "sqlite3 -batch $W/again.db < $W/import2.sql"

# Statement times from sqlite3's own timer. bench_dbaccess looks up keys
# (i * 7919) % 100000; one lookup is below the timer's millisecond, so
# 1,000 of them go in one statement.
KEY="file = '/home/user/Pictures/2002/01/IMG_077777.JPG' AND nbytes = $((1000000 + 77777 * 13))"
{
    sqlite_timed "sqlite3 find by key, no index" "SELECT * FROM photos WHERE $KEY;"
    echo "CREATE INDEX ident ON photos(file, nbytes, hashval);"
    echo "CREATE TEMP TABLE k AS SELECT file, nbytes, hashval FROM photos
          WHERE (id - 1) IN (SELECT (value * 7919) % 100000 FROM generate_series(0, 999));"
    sqlite_timed "sqlite3 find by key, indexed" "SELECT count(*) FROM k JOIN photos p
        ON p.file = k.file AND p.nbytes = k.nbytes AND p.hashval = k.hashval;" 1000
    sqlite_timed "sqlite3 date range search" "SELECT * FROM photos
        WHERE capdate BETWEEN '2010:01:01 00:00:00' AND '2010:12:31 23:59:59';"
} > "$W/peers.sql"
# on a copy each time: the statements add an index
peer_self "sqlite3 find by key, no index;sqlite3 find by key, indexed;sqlite3 date range search" \
    "cp $DB $W/copy.db && sqlite3 -batch $W/copy.db < $W/peers.sql | sqlite_report"
run_pairs
