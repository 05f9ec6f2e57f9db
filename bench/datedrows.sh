# The rows of bench/benchcatalog.h's dated catalog for sqlite3 (sourced by
# compare_context.sh and compare_startup.sh, not run).

# dated_rows DIR : DIR/dated.db with a table of the same 100,000 rows, and
# the statements timed against it: DIR/count.sql counts them (a floor),
# DIR/group.sql groups subjects, owners, keywords and year/month/subject
# as the selectors and the timeline do.
dated_rows() {
    rm -f "$1/dated.db"
    sqlite3 -batch "$1/dated.db" <<'SQL'
CREATE TABLE photos(file TEXT, location TEXT, subject TEXT, capdate TEXT, owner TEXT, keyword TEXT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO photos SELECT printf('IMG_%06d.jpg', i), '/photos',
    CASE ((i / 40) * 7 + 3) % 6 WHEN 0 THEN 'Family' WHEN 1 THEN 'Holiday' WHEN 2 THEN 'Garden'
        WHEN 3 THEN 'Work' WHEN 4 THEN 'Friends' ELSE 'Travel' END,
    strftime('%Y:%m:%d %H:%M:%S', 1262304000 + (i / 40) * 345600 + (i % 40) * 900
        + ((i / 40) * 7919) % 86400, 'unixepoch'),
    CASE (i / 40) % 2 WHEN 1 THEN 'Ann' ELSE 'Bob' END, 'kw' || ((i / 40) % 20)
    FROM s;
SQL
    echo 'SELECT count(*) FROM photos;' > "$1/count.sql"
    cat > "$1/group.sql" <<'SQL'
SELECT subject, count(*) FROM photos GROUP BY subject;
SELECT owner, count(*) FROM photos GROUP BY owner;
SELECT keyword, count(*) FROM photos GROUP BY keyword;
SELECT substr(capdate, 1, 4), substr(capdate, 6, 2), subject, min(capdate), max(capdate), count(*)
    FROM photos GROUP BY 1, 2, 3;
SQL
}
