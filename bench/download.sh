#!/bin/bash
# Fetches a 256 MiB file from a local nginx through the program's HTTP client (download_bench)
# and through curl, in alternating rounds of the same run, and prints throughput and peak memory.
#   bench/download.sh [BUILD_DIR] [ROUNDS]
# Targets: the client reaches at least 0.9 x curl's throughput, and its peak memory stays within
# 1.1 x the file size + 40 MiB.
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
client=$build/bin/download_bench
size_mib=256

if ! command -v nginx >/dev/null || ! command -v curl >/dev/null || [ ! -x /usr/bin/time ]; then
    apt-get install -y nginx-light curl time
fi
[ -x "$client" ] || { echo "build download_bench first: $client" >&2; exit 1; }

work=$(mktemp -d /tmp/telmora-download-bench.XXXXXX)
chmod 755 "$work" # nginx's workers run as another user when started as root
mkdir -p "$work/www"
pidfile=$work/nginx.pid
cleanup() {
    if [ -s "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        sleep 0.2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

head -c $((size_mib << 20)) /dev/urandom > "$work/www/listing.zip"
chmod 644 "$work/www/listing.zip"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $pidfile;
error_log $work/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break
    sleep 0.1
done

url=http://127.0.0.1:$port/listing.zip
# Prints "seconds max_rss_kib" of one run.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
    cmp -s "$work/www/listing.zip" "$work/out" || { echo "saved file differs: $*" >&2; exit 1; }
    rm -f "$work/out"
    cat "$work/time"
}

echo "file: ${size_mib} MiB from nginx $(nginx -v 2>&1 | sed 's|.*/||') at $url, $rounds rounds"
declare -a client_s curl_s client_rss curl_rss
for i in $(seq "$rounds"); do
    read -r s rss < <(measure "$client" "$url" "$work/out")
    client_s+=("$s"); client_rss+=("$rss")
    read -r s rss < <(measure curl -s -o "$work/out" "$url")
    curl_s+=("$s"); curl_rss+=("$rss")
    echo "round $i: download_bench ${client_s[-1]} s ${client_rss[-1]} KiB | curl ${curl_s[-1]} s ${curl_rss[-1]} KiB"
done

python3 - "$size_mib" "${client_s[*]}" "${curl_s[*]}" "${client_rss[*]}" "${curl_rss[*]}" <<'PY'
import statistics, sys
size = int(sys.argv[1])
client, curl = ([float(x) for x in a.split()] for a in sys.argv[2:4])
client_rss, curl_rss = ([int(x) for x in a.split()] for a in sys.argv[4:6])
ct, kt = statistics.median(client), statistics.median(curl)
print(f"median throughput: download_bench {size / ct:.0f} MiB/s, curl {size / kt:.0f} MiB/s, "
      f"ratio {kt / ct:.2f} (target >= 0.90)")
peak = max(client_rss) / 1024
limit = 1.1 * size + 40
print(f"peak memory: download_bench {peak:.1f} MiB (limit {limit:.1f} MiB), "
      f"curl {max(curl_rss) / 1024:.1f} MiB")
ok = kt / ct >= 0.9 and peak <= limit
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
