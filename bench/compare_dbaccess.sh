#!/bin/sh
# The paged record file beside sqlite3 on the same 100,000 catalog records:
# add and sync, reopen, find by identity key (sqlite3 without and with an
# index), date range search, delete 10% and sync, tab-separated export and
# import. Usage:
#   bench/compare_dbaccess.sh [build directory, default build]
set -e
BUILD=${1:-build}
BENCH="$BUILD/bench_dbaccess"
[ -x "$BENCH" ] || { echo "build $BENCH first (Release recommended)"; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "== ours: bench_dbaccess =="
BV_BENCH_DIR="$WORK" "$BENCH" --benchmark_min_time=0.5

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
}' > "$WORK/rows.tsv"

DB="$WORK/photos.db"
SCHEMA="CREATE TABLE photos(id INTEGER PRIMARY KEY, file TEXT, nbytes INT, hashval INT,
  capdate TEXT, subject TEXT, album TEXT, keywords TEXT, rating REAL, width INT, height INT,
  make TEXT, model TEXT);"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

echo
echo "== sqlite3 $(sqlite3 --version | cut -d' ' -f1) =="
t0=$(now)
sqlite3 -batch "$DB" "$SCHEMA" ".mode tabs" ".import $WORK/rows.tsv photos"
t1=$(now)
printf 'add 100000 rows and commit:      %8.1f ms\n' "$(echo "($t1 - $t0) * 1000" | bc -l)"

t0=$(now)
sqlite3 -batch "$DB" "SELECT count(*) FROM photos;" >/dev/null
t1=$(now)
printf 'reopen and count:                %8.1f ms\n' "$(echo "($t1 - $t0) * 1000" | bc -l)"

KEY="file = '/home/user/Pictures/2002/01/IMG_077777.JPG' AND nbytes = $((1000000 + 77777 * 13))"
run_timed() {
    # Run Time lines of .timer, real seconds of the last statement.
    printf '.timer on\n%s\n' "$1" | sqlite3 -batch "$DB" 2>&1 |
        awk '/^Run Time/ { t = $4 } END { printf "%8.3f ms", t * 1000 }'
}
printf 'find by key, no index:           %s\n' "$(run_timed "SELECT * FROM photos WHERE $KEY;")"
sqlite3 -batch "$DB" "CREATE INDEX ident ON photos(file, nbytes, hashval);"
printf 'find by key, indexed:            %s\n' "$(run_timed "SELECT * FROM photos WHERE $KEY;")"
printf 'date range, no index (rows out): %s\n' "$(run_timed \
    "SELECT * FROM photos WHERE capdate BETWEEN '2010:01:01 00:00:00' AND '2010:12:31 23:59:59';")"
sqlite3 -batch "$DB" "DROP INDEX ident;"
printf 'delete 10%% and commit:           %s\n' "$(run_timed "DELETE FROM photos WHERE (id - 1) % 10 = 0;")"

t0=$(now)
sqlite3 -batch "$DB" ".mode tabs" ".headers on" ".output $WORK/export.tsv" "SELECT * FROM photos;"
t1=$(now)
printf 'export as tab-separated text:    %8.1f ms\n' "$(echo "($t1 - $t0) * 1000" | bc -l)"
t0=$(now)
sqlite3 -batch "$WORK/again.db" ".mode tabs" ".import $WORK/export.tsv photos"
t1=$(now)
printf 'import tab-separated text:       %8.1f ms\n' "$(echo "($t1 - $t0) * 1000" | bc -l)"
