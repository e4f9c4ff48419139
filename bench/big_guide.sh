#!/bin/bash
# shellcheck disable=SC2317  # the measured functions run by name
# A guide as large as a real national one, 5,000 channels x 14 days x 40 programmes a day with
# descriptions, categories, episode numbers and ratings (about 1.4 GB of XML, 125 MB gzip, xz -6
# smaller still), generated once into /tmp and removed at the end:
#   bench/big_guide.sh [BUILD_DIR] [ROUNDS]
# 1. unpacking the plain, the gzip and the xz guide with the archiver and its details store
#    (winrar.exe e -y GUIDE DEST/, as the extraction script runs it), each beside
#    `xmllint --stream --noout` on the same file (the xz one piped from `xz -dc`, as xmllint
#    reads no xz itself);
# 2. `telmora --export-xmltv OUT` of the unpacked folder beside unpacking the plain guide.
# A warm-up round first, then ROUNDS rounds in which the two run in alternating order; figures
# are medians of the wall time and the largest peak RSS. The archiver's output is checked (one
# file per channel), and so is the export's (every programme).
# Targets: unpacking at most 0.8x xmllint's time, the export at most 1.0x the unpacking's, peak
# RSS at most 64 MiB.
set -euo pipefail
# shellcheck source=bench/guide_bench_lib.sh
source "$(dirname "$0")/guide_bench_lib.sh"

build=${1:-build}
rounds=${2:-3}
channels=5000
days=14
per_day=40

guide_bench_setup "$build"
telmora=$build/bin/telmora
[ -x "$telmora" ] || { echo "build telmora first" >&2; exit 1; }
plain=$work/guide.xml
packed=$work/guide.xml.gz
"$maker" make-xmltv "$plain" "$channels" "$days" "$per_day"
gzip -6 -c "$plain" > "$packed"
xzed=$work/guide.xml.xz
xz -6 -c "$plain" > "$xzed"
data=$work/data
folder=$data/QVOXListTemp
unpack_guide "$plain" "$folder" "$channels" > /dev/null

unpack_plain() { unpack_guide "$plain" "$work/dest" "$channels"; }
unpack_packed() { unpack_guide "$packed" "$work/dest" "$channels"; }
unpack_xzed() { unpack_guide "$xzed" "$work/dest" "$channels"; }
lint_plain() { measure xmllint --stream --noout "$plain"; }
lint_packed() { measure xmllint --stream --noout "$packed"; }
# shellcheck disable=SC2016  # expanded by the inner shell
lint_xzed() { measure sh -c 'xz -dc "$1" | xmllint --stream --noout -' sh "$xzed"; }
export_guide() { measure env XDG_DATA_HOME="$data" "$telmora" --export-xmltv "$work/export.xml"; }

echo "guide: $channels channels x $days days x $per_day programmes," \
    "$(du -m "$plain" | cut -f1) MB XML, $(du -m "$packed" | cut -f1) MB gzip," \
    "$(du -m "$xzed" | cut -f1) MB xz;" \
    "$(xmllint --version 2>&1 | head -1); $rounds rounds after a warm-up"
status=0
echo "== plain guide"
compare_rounds "$rounds" 0.8 64 "winrar.exe e -y" unpack_plain "xmllint --stream" lint_plain ||
    status=1
echo "== gzip guide"
compare_rounds "$rounds" 0.8 64 "winrar.exe e -y" unpack_packed "xmllint --stream" lint_packed ||
    status=1
echo "== xz guide"
compare_rounds "$rounds" 0.8 64 "winrar.exe e -y" unpack_xzed "xz -dc | xmllint --stream" \
    lint_xzed || status=1
echo "== export of the unpacked folder"
compare_rounds "$rounds" 1.0 64 "telmora --export-xmltv" export_guide "winrar.exe e -y" \
    unpack_plain || status=1
exported=$(grep -c '<programme ' "$work/export.xml" || true)
expected=$((channels * days * per_day))
[ "$exported" -eq "$expected" ] ||
    { echo "the export holds $exported programmes, not $expected" >&2; status=1; }
exit $status
