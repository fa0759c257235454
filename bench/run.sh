#!/usr/bin/env bash
# Load figures for the hot routes: a real server on a temporary directory,
# wrk with keep-alive connections on this machine. Prints requests per second
# and latency percentiles for each route.
set -euo pipefail
build_dir=${1:-build}
binary=$(realpath "$build_dir/taruvo")
connections=${CONNECTIONS:-200}
duration=${DURATION:-10s}

# Exam day as a school measures it (bench/loadsim, README "Measure your server
# before exam day"), on a fresh server of its own so the figures do not depend
# on what the rest of this script puts into the database.
echo "== exam day simulation: ${LOADSIM_STUDENTS:-1000} students, ramp ${LOADSIM_RAMP:-30} s, ${LOADSIM_DURATION:-60} s"
"$(dirname "$0")/loadsim_fresh.sh" "$binary" "$build_dir/loadsim" --students "${LOADSIM_STUDENTS:-1000}" \
  --ramp "${LOADSIM_RAMP:-30}" --duration "${LOADSIM_DURATION:-60}" --seed "${LOADSIM_SEED:-1}" \
  || echo "== exam day simulation FAILED (status $?)"

# The district scenario takes five minutes and most of the machine: only
# when asked (LOADSIM_DISTRICT=1, or on its own with `make bench-district`).
if [ -n "${LOADSIM_DISTRICT:-}" ]; then
  "$(dirname "$0")/district.sh" "$build_dir" || echo "== district exam day FAILED (status $?)"
fi

work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work" && APP_PORT=$port HTTP_MAX_CONNECTIONS_PER_ADDRESS=0 exec "$binary" >"$work/server.log" 2>&1) &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done

run() {
  local name=$1 path=$2 conns=${3:-$connections}
  echo "== $name ($conns connections, $duration)"
  wrk -t2 -c"$conns" -d"$duration" --latency -H "Cookie: $cookie" "http://127.0.0.1:$port$path" \
    | grep -E 'Requests/sec|  50%|  99%|Non-2xx|Socket errors' || true
}

# One request at a time, as an administrator's browser makes it.
single() {
  local name=$1 path=$2
  local total=0 worst=0
  for _ in $(seq 20); do
    t=$(curl -s -o /dev/null -w '%{time_total}' -H "Cookie: $cookie" -H 'Accept-Encoding: gzip' "http://127.0.0.1:$port$path")
    total=$(echo "$total + $t" | bc -l); worst=$(echo "if ($t > $worst) $t else $worst" | bc -l)
  done
  printf '== %s (single requests): mean %.1f ms, worst %.1f ms\n' "$name" "$(echo "$total * 50" | bc -l)" "$(echo "$worst * 1000" | bc -l)"
}

cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"username":"admin","password":"guava738"}' "http://127.0.0.1:$port/api/auth/login" \
  | sed -n 's/^Set-Cookie: \(taruvo_session=[^;]*\).*/\1/p')

# A bank of 2,000 questions with HTML text and five options each.
bank=$(curl -s -H "Cookie: $cookie" -H 'Content-Type: application/json' \
  -d '{"code":"BENCH","title":"Bank uji beban"}' "http://127.0.0.1:$port/api/admin/banks" \
  | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["id"])')
python3 - "$work/cbt.db" "$bank" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=10)
options = json.dumps([{"key": k, "text": f"<p>Pilihan {k} dengan sedikit <b>teks</b></p>"} for k in "ABCDE"])
rows = [(int(sys.argv[2]), f"<p>Soal nomor {i}: manakah pernyataan yang <i>benar</i> tentang fotosintesis?</p>",
         "PG", options, "C", 1.0) for i in range(2000)]
db.executemany("INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight) "
               "VALUES (?, ?, ?, ?, ?, ?)", rows)
db.commit()
PY

# Importing a school's students: 10,000 rows, first as new accounts, then
# again over the same user names (every row an update).
# Debian's python3 has openpyxl (scripts/install-deps.sh).
/usr/bin/python3 "$(dirname "$0")/student_files.py" "$work" 10000
import_file() {
  local name=$1 file=$2
  for round in "new accounts" "updates"; do
    t=$(curl -s -o "$work/import.out" -w '%{time_total}' -H "Cookie: $cookie" \
      -F "file=@$work/$file" "http://127.0.0.1:$port/api/admin/students/import")
    printf '== import of 10,000 students from %s (%s): %.0f ms, %s\n' "$name" "$round" "$(echo "$t * 1000" | bc -l)" \
      "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("imported_count"))' "$work/import.out")"
  done
}
import_file CSV students.csv
import_file XLSX students.xlsx
curl -s -o /dev/null -H "Cookie: $cookie" -H 'Content-Type: application/json' -d '{"mode":"all"}' \
  "http://127.0.0.1:$port/api/admin/students/bulk-delete"

# A teacher's Word document of 200 questions with 50 pictures, imported into
# a bank three times (each import appends).
/usr/bin/python3 "$(dirname "$0")/docx_file.py" "$work/soal.docx" 200 50
docx_bank=$(curl -s -H "Cookie: $cookie" -H 'Content-Type: application/json' \
  -d '{"code":"DOCX","title":"Bank impor Word"}' "http://127.0.0.1:$port/api/admin/banks" \
  | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["id"])')
for round in 1 2 3; do
  t=$(curl -s -o "$work/docx.out" -w '%{time_total}' -H "Cookie: $cookie" \
    -F "file=@$work/soal.docx" "http://127.0.0.1:$port/api/admin/banks/$docx_bank/import-docx")
  printf '== Word import, 200 questions + 50 pictures (%s KB), round %s: %.0f ms, %s questions\n' \
    "$(( $(stat -c %s "$work/soal.docx") / 1024 ))" "$round" "$(echo "$t * 1000" | bc -l)" \
    "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("imported_count"))' "$work/docx.out")"
done

# Exam day: 200 students, each reading their own session state and saving
# answers on keep-alive connections.
python3 "$(dirname "$0")/exam_day.py" "$port" "$work/cbt.db" 200 "$work"
scripted() {
  local name=$1 script=$2
  echo "== $name (200 connections, $duration, one session per student)"
  wrk -t2 -c200 -d"$duration" --latency -s "$script" "http://127.0.0.1:$port" \
    | grep -E 'Requests/sec|  50%|  99%|Non-2xx|Socket errors' || true
}
scripted "session state read (40 questions, shuffled)" "$work/state.lua"
scripted "answer save (5 answers per batch)" "$work/save.lua"
"$(dirname "$0")/baselines/side_by_side.sh" "$build_dir" "$port" "$work"

# Proctors' monitoring list of a busy exam: 2,000 sessions.
python3 "$(dirname "$0")/monitoring_data.py" "$work/cbt.db" 2000
single "monitoring list, 2,000 sessions" /api/admin/monitoring
single "monitoring list, one region (500 sessions)" "/api/admin/monitoring?cabang=Kab.%20Pati"
run "monitoring list, 2,000 sessions" /api/admin/monitoring 4

# Analytics of a finished exam: 2,000 completed sessions × 40 questions,
# every answer and result stored.
analytics_exam=$(python3 "$(dirname "$0")/analytics_data.py" "$work/cbt.db" 2000)
single "item analysis, 2,000 sessions × 40 questions" "/api/admin/exams/$analytics_exam/item-analysis"
single "item analysis CSV, 2,000 sessions × 40 questions" "/api/admin/exams/$analytics_exam/item-analysis/export"
single "leaderboard, 2,000 sessions" "/api/admin/leaderboard?exam_id=$analytics_exam"
single "leaderboard, one region (500 sessions)" "/api/admin/leaderboard?exam_id=$analytics_exam&cabang=Kab.%20Pati"
single "leaderboard workbook, 2,000 sessions" "/api/admin/leaderboard/export-excel?exam_id=$analytics_exam"
# Results of a large finished exam: 2,000 completed sessions of 40 questions.
results_exam=$(python3 "$(dirname "$0")/results_data.py" "$work/cbt.db" 2000 graded G)
single "result list, 2,000 sessions" "/api/admin/results?exam_id=$results_exam"
single "results CSV, 2,000 sessions" "/api/admin/results/export?exam_id=$results_exam"
single "results workbook, 2,000 sessions x 40 questions" "/api/admin/results/export-excel?exam_id=$results_exam"
# Answer saves while the first listing grades 2,000 ungraded sessions.
ungraded_exam=$(python3 "$(dirname "$0")/results_data.py" "$work/cbt.db" 2000 ungraded U)
python3 "$(dirname "$0")/grading_saves.py" "$port" "$work/cbt.db" "$ungraded_exam"

single "questions of a 2,000-question bank" "/api/admin/banks/$bank/questions"
single "bank list" /api/admin/banks
run "questions of a 2,000-question bank" "/api/admin/banks/$bank/questions" 8
run "bank list" /api/admin/banks
run "public settings" /api/settings
run "health" /api/health
run "student portal page" /

# Health checks while 16 clients send wrong staff passwords back to back:
# password hashing runs on its own bounded pool, so health stays fast.
python3 "$(dirname "$0")/login_flood.py" "$port" 16 "${duration%s}"

# Backup and restore of 1 GB of uploads: time and peak memory.
"$(dirname "$0")/backup.sh" "$build_dir"

# The administrator's student table with 10,000 students in Chromium: time to
# the first painted table and to a search result (its own server).
node "$(dirname "$0")/admin_students_browser.mjs" "$binary" || echo "== admin student table FAILED (status $?)"

# The proctors' monitoring screen with 5,000 running sessions in Chromium: the
# main thread's work for one 5-second refresh while a few hundred sessions
# change (its own server).
node "$(dirname "$0")/admin_monitoring_browser.mjs" "$binary" || echo "== admin monitoring console FAILED (status $?)"
