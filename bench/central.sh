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
source "$repo/bench/central_lib.sh"
pg=$central_pg

central_pg_folder "$work/pg"
"${as_postgres[@]}" "$pg/initdb" -D "$work/pg/data" -A trust -U taruvo -E UTF8 --locale=C >"$work/initdb.log"
clusters+=("$work/pg/data")
"${as_postgres[@]}" "$pg/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-k $work/pg -c listen_addresses='' -c max_connections=$((processes * 16 + 20)) -c shared_buffers=256MB" \
  start >/dev/null
"$pg/createdb" -h "$work/pg" -U taruvo taruvo
url="postgresql://taruvo@/taruvo?host=$work/pg"
password=central-$RANDOM$RANDOM

central_start_processes "$url" "$password" "$processes"
central_start_nginx

status=0
LOADSIM_ADMIN_PASSWORD=$password "$build/loadsim" --port "$port" --tls --ca "$work/tls/ca.crt" --wait 30 \
  --students "${CENTRAL_STUDENTS:-2000}" --ramp 30 --duration "${CENTRAL_DURATION:-60}" --proctors 1 "$@" || status=$?
central_report_cpu "$work/pg/data"
exit "$status"
