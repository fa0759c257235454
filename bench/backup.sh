#!/usr/bin/env bash
# Backup and restore of a large data set: 200 upload files of 5 MB of random
# bytes (1 GB, as a year of webcam snapshots and pictures), downloaded as a
# backup and uploaded again as a restore. Prints the time of each and the
# server's peak resident size (VmHWM) during each, with the part of it that
# is the process's own memory (RssAnon) apart from pages of mapped files.
set -euo pipefail
build_dir=${1:-build}
binary=$(realpath "$build_dir/taruvo")
files=${BACKUP_FILES:-200}
file_mb=${BACKUP_FILE_MB:-5}

work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/server/uploads/bench"
for i in $(seq -w 1 "$files"); do
  head -c "${file_mb}M" /dev/urandom >"$work/server/uploads/bench/file_$i.bin"
done
(cd "$work/server" && APP_PORT=$port exec "$binary" >"$work/server.log" 2>&1) &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done
cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"username":"admin","password":"guava738"}' "http://127.0.0.1:$port/api/auth/login" \
  | sed -n 's/^Set-Cookie: \(taruvo_session=[^;]*\).*/\1/p')

status_kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$server/status"; }
# Samples RssAnon every 20 ms while the command runs; VmHWM is reset first
# (clear_refs 5), so it is the peak of this step alone.
measure() {
  local name=$1; shift
  echo 5 >"/proc/$server/clear_refs"
  local anon_file="$work/anon.peak"
  echo 0 >"$anon_file"
  ( peak=0; while kill -0 $server 2>/dev/null; do
      a=$(status_kb RssAnon); [ "${a:-0}" -gt "$peak" ] && peak=$a && echo "$peak" >"$anon_file"
      sleep 0.02; done ) &
  local sampler=$!
  local t
  t=$("$@")
  kill $sampler 2>/dev/null; wait $sampler 2>/dev/null || true
  printf '== %s: %.1f s, peak resident (VmHWM) %d MB, of it own memory (RssAnon) %d MB\n' \
    "$name" "$t" "$(( $(status_kb VmHWM) / 1024 ))" "$(( $(cat "$anon_file") / 1024 ))"
}

total_mb=$(( files * file_mb ))
echo "== data set: $files upload files, $total_mb MB; server at start: VmRSS $(( $(status_kb VmRSS) / 1024 )) MB"
measure "backup download ($total_mb MB of uploads)" \
  curl -s -o "$work/backup.zip" -w '%{time_total}' -H "Cookie: $cookie" "http://127.0.0.1:$port/api/admin/backup"
echo "   archive: $(( $(stat -c %s "$work/backup.zip") / 1024 / 1024 )) MB, $(python3 -c 'import sys,zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$work/backup.zip") entries"
measure "restore upload of that archive" \
  curl -s -o "$work/restore.out" -w '%{time_total}' -H "Cookie: $cookie" \
  -F "backup_file=@$work/backup.zip;type=application/zip" "http://127.0.0.1:$port/api/admin/restore"
echo "   answer: $(cat "$work/restore.out")"
