#!/bin/bash
# Unpacks a 7-day gzip XMLTV guide of 2,000 channels (about 100 MB of XML) with the archiver
# (winrar.exe e -y GUIDE DEST/, as the extraction script runs it) beside `xmllint --stream
# --noout GUIDE` on the same file, in the same run, and prints wall time and peak memory:
#   bench/xmltv.sh [BUILD_DIR] [ROUNDS]
# A warm-up round first, then ROUNDS rounds in which the two run in alternating order; figures
# are medians of the wall time and the largest peak RSS. The archiver's output is checked: one
# file per channel.
# Targets: at most 2x xmllint's wall time, peak RSS at most 64 MiB.
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
winrar=$build/bin/winrar.exe
maker=$build/bin/telmora-listing
channels=2000
days=7
ratio_limit=2.0
rss_limit_mib=64

if ! command -v xmllint >/dev/null || [ ! -x /usr/bin/time ]; then
    apt-get install -y libxml2-utils time
fi
[ -x "$winrar" ] && [ -x "$maker" ] || { echo "build winrar and telmora-listing first" >&2; exit 1; }

work=$(mktemp -d /tmp/telmora-xmltv-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
guide=$work/guide.xml.gz
"$maker" make-xmltv "$guide" "$channels" "$days"
xml_mb=$(gzip -dc "$guide" | wc -c | awk '{ printf "%.0f", $1 / 1e6 }')

# Prints "seconds max_rss_kib" of one run of the command.
measure() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
        { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo "$(python3 -c "print(f'{$end - $start:.4f}')") $(cat "$work/time")"
}

unpack() {
    rm -rf "$work/dest"
    mkdir "$work/dest"
    measure "$winrar" e -y "$guide" "$work/dest/"
    local files
    files=$(find "$work/dest" -type f -name '*.txt' | wc -l)
    [ "$files" -eq "$channels" ] || { echo "unpacked $files channel files, not $channels" >&2; exit 1; }
}
lint() { measure xmllint --stream --noout "$guide"; }

echo "guide: $channels channels x $days days, $(du -m "$guide" | cut -f1) MB gzip, $xml_mb MB XML;" \
    "$(xmllint --version 2>&1 | head -1); $rounds rounds after a warm-up"
unpack > /dev/null
lint > /dev/null
results=$work/results
: > "$results"
for i in $(seq "$rounds"); do
    if (( i % 2 )); then
        w=$(unpack); x=$(lint)
    else
        x=$(lint); w=$(unpack)
    fi
    echo "round $i: winrar.exe ${w% *} s ${w#* } KiB | xmllint --stream ${x% *} s ${x#* } KiB"
    echo "$w $x" >> "$results"
done

python3 - "$results" "$ratio_limit" "$rss_limit_mib" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
ratio_limit, rss_limit = float(sys.argv[2]), float(sys.argv[3])
w = statistics.median(r[0] for r in rows)
x = statistics.median(r[2] for r in rows)
w_rss = max(r[1] for r in rows) / 1024
x_rss = max(r[3] for r in rows) / 1024
ratio = w / x
print(f"{'tool':<24} {'wall (median)':>14} {'peak RSS':>10}")
print(f"{'winrar.exe e -y':<24} {w:>12.2f} s {w_rss:>6.1f} MiB")
print(f"{'xmllint --stream':<24} {x:>12.2f} s {x_rss:>6.1f} MiB")
print(f"ratio {ratio:.2f} (target <= {ratio_limit:.1f}), peak RSS {w_rss:.1f} MiB "
      f"(target <= {rss_limit:.0f} MiB)")
ok = ratio <= ratio_limit and w_rss <= rss_limit
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
