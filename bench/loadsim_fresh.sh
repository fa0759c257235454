#!/usr/bin/env bash
# The load simulator against a fresh server on a temporary directory, which
# is removed afterwards. Fails unless every request succeeded and every
# acknowledged answer is stored. ctest runs a short exam day with it (so the
# simulator keeps up with the API), `make bench` the standard scenario.
#   loadsim_fresh.sh <taruvo binary> <loadsim binary> [loadsim options]
# With LOADSIM_TLS=1 the server speaks HTTPS with a certificate made by
# `taruvo tls-setup`, and the simulator checks it against that authority.
# At the end the server's CPU time is printed, for comparing the two.
set -euo pipefail
server_binary=$(realpath "$1")
loadsim_binary=$(realpath "$2")
shift 2

work=$(mktemp -d)
password=smoke-$RANDOM$RANDOM
tls_settings=()
tls_options=()
if [ "${LOADSIM_TLS:-0}" = 1 ]; then
  (cd "$work" && "$server_binary" tls-setup --ip 127.0.0.1 >/dev/null)
  tls_settings=(TLS_CERT_FILE="$work/tls/server.crt" TLS_KEY_FILE="$work/tls/server.key")
  tls_options=(--tls --ca "$work/tls/ca.crt")
fi
# The system picks the port when the server binds; the server names it in a file.
# The simulator's students all come from this one address, so the
# per-address connection limit is lifted.
(cd "$work" && exec env -u DB_PATH -u APP_ENV -u DB_BUSY_TIMEOUT APP_PORT=0 APP_PORT_FILE="$work/port" \
  HTTP_MAX_CONNECTIONS_PER_ADDRESS=0 ADMIN_DEFAULT_PASSWORD="$password" "${tls_settings[@]}" \
  "$server_binary" >"$work/server.log" 2>&1) &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 300); do
  [ -s "$work/port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
port=$(cat "$work/port" 2>/dev/null || true)
if [ -z "$port" ]; then
  echo "server did not start"; tail -n 40 "$work/server.log"; exit 1
fi

status=0
# The server runs on this machine, so the simulator reports its memory and sockets.
LOADSIM_ADMIN_PASSWORD=$password "$loadsim_binary" --port "$port" --wait 30 --server-pid "$server" "${tls_options[@]}" "$@" || status=$?
# utime and stime of the server process, in clock ticks.
if read -r -a stat <"/proc/$server/stat"; then
  awk -v u="${stat[13]}" -v s="${stat[14]}" -v t="$(getconf CLK_TCK)" 'BEGIN {
    printf "server CPU: %.2f s (user %.2f s, system %.2f s)\n", (u + s) / t, u / t, s / t }'
fi
if [ "$status" -ne 0 ]; then
  echo "--- server log (last 40 lines)"
  tail -n 40 "$work/server.log"
fi
exit "$status"
