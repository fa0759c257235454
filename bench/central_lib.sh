# Pieces shared by the central-service runs (central.sh, failover.sh): a work
# folder cleaned up on exit, the school certificate, N Taruvo processes on one
# DATABASE_URL, nginx with the shipped example in front, and the CPU report.
# Sourced, not run. Expects `build` (the build folder) and `repo` to be set.

central_pg=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$central_pg/initdb" ] || { echo "PostgreSQL is not installed (apt-get install postgresql)"; exit 1; }
command -v nginx >/dev/null || { echo "nginx is not installed (apt-get install nginx)"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
mkdir -p "$work/uploads"
# PostgreSQL's tools refuse to run as root: as root they run as postgres.
as_postgres=()
[ "$(id -u)" -eq 0 ] && as_postgres=(runuser -u postgres --)
pids=()      # the Taruvo processes
clusters=()  # data folders of the clusters this run started
central_cleanup() {
  [ -f "$work/nginx.pid" ] && nginx -c "$work/nginx.conf" -s stop 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for data in "${clusters[@]}"; do
    "${as_postgres[@]}" "$central_pg/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap central_cleanup EXIT

# A folder the cluster's owner may write.
central_pg_folder() {
  mkdir -p "$1"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$1"
  return 0
}

# central_start_processes URL PASSWORD COUNT: COUNT Taruvo processes on URL
# with a shared uploads folder; leaves their upstream lines in `upstream`.
central_start_processes() {
  local url=$1 password=$2 count=$3 dir i
  (cd "$work" && "$build/taruvo" tls-setup --ip 127.0.0.1 >/dev/null)
  upstream=""
  for i in $(seq 1 "$count"); do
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
}

# nginx with the shipped example, this run's processes, port and certificate;
# leaves its HTTPS port in `port`.
central_start_nginx() {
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
}

# The CPU the Taruvo processes and a cluster's processes used so far.
central_report_cpu() {
  local data=$1 tick postmaster i
  tick=$(getconf CLK_TCK)
  for i in "${!pids[@]}"; do
    if read -r -a stat <"/proc/${pids[$i]}/stat"; then
      awk -v n=$((i + 1)) -v u="${stat[13]}" -v s="${stat[14]}" -v t="$tick" \
        'BEGIN { printf "Taruvo process %d CPU: %.2f s\n", n, (u + s) / t }'
    fi
  done
  # PostgreSQL's own processes (the postmaster and its children), together.
  postmaster=$(head -n 1 "$data/postmaster.pid")
  { ps -o cputime= -p "$postmaster"; ps -o cputime= --ppid "$postmaster"; } | awk '{
    n = split($1, part, ":"); total += part[n] + part[n - 1] * 60 + (n > 2 ? part[n - 2] * 3600 : 0) }
    END { printf "PostgreSQL CPU: %d s (its processes still running)\n", total }'
}
