#!/usr/bin/env bash
# `quickstart run --demo` ends its listing server when the program ends. Runs a copy of quickstart
# in a scratch folder with stand-ins for the build, the packages, the server and the program.
set -euo pipefail
quickstart=$1
scratch=$(mktemp -d)
# A server left behind is ended here, whatever the outcome.
trap 'kill "$(cat "$scratch/build/bin/server.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/bin" "$scratch/tools"
cp "$quickstart" "$scratch/quickstart"

# Nothing to install or build here.
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/tools/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tools/cmake"
# The server tells its addresses, notes its process and serves until it is ended.
cat >"$scratch/build/bin/telmora-listing" <<'SERVER'
#!/bin/sh
echo $$ >"$(dirname "$0")/server.pid"
echo TELMORA_LISTING_URL=http://127.0.0.1:9/showtime.zip
echo TELMORA_PROBE_URL=http://127.0.0.1:9/
exec sleep 60
SERVER
printf '#!/bin/sh\nexit 0\n' >"$scratch/build/bin/telmora"
chmod +x "$scratch/tools/"* "$scratch/build/bin/"*

DISPLAY=:0 PATH="$scratch/tools:$PATH" bash "$scratch/quickstart" run --demo \
    >"$scratch/out" 2>&1 || { cat "$scratch/out"; exit 1; }
cat "$scratch/out"
if grep -q 'unbound variable' "$scratch/out"; then
    echo "FAIL: the exit trap failed" >&2
    exit 1
fi
server=$(cat "$scratch/build/bin/server.pid")
for _ in $(seq 20); do
    kill -0 "$server" 2>/dev/null || exit 0
    sleep 0.1
done
echo "FAIL: the demo's listing server $server is still running" >&2
exit 1
