# shellcheck shell=bash
# What the guide benchmarks share (sourced by bench/xmltv.sh, bench/big_guide.sh and
# bench/merged_guide.sh): the tools, a scratch folder removed at the end, one measured run, and
# rounds of two commands in alternating order summed up as medians.

# Sets winrar, maker and work (a scratch folder under /tmp, removed on exit) for the
# build folder BUILD; installs xmllint and GNU time when missing.
guide_bench_setup() {
    local build=$1
    winrar=$build/bin/winrar.exe
    maker=$build/bin/telmora-listing
    if ! command -v xmllint >/dev/null || [ ! -x /usr/bin/time ]; then
        apt-get install -y libxml2-utils time
    fi
    if [ ! -x "$winrar" ] || [ ! -x "$maker" ]; then
        echo "build winrar and telmora-listing first" >&2
        exit 1
    fi
    work=$(mktemp -d /tmp/telmora-guide-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
}

# Prints "seconds max_rss_kib" of one run of the command, its output thrown away.
measure() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
        { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo "$(python3 -c "print(f'{$end - $start:.4f}')") $(cat "$work/time")"
}

# Measures winrar.exe unpacking GUIDE into DEST (emptied first), as the extraction script runs
# it, and checks that it wrote CHANNELS channel files.
unpack_guide() {
    local guide=$1 dest=$2 channels=$3 files
    rm -rf "$dest"
    mkdir -p "$dest"
    measure "$winrar" e -y "$guide" "$dest/"
    files=$(find "$dest" -type f -name '*.txt' | wc -l)
    [ "$files" -eq "$channels" ] || { echo "unpacked $files channel files, not $channels" >&2; exit 1; }
}

# Runs the commands NAME_A (a shell command, measured) and NAME_B ROUNDS times after a warm-up,
# in alternating order, and prints each round and then the medians of the wall time and the
# largest peak RSS of each; A is held to at most RATIO times B's wall time and RSS_MIB of peak
# RSS. Returns 1 when a target is missed.
#   compare_rounds ROUNDS RATIO RSS_MIB LABEL_A COMMAND_A LABEL_B COMMAND_B
compare_rounds() {
    local rounds=$1 ratio=$2 rss=$3 label_a=$4 command_a=$5 label_b=$6 command_b=$7
    local results=$work/results a b i
    # Called as "compare_rounds ... || status=1", where errexit is off: a failed run ends the
    # script here.
    $command_a > /dev/null || exit 1
    $command_b > /dev/null || exit 1
    : > "$results"
    for i in $(seq "$rounds"); do
        if (( i % 2 )); then
            a=$($command_a) || exit 1; b=$($command_b) || exit 1
        else
            b=$($command_b) || exit 1; a=$($command_a) || exit 1
        fi
        echo "round $i: $label_a ${a% *} s ${a#* } KiB | $label_b ${b% *} s ${b#* } KiB"
        echo "$a $b" >> "$results"
    done
    python3 - "$results" "$ratio" "$rss" "$label_a" "$label_b" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
ratio_limit, rss_limit, label_a, label_b = float(sys.argv[2]), float(sys.argv[3]), *sys.argv[4:6]
a = statistics.median(r[0] for r in rows)
b = statistics.median(r[2] for r in rows)
a_rss = max(r[1] for r in rows) / 1024
b_rss = max(r[3] for r in rows) / 1024
ratio = a / b
width = max(24, len(label_a), len(label_b))
print(f"{'tool':<{width}} {'wall (median)':>14} {'peak RSS':>10}")
print(f"{label_a:<{width}} {a:>12.2f} s {a_rss:>6.1f} MiB")
print(f"{label_b:<{width}} {b:>12.2f} s {b_rss:>6.1f} MiB")
print(f"ratio {ratio:.2f} (target <= {ratio_limit:.1f}), peak RSS {a_rss:.1f} MiB "
      f"(target <= {rss_limit:.0f} MiB)")
ok = ratio <= ratio_limit and a_rss <= rss_limit
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
}
