#!/usr/bin/env bash
# The two hot routes next to what the machine can do without Taruvo, measured
# back to back with the same clients so that machine noise cancels in the
# ratio:
# - state reads (wrk, 200 keep-alive connections, one session per student)
#   against nginx serving the same body as a static file to the same wrk;
# - answer saves of 5 answers (wrk, same connections) against a plain C++
#   loop running the same transaction on the same SQLite file with the same
#   settings (bench/baselines/save_loop.cpp).
#   side_by_side.sh <build dir> <server port> <work dir with state.lua, save.lua, state.json, cbt.db>
set -euo pipefail
build_dir=$1
port=$2
work=$3
duration=${DURATION:-10s}

rate() { wrk -t2 -c200 -d"$duration" "$@" | sed -n 's/^Requests\/sec: *//p'; }
ratio() {
  python3 - "$1" "$2" <<'PY'
import sys
try:
    a, b = float(sys.argv[1]), float(sys.argv[2])
    print(f"{a / b:.2f}" if b else "n/a")
except ValueError:
    print("n/a")
PY
}

if ! command -v nginx >/dev/null; then
  echo "== side by side: nginx is not installed (scripts/install-deps.sh --bench installs it)"
  exit 0
fi

# nginx on a free port, serving state.json; its workers run as an
# unprivileged user when started by root, so the files must be readable.
static=$work/static
mkdir -p "$static" "$work/nginx"
cp "$work/state.json" "$static/state.json"
chmod o+rx "$work" "$static"
chmod o+r "$static/state.json"
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $static;
  }
}
CONF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null' EXIT
for _ in $(seq 50); do
  curl -fs -o /dev/null "http://127.0.0.1:$nginx_port/state.json" && break
  sleep 0.1
done

state_rate=$(rate -s "$work/state.lua" "http://127.0.0.1:$port")
nginx_rate=$(rate "http://127.0.0.1:$nginx_port/state.json")
echo "== state read ($(stat -c %s "$static/state.json") bytes): Taruvo $state_rate req/s, nginx same body $nginx_rate req/s," \
  "ratio $(ratio "$state_rate" "$nginx_rate") (target at least 0.60)"

save_rate=$(rate -s "$work/save.lua" "http://127.0.0.1:$port")
loop_rate=$("$build_dir/save_loop" "$work/cbt.db" "${duration%s}" 5)
echo "== answer save (5 answers): Taruvo $save_rate saves/s, plain SQLite loop $loop_rate saves/s," \
  "ratio $(ratio "$save_rate" "$loop_rate") (target at least 0.50)"
