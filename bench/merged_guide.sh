#!/bin/bash
# shellcheck disable=SC2317  # the measured functions run by name
# Two guides of half the channels each, merged by the archiver, beside the one guide they were
# cut from: 5,000 channels x 14 days x 40 programmes a day (about 1.4 GB of XML), generated once
# into /tmp, cut in two by channel and removed at the end:
#   bench/merged_guide.sh [BUILD_DIR] [ROUNDS] [DAYS]
# The merge is winrar.exe e -y FIRST DEST/ with TELMORA_GUIDE_SOURCES naming the second guide,
# as the extraction script runs it after an update from two addresses; the one beside it unpacks
# the single guide. Both must leave the same channel files, which is checked once.
# A warm-up round first, then ROUNDS rounds in alternating order; medians of the wall time and
# the largest peak RSS. Targets: at most 1.3x the time of the single guide, peak RSS at most
# 72 MiB (the single guide's 64 MiB and room for the second guide's channels).
set -euo pipefail
# shellcheck source=bench/guide_bench_lib.sh
source "$(dirname "$0")/guide_bench_lib.sh"

build=${1:-build}
rounds=${2:-3}
days=${3:-14}
channels=5000
per_day=40

guide_bench_setup "$build"
whole=$work/guide.xml
first=$work/first.xml
second=$work/second.xml
sources=$work/QVOXListTemp.sources
"$maker" make-xmltv "$whole" "$channels" "$days" "$per_day"
# The maker writes each channel and each programme as a block whose first line names the
# channel ("chN.telmora.example"); the header and the closing tag go to both halves.
awk -v half=$((channels / 2)) -v first="$first" -v second="$second" '
    /^  <(channel|programme) / {
        match($0, /"ch[0-9]+\./); n = substr($0, RSTART + 3, RLENGTH - 4) + 0
        out = n <= half ? first : second
    }
    /^[^ ]/ { print > first; print > second; next }
    { print > out }' "$whole"
printf '*\t\thttp://epg.example/first.xml\n%s\t\thttp://epg.example/second.xml\n' "$second" \
    > "$sources"

unpack_single() { unpack_guide "$whole" "$work/single" "$channels"; }
unpack_merged() {
    rm -rf "$work/merged"
    mkdir -p "$work/merged"
    measure env TELMORA_GUIDE_SOURCES="$sources" "$winrar" e -y "$first" "$work/merged/"
}

echo "guides: $channels channels x $days days x $per_day programmes," \
    "$(du -m "$whole" | cut -f1) MB XML, cut into $(du -m "$first" | cut -f1) MB and" \
    "$(du -m "$second" | cut -f1) MB; $rounds rounds after a warm-up"
unpack_merged > /dev/null
unpack_single > /dev/null
diff -r -x guide-details.sqlite "$work/single" "$work/merged" > /dev/null ||
    { echo "the merged guides gave other channel files than the single guide" >&2; exit 1; }
echo "== two guides of $((channels / 2)) channels each, merged"
compare_rounds "$rounds" 1.3 72 "winrar.exe e -y (merged)" unpack_merged \
    "winrar.exe e -y (single)" unpack_single
