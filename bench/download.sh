#!/bin/bash
# Fetches large files from a local nginx through the program's HTTP client (download_bench) and
# through `curl -s -o FILE`, in the same run, and prints throughput and peak memory:
#   bench/download.sh [BUILD_DIR] [ROUNDS]
# Cases: 256 MiB with a Content-Length, chunked, and until the server closes; 1 GiB with a
# Content-Length (the client's 512 MiB cap raised for it). Each case has a warm-up round first,
# then ROUNDS rounds in which the two run in alternating order; figures are medians.
# Targets: the client reaches at least curl's throughput in every case, and its peak memory
# stays within 32 MiB at any size.
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
client=$build/bin/download_bench
rss_limit_mib=32

if ! command -v nginx >/dev/null || ! command -v curl >/dev/null || [ ! -x /usr/bin/time ]; then
    apt-get install -y nginx-light curl time
fi
[ -x "$client" ] || { echo "build download_bench first: $client" >&2; exit 1; }

work=$(mktemp -d /tmp/telmora-download-bench.XXXXXX)
chmod 755 "$work" # nginx's workers run as another user when started as root
mkdir -p "$work/www" "$work/out"
pidfile=$work/nginx.pid
cleanup() {
    if [ -s "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        sleep 0.2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

head -c $((256 << 20)) /dev/urandom > "$work/www/256.bin"
head -c $((1024 << 20)) /dev/urandom > "$work/www/1024.bin"
: > "$work/www/empty"
chmod 644 "$work/www/"*
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# /length/ serves files as they are; /chunked/ and /close/ append an empty sub-request, which
# takes the length away: nginx then frames the content chunked, or, with chunking off, ends it by
# closing the connection.
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $pidfile;
error_log $work/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /length/ { alias $work/www/; }
        location /chunked/ { alias $work/www/; addition_types *; add_after_body /empty; }
        location /close/ {
            alias $work/www/;
            addition_types *;
            add_after_body /empty;
            chunked_transfer_encoding off;
        }
    }
}
CONF
nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/empty" 2>/dev/null && break
    sleep 0.1
done
base=http://127.0.0.1:$port

# Checks that a case is framed as named.
framing_of() {
    curl -s -o /dev/null -D - "$1" | tr -d '\r' |
        awk 'tolower($1) == "content-length:" { f = "length" }
             tolower($0) ~ /^transfer-encoding: chunked/ { f = "chunked" }
             END { print f ? f : "close" }'
}

# Prints "seconds max_rss_kib" of one run that saves to $work/out/file, and checks the file.
measure() {
    local source=$1
    shift
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null
    end=$EPOCHREALTIME
    cmp -s "$source" "$work/out/file" || { echo "saved file differs: $*" >&2; exit 1; }
    rm -f "$work/out/file"
    echo "$(python3 -c "print(f'{$end - $start:.4f}')") $(cat "$work/time")"
}

results=$work/results
: > "$results"
run_case() {
    local name=$1 url=$2 source=$3 mib=$4
    shift 4
    local expected=${name%% *}
    [ "$(framing_of "$url")" = "$expected" ] || { echo "$name: not framed as $expected" >&2; exit 1; }
    local client_run=("$client" "$url" "$work/out/file" "$@")
    local curl_run=(curl -s -o "$work/out/file" "$url")
    measure "$source" "${client_run[@]}" > /dev/null # warm-up: page cache, nginx, binaries
    measure "$source" "${curl_run[@]}" > /dev/null
    for i in $(seq "$rounds"); do
        local c k
        if (( i % 2 )); then
            c=$(measure "$source" "${client_run[@]}"); k=$(measure "$source" "${curl_run[@]}")
        else
            k=$(measure "$source" "${curl_run[@]}"); c=$(measure "$source" "${client_run[@]}")
        fi
        echo "$name round $i: download_bench ${c% *} s ${c#* } KiB | curl ${k% *} s ${k#* } KiB"
        echo "$name|$mib|$c|$k" >> "$results"
    done
}

echo "nginx $(nginx -v 2>&1 | sed 's|.*/||'), curl $(curl --version | head -1 | cut -d' ' -f2), $rounds rounds after a warm-up"
run_case "length 256 MiB" "$base/length/256.bin" "$work/www/256.bin" 256
run_case "chunked 256 MiB" "$base/chunked/256.bin" "$work/www/256.bin" 256
run_case "close 256 MiB" "$base/close/256.bin" "$work/www/256.bin" 256
run_case "length 1 GiB" "$base/length/1024.bin" "$work/www/1024.bin" 1024 2048

python3 - "$results" "$rss_limit_mib" <<'PY'
import collections, statistics, sys
cases = collections.OrderedDict()
for line in open(sys.argv[1]):
    name, mib, client, curl = line.strip().split("|")
    cs, crss = client.split()
    ks, krss = curl.split()
    case = cases.setdefault(name, {"mib": int(mib), "c": [], "k": [], "crss": [], "krss": []})
    case["c"].append(float(cs)); case["k"].append(float(ks))
    case["crss"].append(int(crss)); case["krss"].append(int(krss))
limit = int(sys.argv[2])
ok = True
print(f"{'case':<16} {'download_bench':>15} {'curl':>11} {'ratio':>6} {'peak RSS':>9} {'curl RSS':>9}")
for name, c in cases.items():
    ct, kt = statistics.median(c["c"]), statistics.median(c["k"])
    ratio = kt / ct
    peak, kpeak = max(c["crss"]) / 1024, max(c["krss"]) / 1024
    ok = ok and ratio >= 1.0 and peak <= limit
    print(f"{name:<16} {c['mib'] / ct:>9.0f} MiB/s {c['mib'] / kt:>5.0f} MiB/s {ratio:>6.2f} "
          f"{peak:>5.1f} MiB {kpeak:>5.1f} MiB")
print(f"targets: throughput ratio (curl's time / ours) >= 1.00 in every case, "
      f"peak RSS <= {limit} MiB")
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
