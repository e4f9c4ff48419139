#!/bin/bash
# Fetches large files from a local nginx through the program's HTTP client (download_bench) and
# through `curl -s -o FILE`, in the same run, and prints throughput and peak memory:
#   bench/download.sh [BUILD_DIR] [ROUNDS] [CASES]
# Cases: over HTTP, 256 MiB with a Content-Length, chunked, and until the server closes, and 1 GiB
# with a Content-Length (the client's 512 MiB cap raised for it); over HTTPS (TLS 1.3, a
# certificate of a CA made for the run, which both trust: curl --cacert, TELMORA_CA_FILE), 256 MiB
# with a Content-Length. CASES, a grep pattern, picks cases by name ("https" for the HTTPS one).
# Each case has a warm-up round first, then ROUNDS rounds in which the two run in alternating
# order; figures are medians.
# Targets: over HTTP the client reaches at least curl's throughput in every case, over HTTPS at
# least 0.8 of it; its peak memory stays within 32 MiB at any size.
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
cases=${3:-.}
client=$build/bin/download_bench
rss_limit_mib=32

if ! command -v nginx >/dev/null || ! command -v curl >/dev/null || [ ! -x /usr/bin/time ] ||
    ! command -v openssl >/dev/null; then
    apt-get install -y nginx-light curl time openssl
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
if echo "length 1 GiB" | grep -q -- "$cases"; then
    head -c $((1024 << 20)) /dev/urandom > "$work/www/1024.bin"
fi
: > "$work/www/empty"
chmod 644 "$work/www/"*
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
tls_port=$(free_port)
# A CA of this run, and a certificate it signs for "localhost" and 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=bench CA" \
    -addext "basicConstraints=critical,CA:TRUE" -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -days 1 \
    -CAcreateserial -extfile <(echo "subjectAltName=DNS:localhost,IP:127.0.0.1") -out "$work/server.pem" 2>/dev/null
chmod 644 "$work/server.key" # read by nginx's workers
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
    server {
        listen 127.0.0.1:$tls_port ssl;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.3;
        root $work/www;
    }
}
CONF
nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/empty" 2>/dev/null && break
    sleep 0.1
done
base=http://127.0.0.1:$port
tls_base=https://127.0.0.1:$tls_port
export TELMORA_CA_FILE=$work/ca.pem

# Checks that a case is framed as named.
framing_of() {
    curl -s --cacert "$work/ca.pem" -o /dev/null -D - "$1" | tr -d '\r' |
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
    local name=$1 target=$2 url=$3 source=$4 mib=$5
    shift 5
    echo "$name" | grep -q -- "$cases" || return 0
    local expected=${name#https }
    expected=${expected%% *}
    [ "$(framing_of "$url")" = "$expected" ] || { echo "$name: not framed as $expected" >&2; exit 1; }
    local client_run=("$client" "$url" "$work/out/file" "$@")
    local curl_run=(curl -s --cacert "$work/ca.pem" -o "$work/out/file" "$url")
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
        echo "$name|$target|$mib|$c|$k" >> "$results"
    done
}

echo "nginx $(nginx -v 2>&1 | sed 's|.*/||'), curl $(curl --version | head -1 | cut -d' ' -f2), $rounds rounds after a warm-up"
run_case "length 256 MiB" 1.0 "$base/length/256.bin" "$work/www/256.bin" 256
run_case "chunked 256 MiB" 1.0 "$base/chunked/256.bin" "$work/www/256.bin" 256
run_case "close 256 MiB" 1.0 "$base/close/256.bin" "$work/www/256.bin" 256
run_case "length 1 GiB" 1.0 "$base/length/1024.bin" "$work/www/1024.bin" 1024 2048
run_case "https length 256 MiB" 0.8 "$tls_base/256.bin" "$work/www/256.bin" 256

python3 - "$results" "$rss_limit_mib" <<'PY'
import collections, statistics, sys
cases = collections.OrderedDict()
for line in open(sys.argv[1]):
    name, target, mib, client, curl = line.strip().split("|")
    cs, crss = client.split()
    ks, krss = curl.split()
    case = cases.setdefault(name, {"target": float(target), "mib": int(mib),
                                   "c": [], "k": [], "crss": [], "krss": []})
    case["c"].append(float(cs)); case["k"].append(float(ks))
    case["crss"].append(int(crss)); case["krss"].append(int(krss))
limit = int(sys.argv[2])
ok = True
print(f"{'case':<20} {'download_bench':>15} {'curl':>11} {'ratio':>6} {'target':>6} "
      f"{'peak RSS':>9} {'curl RSS':>9}")
for name, c in cases.items():
    ct, kt = statistics.median(c["c"]), statistics.median(c["k"])
    ratio = kt / ct
    peak, kpeak = max(c["crss"]) / 1024, max(c["krss"]) / 1024
    ok = ok and ratio >= c["target"] and peak <= limit
    print(f"{name:<20} {c['mib'] / ct:>9.0f} MiB/s {c['mib'] / kt:>5.0f} MiB/s {ratio:>6.2f} "
          f"{c['target']:>6.2f} {peak:>5.1f} MiB {kpeak:>5.1f} MiB")
print(f"targets: throughput ratio (curl's time / ours) at least the case's target, "
      f"peak RSS <= {limit} MiB")
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
