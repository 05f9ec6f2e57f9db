# Shared by the compare_*.sh scripts (sourced, not run): the test data, the
# peer tools' settings and one way of timing them. Every peer figure is
# printed as
#   peer: <label>: <fastest run> ms (<runs> runs)
# which bench/compare joins with our benchmarks by label.
#
# BV_PEER_RUNS   most timed runs of each peer command (default 3; as
#                many as fit in 3 seconds, at least 2)
# BV_COMPARE_PEERS_ONLY=1   the scripts skip our benchmarks (bench/compare
#                runs each of them alone for its peak memory)

BUILD=${BUILD:-build}
RUNS=${BV_PEER_RUNS:-3}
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
    cjpeg | djpeg) echo libjpeg-turbo-progs ;;
    vips | vipsthumbnail) echo libvips-tools ;;
    convert | identify) echo imagemagick ;;
    convert-im6.q16hdri) echo imagemagick-6.q16hdri ;;
    pfstmo_*) echo pfstmo ;;
    pfs*) echo pfstools ;;
    /usr/bin/time) echo time ;;
    exiftool) echo libimage-exiftool-perl ;;
    md5sum | cksum) echo coreutils ;;
    find) echo findutils ;;
    awk) echo mawk ;;
    xvfb-run) echo xvfb ;;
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
ours() {
    name=$1
    shift
    [ -n "${BV_COMPARE_PEERS_ONLY:-}" ] && return 0
    echo "== ours: bench_$name"
    "$BUILD/bench_$name" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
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
    timed "$label" -N -n "$label" "$*"
}
peer_sh() {
    timed "$1" -n "$1" "$2"
}
# peer_prep LABEL PREPARE COMMAND : PREPARE before every run, untimed.
peer_prep() {
    timed "$1" --prepare "$2" -n "$1" "$3"
}
slow_peer_sh() {
    MAXRUNS=$MINRUNS
    timed "$1" -n "$1" "$2"
    MAXRUNS=$RUNS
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
