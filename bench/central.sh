#!/usr/bin/env bash
# A central service on this machine: a private PostgreSQL cluster (durable
# commits, as in production), N Taruvo processes on its one database with a
# shared uploads folder, and nginx in front with the shipped example
# (packaging/nginx-taruvo.conf: HTTPS, no sticky sessions), then the exam-day
# simulator through nginx. Fails unless every request succeeded and every
# acknowledged answer is stored.
#   central.sh <build dir> [processes (2)] [loadsim options]
# CENTRAL_STUDENTS, CENTRAL_DURATION change the default scenario.
set -euo pipefail
build=$(realpath "${1:-build}")
processes=${2:-2}
shift $(( $# >= 2 ? 2 : $# ))
repo=$(cd "$(dirname "$0")/.." && pwd)
pg=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pg/initdb" ] || { echo "PostgreSQL is not installed (apt-get install postgresql)"; exit 1; }
command -v nginx >/dev/null || { echo "nginx is not installed (apt-get install nginx)"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
as_postgres=()
mkdir -p "$work/pg" "$work/uploads"
if [ "$(id -u)" -eq 0 ]; then chown postgres: "$work/pg"; as_postgres=(runuser -u postgres --); fi
pids=()
cleanup() {
  [ -f "$work/nginx.pid" ] && nginx -c "$work/nginx.conf" -s stop 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "${as_postgres[@]}" "$pg/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"${as_postgres[@]}" "$pg/initdb" -D "$work/pg/data" -A trust -U taruvo -E UTF8 --locale=C >"$work/initdb.log"
"${as_postgres[@]}" "$pg/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-k $work/pg -c listen_addresses='' -c max_connections=$((processes * 16 + 20)) -c shared_buffers=256MB" \
  start >/dev/null
"$pg/createdb" -h "$work/pg" -U taruvo taruvo
url="postgresql://taruvo@/taruvo?host=$work/pg"
password=central-$RANDOM$RANDOM

# The school certificate authority and a certificate for 127.0.0.1, as a
# school would make them.
(cd "$work" && "$build/taruvo" tls-setup --ip 127.0.0.1 >/dev/null)

upstream=""
for i in $(seq 1 "$processes"); do
  dir=$work/process$i
  mkdir -p "$dir"
  ln -s "$work/uploads" "$dir/uploads"
  (cd "$dir" && exec env DATABASE_URL="$url" APP_PORT=0 APP_PORT_FILE="$dir/port" HTTP_MAX_CONNECTIONS_PER_ADDRESS=0 \
    ADMIN_DEFAULT_PASSWORD="$password" "$build/taruvo" >"$dir/server.log" 2>&1) &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$dir/port" ] && break; sleep 0.1; done
  [ -s "$dir/port" ] || { echo "process $i did not start"; tail -n 20 "$dir/server.log"; exit 1; }
  upstream="$upstream    server 127.0.0.1:$(cat "$dir/port") max_fails=2 fail_timeout=5s;\n"
done

# The shipped example with this run's processes, port and certificate.
port=$((20000 + RANDOM % 20000))
sed -e "/^    server 127.0.0.1:808[0-9]/d" \
    -e "s|^    # One line per Taruvo process (APP_PORT of each).|$upstream|" \
    -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port ssl http2;|" \
    -e "s|listen 80;|listen 127.0.0.1:$((port + 1));|" \
    -e "s|/etc/ssl/taruvo/server.crt|$work/tls/server.crt|" \
    -e "s|/etc/ssl/taruvo/server.key|$work/tls/server.key|" \
    "$repo/packaging/nginx-taruvo.conf" >"$work/taruvo-site.conf"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile 65536;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 30000; }
http {
    access_log off;
    client_body_temp_path $work/nginx-body;
    proxy_temp_path $work/nginx-proxy;
    include $work/taruvo-site.conf;
}
CONF
nginx -t -q -c "$work/nginx.conf"
nginx -c "$work/nginx.conf"

status=0
LOADSIM_ADMIN_PASSWORD=$password "$build/loadsim" --port "$port" --tls --ca "$work/tls/ca.crt" --wait 30 \
  --students "${CENTRAL_STUDENTS:-2000}" --ramp 30 --duration "${CENTRAL_DURATION:-60}" --proctors 1 "$@" || status=$?
tick=$(getconf CLK_TCK)
for i in "${!pids[@]}"; do
  if read -r -a stat <"/proc/${pids[$i]}/stat"; then
    awk -v n=$((i + 1)) -v u="${stat[13]}" -v s="${stat[14]}" -v t="$tick" \
      'BEGIN { printf "Taruvo process %d CPU: %.2f s\n", n, (u + s) / t }'
  fi
done
# PostgreSQL's own processes (the postmaster and its children), together.
postmaster=$(head -n 1 "$work/pg/data/postmaster.pid")
{ ps -o cputime= -p "$postmaster"; ps -o cputime= --ppid "$postmaster"; } | awk '{
  n = split($1, part, ":"); total += part[n] + part[n - 1] * 60 + (n > 2 ? part[n - 2] * 3600 : 0) }
  END { printf "PostgreSQL CPU: %d s (its processes still running)\n", total }'
exit "$status"
