#!/usr/bin/env bash
# Load figures for the hot routes: a real server on a temporary directory,
# wrk with keep-alive connections on this machine. Prints requests per second
# and latency percentiles for each route.
set -euo pipefail
build_dir=${1:-build}
binary=$(realpath "$build_dir/taruvo")
connections=${CONNECTIONS:-200}
duration=${DURATION:-10s}

work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work" && APP_PORT=$port exec "$binary" >"$work/server.log" 2>&1) &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done

run() {
  local name=$1 path=$2
  echo "== $name ($connections connections, $duration)"
  wrk -t2 -c"$connections" -d"$duration" --latency "http://127.0.0.1:$port$path" | grep -E 'Requests/sec|  50%|  99%|Non-2xx|Socket errors' || true
}

run "public settings" /api/settings
run "health" /api/health
run "student portal page" /
