# Shared by the compare_*.sh scripts (sourced, not run): the test data, the
# peer tools' settings and one way of timing them. Every peer figure is
# printed as
#   peer: <label>: <fastest run> ms (<runs> runs)
# which bench/compare joins with our benchmarks by label.
#
# BV_PEER_RUNS   most timed runs of each peer command (default 3; as
#                many as fit in 3 seconds, at least 2)
# BV_COMPARE_PEERS_ONLY=1   the scripts skip our benchmarks (bench/compare
#                runs each of them alone for its peak memory); for
#                scripts that do not call run_pairs
#
# Paired runs (bench/compare sets BV_PAIRS_QUEUE, a fresh folder, and
# BV_PAIRS_FILE, its table of which peers go with which operation): ours
# and the peer* functions only note what to run; run_pairs then runs each
# operation of ours once and each of its peers once, in turn, BV_PAIRS
# times (default 5), so that a change of the machine's load lands on both
# sides. It prints
#   pair: <bench>\t<operation>\t<round>\t<ms>\t<max RSS MiB>\t<iterations>
#   pair-peer: <bench>\t<operation or ->\t<round>\t<label>\t<ms>
#   paired-bench: <bench>
# A script ends with run_pairs, before it removes the peers' files.

BUILD=${BUILD:-build}
RUNS=${BV_PEER_RUNS:-3}
PQ=${BV_PAIRS_QUEUE:-}
PAIRS=${BV_PAIRS:-5}
if [ -n "$PQ" ]; then
    mkdir -p "$PQ"
    : > "$PQ/ours"
    RUNS=1 # self-timed peers (sqlite3, the OpenCV and OpenEXR programs): one run a round
fi
export BV_BENCH_DATA="${BV_BENCH_DATA:-/tmp/bv_bench_data}"
DATA=$BV_BENCH_DATA
mkdir -p "$DATA"
# One thread for every peer, as our benchmarks use one.
export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 OMP_THREAD_LIMIT=1

# package_of TOOL : the Debian package that brings a peer tool; every one
# but the essential coreutils, findutils and mawk is in scripts/packages.txt.
package_of() {
    case $1 in
    tiffcp | tiffinfo) echo libtiff-tools ;;
    cjpeg | djpeg | jpegtran) echo libjpeg-turbo-progs ;;
    vips | vipsthumbnail) echo libvips-tools ;;
    convert | identify | montage) echo imagemagick ;;
    convert-im6.q16hdri) echo imagemagick-6.q16hdri ;;
    pfstmo_*) echo pfstmo ;;
    pfs*) echo pfstools ;;
    /usr/bin/time) echo time ;;
    exiftool) echo libimage-exiftool-perl ;;
    md5sum | cksum | stat) echo coreutils ;;
    find) echo findutils ;;
    awk) echo mawk ;;
    xvfb-run) echo xvfb ;;
    wx-config) echo libwxgtk3.2-dev ;;
    *) echo "$1" ;; # hyperfine, sqlite3, exiv2, g++, pkg-config
    esac
}

# need TOOL... : stops, naming the tool and its package, when a peer tool
# is missing.
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "missing $tool (Debian package $(package_of "$tool")): run scripts/install-deps.sh" >&2
            exit 1
        }
    done
}

# need_coder CODER PACKAGE : stops when the HDRI ImageMagick cannot read
# CODER; some coders come in a package of their own.
need_coder() {
    need convert-im6.q16hdri
    convert-im6.q16hdri -list format 2>/dev/null |
        awk -v c="$1" '($1 == c || $1 == c "*") && $3 ~ /r/ { found = 1 } END { exit !found }' || {
        echo "missing ImageMagick's $1 coder (Debian package $2): run scripts/install-deps.sh" >&2
        exit 1
    }
}

# need_bench NAME : the benchmark executable, or a clear stop.
need_bench() {
    [ -x "$BUILD/bench_$1" ] ||
        { echo "missing $BUILD/bench_$1: build it (Release) first" >&2; exit 1; }
}

# ours NAME [benchmark options] : runs our benchmark unless bench/compare
# runs it itself.
# OURS_WRAP: a command our benchmark runs under (e.g. xvfb-run -a).
ours() {
    name=$1
    shift
    if [ -n "$PQ" ]; then
        printf '%s\n%s\n' "${OURS_WRAP:-}" "$*" > "$PQ/ours.$name"
        echo "$name" >> "$PQ/ours"
        return 0
    fi
    [ -n "${BV_COMPARE_PEERS_ONLY:-}" ] && return 0
    echo "== ours: bench_$name"
    ${OURS_WRAP:-} "$BUILD/bench_$name" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
}

# report LABEL MS RUNS : one peer figure in the form bench/compare reads.
report() {
    printf 'peer: %s: %.3f ms (%s runs)\n' "$1" "$2" "$3"
}

# Times a command with hyperfine: 2 to $RUNS runs, as many as fit in 3
# seconds (the files are in the page cache already); prints hyperfine's
# summary and the fastest run. Commands with pipes or redirections go
# through peer_sh, the others through peer (no shell); slow_peer_sh for
# pipelines of several seconds.
MINRUNS=$((RUNS > 2 ? 2 : RUNS))
MAXRUNS=$RUNS
timed() {
    label=$1
    shift
    csv=$(mktemp)
    if hyperfine --style basic -m "$MINRUNS" -M "$MAXRUNS" --export-csv "$csv" "$@" \
        > "$csv.out" 2>&1; then
        cat "$csv.out"
        # command,mean,stddev,median,user,system,min,max (seconds)
        ms=$(awk -F, 'NR == 2 { printf "%.3f", $7 * 1000 }' "$csv")
        n=$(awk '/Range/ && / runs/ { n = $(NF - 1) } END { print n }' "$csv.out")
        report "$label" "$ms" "${n:-$MINRUNS}"
    else
        cat "$csv.out"
        echo "peer: $label: failed"
    fi
    rm -f "$csv" "$csv.out"
}
peer() {
    label=$1
    shift
    queue_peer "$label" exec "" "$*" && return 0
    timed "$label" -N -n "$label" "$*"
}
peer_sh() {
    queue_peer "$1" sh "" "$2" && return 0
    timed "$1" -n "$1" "$2"
}
# peer_prep LABEL PREPARE COMMAND : PREPARE before every run, untimed.
peer_prep() {
    queue_peer "$1" sh "$2" "$3" && return 0
    timed "$1" --prepare "$2" -n "$1" "$3"
}
slow_peer_sh() {
    queue_peer "$1" sh "" "$2" && return 0
    MAXRUNS=$MINRUNS
    timed "$1" -n "$1" "$2"
    MAXRUNS=$RUNS
}
# peer_self LABELS COMMAND : a command (run by this shell, so it may use
# these functions) that times itself and prints a peer: line for each of
# the ';'-separated LABELS; it does $RUNS runs of each.
peer_self() {
    queue_peer "$1" self "" "$2" && return 0
    eval "$2"
}

# queue_peer LABEL MODE PREPARE COMMAND : in a paired run, notes a peer
# for run_pairs (true); otherwise false. Modes: exec (no shell), sh, self.
queue_peer() {
    [ -n "$PQ" ] || return 1
    PEER_COUNT=$((${PEER_COUNT:-0} + 1))
    d="$PQ/peer.$PEER_COUNT"
    mkdir -p "$d"
    printf '%s' "$1" > "$d/label"
    printf '%s' "$2" > "$d/mode"
    printf '%s' "$3" > "$d/prep"
    printf '%s' "$4" > "$d/cmd"
    return 0
}

# sqlite_report : reads sqlite3 output with ".timer on", where
# ".print @@ LABEL|N" names the statements that follow, each doing N times
# the work; prints each label's fastest statement time over N and how many
# statements it timed.
sqlite_report() {
    awk '/^@@ / { label = substr($0, 4); div = 1
                  if (match(label, /\|[0-9]+$/)) {
                      div = substr(label, RSTART + 1); label = substr(label, 1, RSTART - 1) }
                  next }
         /^Run Time: real / && label != "" {
             t = $4 * 1000 / div
             if (!(label in best) || t < best[label]) best[label] = t
             if (!(label in runs)) order[++n] = label
             runs[label]++
         }
         END { for (i = 1; i <= n; i++)
                   printf "peer: %s: %.3f ms (%d runs)\n", order[i], best[order[i]], runs[order[i]] }'
}

# sqlite_timed LABEL SQL [N] : SQL once unmeasured, then $RUNS measured
# times, as sqlite3 script lines for sqlite_report; N: how many operations
# one statement does.
sqlite_timed() {
    printf '.timer off\n%s\n.timer on\n.print @@ %s|%s\n' "$2" "$1" "${3:-1}"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        printf '%s\n' "$2"
        i=$((i + 1))
    done
    printf '.timer off\n.print @@ \n'
}

# wanted BENCH : whether BV_COMPARE_ONLY (a ','-separated list of
# benchmark names) leaves BENCH in.
wanted() {
    [ -z "${BV_COMPARE_ONLY:-}" ] && return 0
    case ",$BV_COMPARE_ONLY," in *",$1,"*) return 0 ;; esac
    return 1
}

# wanted_op OPERATION : whether BV_COMPARE_OPS (an extended regular
# expression) leaves the operation in; every one when it is unset.
wanted_op() {
    [ -z "${BV_COMPARE_OPS:-}" ] && return 0
    echo "$1" | grep -Eq -- "$BV_COMPARE_OPS"
}

# peer_once DIR LABEL : one timed run of a noted peer; prints its ms, or
# nothing when it failed.
peer_once() {
    cmd=$(cat "$1/cmd")
    prep=$(cat "$1/prep")
    case $(cat "$1/mode") in
    self)
        (eval "$cmd") 2>/dev/null | awk -v label="$2" '
            index($0, "peer: " label ": ") == 1 && / ms \([0-9]+ runs\)$/ {
                ms = substr($0, length(label) + 9); sub(/ ms .*/, "", ms); print ms }'
        return ;;
    exec) set -- -N "$cmd" ;;
    *) if [ -n "$prep" ]; then set -- --prepare "$prep" "$cmd"; else set -- "$cmd"; fi ;;
    esac
    hyperfine --style none -r 1 --export-csv "$PQ/peer.csv" "$@" > /dev/null 2>&1 &&
        awk -F, 'NR == 2 { printf "%.3f\n", $7 * 1000 }' "$PQ/peer.csv"
}

# ours_once BENCH OPERATION : one Google Benchmark repetition of one
# operation in a process of its own; prints its ms, max RSS in MiB and
# iterations, or nothing when it failed.
ours_once() {
    wrap=$(sed -n 1p "$PQ/ours.$1")
    opts=$(sed -n 2p "$PQ/ours.$1")
    filter=$(echo "$2" | sed 's/[][().*+?^$|]/\\&/g')
    # shellcheck disable=SC2086 # the wrapper and options are words
    /usr/bin/time -v -o "$PQ/time" $wrap "$BUILD/bench_$1" $opts --benchmark_filter="^$filter\$" \
        --benchmark_format=csv --benchmark_repetitions=1 > "$PQ/csv" 2>/dev/null || return 0
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$PQ/time")
    # name,iterations,real_time,cpu_time,time_unit,...
    awk -F, -v op="\"$2\"" -v rss="$rss" '
        $1 == op && $3 != "" {
            u = $5; gsub(/"/, "", u); t = $3
            if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
            printf "%.3f\t%s\t%d\n", t, rss, $2; exit }' "$PQ/csv"
}

# The table's name of an operation: without Google Benchmark's suffixes.
shown_name() {
    echo "$1" | sed 's,/real_time$,,; s,/manual_time$,,; s,/iterations:[0-9]*,,; s,/min_time:[0-9.]*,,'
}

# peers_of OPERATION : "DIR<tab>LABEL" for each noted peer that
# $BV_PAIRS_FILE pairs with OPERATION; the others it names go to stderr.
peers_of() {
    awk -F'\t' -v op="$1" '$1 == op { n = split($4, p, ";"); for (i = 1; i <= n; i++) print p[i] }' \
        "$BV_PAIRS_FILE" | while IFS= read -r label; do
        found=
        for d in "$PQ"/peer.*; do
            [ -d "$d" ] || continue
            case ";$(cat "$d/label");" in *";$label;"*) found=$d; break ;; esac
        done
        if [ -n "$found" ]; then printf '%s\t%s\n' "$found" "$label"
        else echo "pair-missing: $1: no peer '$label' in this script" >&2; fi
    done
}

# run_pairs : in a paired run, every noted operation of ours and its peers
# in turn, $PAIRS rounds; then the peers no operation names (I/O floors
# and the like). Outside one it does nothing: ours and the peers ran.
run_pairs() {
    [ -n "$PQ" ] || return 0
    for bench in $(cat "$PQ/ours"); do
        wanted "$bench" || continue
        echo "paired-bench: $bench"
        opts=$(sed -n 2p "$PQ/ours.$bench")
        # shellcheck disable=SC2086
        for op in $("$BUILD/bench_$bench" --benchmark_list_tests $opts 2>/dev/null); do
            case $op in BM_MakeReadData*) continue ;; esac
            wanted_op "$op" || continue
            run_pair "$bench" "$op"
        done
    done
    # the floors stand beside the whole group, not beside a few rows
    [ -z "${BV_COMPARE_OPS:-}" ] || return 0
    for d in "$PQ"/peer.*; do
        [ -d "$d" ] || continue
        { tr ';' '\n' < "$d/label"; echo; } | while IFS= read -r label; do
            [ -n "$label" ] || continue
            awk -F'\t' -v l="$label" '{ n = split($4, p, ";"); for (i = 1; i <= n; i++) if (p[i] == l) f = 1 }
                END { exit f }' "$BV_PAIRS_FILE" || continue
            r=1
            while [ "$r" -le "$PAIRS" ]; do
                printf 'pair-peer: -\t-\t%s\t%s\t%s\n' "$r" "$label" "$(peer_once "$d" "$label" < /dev/null)"
                r=$((r + 1))
            done
        done
    done
}

# run_pair BENCH OPERATION : ours, then each of its peers, $PAIRS times.
run_pair() {
    show=$(shown_name "$2")
    echo "== pairs: $1 $show" >&2
    peers_of "$show" > "$PQ/peers"
    r=1
    while [ "$r" -le "$PAIRS" ]; do
        printf 'pair: %s\t%s\t%s\t%s\n' "$1" "$show" "$r" "$(ours_once "$1" "$2" < /dev/null)"
        while IFS=$(printf '\t') read -r d label; do
            printf 'pair-peer: %s\t%s\t%s\t%s\t%s\n' "$1" "$show" "$r" "$label" \
                "$(peer_once "$d" "$label" < /dev/null)"
        done < "$PQ/peers"
        r=$((r + 1))
    done
}

# make_image_folder DIR N : N image files in DIR (made again when DIR holds
# another number of files): 17 in 20 JPEGs with EXIF made here, the rest
# copies of the project's own TIFF, OpenEXR, Radiance and BMP samples; each
# file differs by its name only, so every one is read. Needs cjpeg,
# exiftool and convert-im6.q16hdri.
make_image_folder() {
    folder=$1
    count=$2
    [ "$(ls "$folder" 2>/dev/null | wc -l)" -eq "$count" ] && return 0
    rm -rf "$folder" && mkdir -p "$folder"
    convert-im6.q16hdri -size 640x480 gradient:navy-orange "$folder.ppm"
    cjpeg -quality 85 "$folder.ppm" > "$folder.jpg"
    exiftool -q -overwrite_original -Make=Brevantoria -Model=Bench \
        -DateTimeOriginal="2020:05:01 10:00:00" -Orientation#=1 "$folder.jpg"
    wild=$HERE/../tests/data/wild
    i=0
    while [ $i -lt "$count" ]; do
        case $((i % 20)) in
        0) cp "$wild/black16.tif" "$folder/p$i.tif" ;;
        1) cp "$wild/float32.exr" "$folder/p$i.exr" ;;
        2) cp "$wild/black.hdr" "$folder/p$i.hdr" ;;
        3) cp "$wild/palette24.bmp" "$folder/p$i.bmp" ;;
        *) cp "$folder.jpg" "$folder/p$i.jpg" ;;
        esac
        i=$((i + 1))
    done
    rm -f "$folder.ppm" "$folder.jpg"
}
