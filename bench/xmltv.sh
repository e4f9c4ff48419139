#!/bin/bash
# Unpacks a 7-day gzip XMLTV guide of 2,000 channels (about 180 MB of XML with its details) with
# the archiver (winrar.exe e -y GUIDE DEST/, as the extraction script runs it) beside
# `xmllint --stream --noout GUIDE` on the same file, in the same run, and prints wall time and
# peak memory:
#   bench/xmltv.sh [BUILD_DIR] [ROUNDS]
# A warm-up round first, then ROUNDS rounds in which the two run in alternating order; figures
# are medians of the wall time and the largest peak RSS. The archiver's output is checked: one
# file per channel.
# Targets: at most 2x xmllint's wall time, peak RSS at most 64 MiB.
set -euo pipefail
# shellcheck source=bench/guide_bench_lib.sh
source "$(dirname "$0")/guide_bench_lib.sh"

build=${1:-build}
rounds=${2:-5}
channels=2000
days=7

guide_bench_setup "$build"
guide=$work/guide.xml.gz
"$maker" make-xmltv "$guide" "$channels" "$days"
xml_mb=$(gzip -dc "$guide" | wc -c | awk '{ printf "%.0f", $1 / 1e6 }')

unpack() { unpack_guide "$guide" "$work/dest" "$channels"; }
lint() { measure xmllint --stream --noout "$guide"; }

echo "guide: $channels channels x $days days, $(du -m "$guide" | cut -f1) MB gzip, $xml_mb MB XML;" \
    "$(xmllint --version 2>&1 | head -1); $rounds rounds after a warm-up"
compare_rounds "$rounds" 2.0 64 "winrar.exe e -y" unpack "xmllint --stream" lint
