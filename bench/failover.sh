#!/usr/bin/env bash
# A failover under load: a primary PostgreSQL cluster and a synchronous
# standby on loopback TCP ports, two Taruvo processes naming both hosts
# (target_session_attrs=read-write), nginx in front with the shipped example
# over HTTPS, and the exam-day simulator meeting 503s as the exam page does
# (--retry-busy). FAILOVER_AFTER seconds into the exam the primary's
# postmaster is killed (SIGKILL), the standby promoted, and the processes
# left to find it by themselves. The simulator's final check then reads every
# acknowledged answer back through the API, from the new primary. Last, the
# old primary is brought back as the new synchronous standby with pg_rewind,
# as the README's operator guide says. Fails if an acknowledged answer is
# lost, a request failed other than "busy", or the old primary did not come
# back in step.
#   failover.sh <build dir> [loadsim options]
# FAILOVER_STUDENTS (1000), FAILOVER_DURATION (60), FAILOVER_AFTER (20),
# FAILOVER_PROMOTE_AFTER (0: promote at once) change the scenario.
set -euo pipefail
build=$(realpath "${1:-build}")
shift $(( $# >= 1 ? 1 : 0 ))
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/bench/central_lib.sh"
pg=$central_pg
students=${FAILOVER_STUDENTS:-1000}
duration=${FAILOVER_DURATION:-60}
kill_after=${FAILOVER_AFTER:-20}
promote_after=${FAILOVER_PROMOTE_AFTER:-0}

# The two database servers: db1 (primary at first) and db2 (its standby).
port1=$((40000 + RANDOM % 20000))
port2=$((port1 + 1))
db1=$work/pg/db1
db2=$work/pg/db2
db_password=taruvo-$RANDOM$RANDOM
replication_password=replikasi-$RANDOM$RANDOM
central_pg_folder "$work/pg"
echo "$db_password" >"$work/pg/password"
# The replication user's password, where the standby's tools find it
# (~postgres/.pgpass on a real server).
echo "127.0.0.1:*:*:taruvo_replication:$replication_password" >"$work/pg/pgpass"
chmod 600 "$work/pg/pgpass"
[ "$(id -u)" -eq 0 ] && chown postgres: "$work/pg/password" "$work/pg/pgpass"
as_postgres_pass=("${as_postgres[@]}" env PGPASSFILE="$work/pg/pgpass")

log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S.%3N)" "$*" >&2; }
sql() {  # sql PORT STATEMENT: as the database owner, over the local socket
  "$pg/psql" -h "$work/pg" -p "$1" -U taruvo -d "${3:-postgres}" -XAtq -v ON_ERROR_STOP=1 -c "$2"
}
start_cluster() {  # start_cluster DATA PORT
  clusters+=("$1")
  "${as_postgres[@]}" "$pg/pg_ctl" -D "$1" -l "$1.log" -w \
    -o "-p $2 -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=60 -c shared_buffers=256MB" start >/dev/null ||
    { tail -n 20 "$1.log"; exit 1; }
}
wait_for_sync() {  # wait_for_sync PORT STANDBY_NAME: until the primary reports it `sync`
  for _ in $(seq 120); do
    [ "$(sql "$1" "SELECT sync_state FROM pg_stat_replication WHERE application_name = '$2'")" = sync ] && return 0
    sleep 0.5
  done
  echo "standby $2 is not synchronous:"; sql "$1" "SELECT application_name, state, sync_state FROM pg_stat_replication"
  return 1
}

# db1: checksums are not on by default, so pg_rewind needs wal_log_hints;
# it also reads the old primary's WAL back to the last checkpoint before the
# two servers parted, which the crash recovery it runs first would otherwise
# recycle: wal_keep_size keeps it. The settings in postgresql.conf and the
# pg_hba lines are copied to db2 by pg_basebackup, so both servers can take
# either role.
"${as_postgres[@]}" "$pg/initdb" -D "$db1" -U taruvo --pwfile="$work/pg/password" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C >"$work/initdb.log"
printf "wal_log_hints = on\nwal_keep_size = '2GB'\n" >>"$db1/postgresql.conf"
cat >>"$db1/pg_hba.conf" <<HBA
host    replication     taruvo_replication      127.0.0.1/32            scram-sha-256
host    postgres        taruvo_replication      127.0.0.1/32            scram-sha-256
HBA
start_cluster "$db1" "$port1"
sql "$port1" "CREATE DATABASE taruvo"
sql "$port1" "CREATE ROLE taruvo_replication WITH REPLICATION LOGIN PASSWORD '$replication_password'"
# What pg_rewind reads from the source server, granted to the replication
# user so it needs no superuser.
for fn in "pg_ls_dir(text, boolean, boolean)" "pg_stat_file(text, boolean)" "pg_read_binary_file(text)" \
          "pg_read_binary_file(text, bigint, bigint, boolean)"; do
  sql "$port1" "GRANT EXECUTE ON FUNCTION pg_catalog.$fn TO taruvo_replication"
done

# db2 from a base backup; -R writes standby.signal and primary_conninfo (with
# the application_name the primary knows it by).
"${as_postgres_pass[@]}" "$pg/pg_basebackup" -D "$db2" -R -X stream -c fast \
  -d "host=127.0.0.1 port=$port1 user=taruvo_replication application_name=taruvo_db2"
start_cluster "$db2" "$port2"
# Synchronous only once the standby exists (before, every commit would wait),
# and with ALTER SYSTEM on db1 alone: a standby promoted with this setting
# copied would wait for a standby of its own.
sql "$port1" "ALTER SYSTEM SET synchronous_standby_names = 'taruvo_db2'"
sql "$port1" "SELECT pg_reload_conf()" >/dev/null
wait_for_sync "$port1" taruvo_db2
log "db1 (port $port1) primary, db2 (port $port2) synchronous standby"

url="postgresql://taruvo:$db_password@127.0.0.1:$port1,127.0.0.1:$port2/taruvo?target_session_attrs=read-write"
password=central-$RANDOM$RANDOM
central_start_processes "$url" "$password" 2
central_start_nginx

: >"$work/loadsim.err"
LOADSIM_ADMIN_PASSWORD=$password "$build/loadsim" --port "$port" --tls --ca "$work/tls/ca.crt" --wait 30 \
  --students "$students" --ramp 10 --duration "$duration" --proctors 1 --retry-busy --keep "$@" \
  >"$work/loadsim.out" 2>"$work/loadsim.err" &
simulator=$!
tail -n +1 -f --pid="$simulator" "$work/loadsim.err" >&2 &
# The exam begins once the simulator has made its students.
until grep -q "^Ujian " "$work/loadsim.err"; do
  kill -0 "$simulator" 2>/dev/null || break
  sleep 0.2
done
sleep "$kill_after"

postmaster=$(head -n 1 "$db1/postmaster.pid")
backends=$(ps -o pid= --ppid "$postmaster" | tr '\n' ' ')
kill -KILL "$postmaster"
killed_at=$(date +%s.%N)
log "db1's postmaster killed (SIGKILL)"
sleep "$promote_after"
"${as_postgres[@]}" "$pg/pg_ctl" -D "$db2" -w promote >/dev/null
promoted_at=$(date +%s.%N)
log "db2 promoted"

status=0
wait "$simulator" || status=$?
# db1's backends end by themselves once they see their postmaster gone (an
# ended one may stay a zombie where nothing reaps orphans: that counts as ended).
for _ in $(seq 50); do
  alive=""
  for pid in $backends; do
    ps -o stat= -p "$pid" 2>/dev/null | grep -qv '^Z' && alive="$alive $pid"
  done
  [ -z "$alive" ] && break
  sleep 0.2
done
for pid in $alive; do kill -KILL "$pid" 2>/dev/null || true; done

cat "$work/loadsim.out"
# The simulator's stretches without service (a failed request to the next
# success) set beside the SIGKILL and the promotion: those that began from the
# SIGKILL to 10 s after the promotion belong to the failover.
sed -n 's/^  tanpa layanan .*(epoch \([0-9.]*\)).*(epoch \([0-9.]*\)).*/\1 \2/p' "$work/loadsim.out" |
  awk -v k="$killed_at" -v p="$promoted_at" '
    $1 >= k - 0.05 && $1 <= p + 10 { n++; down += $2 - $1; if (!first || $1 < first) first = $1; if ($2 > back) back = $2 }
    END {
      if (!n) { print "Failover: the simulator saw no failed request after the SIGKILL"; exit }
      printf "Failover: promoted %.2f s after the SIGKILL; first failed request %.2f s after it; service back (the last " \
        "failing stretch ended) %.2f s after the SIGKILL, %.2f s after the promotion; %d failing stretches, %.2f s in all\n",
        p - k, first - k, back - k, back - p, n, down }'
central_report_cpu "$db2"

# db1 back as the standby of db2. A promoted server writes its new timeline
# to its control file at the next checkpoint; pg_rewind reads it from there.
sql "$port2" "CHECKPOINT"
# --config-file as on Debian, whose configuration lives outside the data folder.
if ! "${as_postgres_pass[@]}" "$pg/pg_rewind" -D "$db1" -R --config-file="$db1/postgresql.conf" \
     --source-server="host=127.0.0.1 port=$port2 user=taruvo_replication dbname=postgres application_name=taruvo_db1" \
     >"$work/rewind.log" 2>&1; then
  echo "pg_rewind failed:"; tail -n 5 "$work/rewind.log"; exit 1
fi
start_cluster "$db1" "$port1"
sql "$port2" "ALTER SYSTEM SET synchronous_standby_names = 'taruvo_db1'"
sql "$port2" "SELECT pg_reload_conf()" >/dev/null
wait_for_sync "$port2" taruvo_db1 || exit 1
# A commit on db2 now waits for db1; once it returns, db1 holds it too.
sql "$port2" "CREATE TABLE failback_check AS SELECT count(*) AS answers FROM student_answers" taruvo
answers=$(sql "$port2" "SELECT answers FROM failback_check" taruvo)
# Synchronous commit waits for db1 to write the change, not to show it yet.
for _ in $(seq 50); do
  on_db1=$(sql "$port1" "SELECT count(*) FROM student_answers" taruvo)
  [ "$on_db1" = "$answers" ] && break
  sleep 0.2
done
[ "$(sql "$port1" "SELECT pg_is_in_recovery()")" = t ] || { echo "db1 came back as a primary"; exit 1; }
if [ "$on_db1" != "$answers" ]; then echo "db1 holds $on_db1 answer rows, db2 $answers"; exit 1; fi
echo "Failback: db1 rewound ($(tail -n 1 "$work/rewind.log")), a synchronous standby of db2 again," \
  "with the same $answers answer rows"
exit "$status"
