#!/usr/bin/env python3
"""Sets up an exam day on a running server for the load figures: a bank of 40
questions with five options, an exam with shuffling on, N students who have
logged in and started it. Writes a wrk Lua script per route that rotates
through the students, each on their own session."""
import json
import sqlite3
import sys
import urllib.request

port, db_path, count, out_dir = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
base = f"http://127.0.0.1:{port}"


def call(method, path, body=None, cookie=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method)
    req.add_header("Content-Type", "application/json")
    if cookie:
        req.add_header("Cookie", cookie)
    with urllib.request.urlopen(req) as res:
        cookie_out = res.headers.get("Set-Cookie", "").split(";")[0]
        return json.loads(res.read()), cookie_out


_, admin = call("POST", "/api/auth/login", {"username": "admin", "password": "guava738"})
bank = call("POST", "/api/admin/banks", {"code": "DAY", "title": "Hari ujian"}, admin)[0]["data"]["id"]
options = json.dumps([{"key": k, "text": f"<p>Pilihan {k}</p>"} for k in "ABCDE"])
for i in range(40):
    call("POST", f"/api/admin/banks/{bank}/questions",
         {"question_text": f"<p>Soal {i + 1}: pilih jawaban yang paling tepat.</p>", "question_type": "PG",
          "options": options, "correct_answer": "C", "score_weight": 1}, admin)
call("POST", "/api/admin/exams", {"bank_id": bank, "title": "Ujian beban", "token": "DAY001",
                                  "randomize_questions": 1, "randomize_options": 1, "duration_minutes": 120}, admin)

db = sqlite3.connect(db_path, timeout=10)
db.executemany("INSERT OR IGNORE INTO users (username, password_hash, full_name, role, class_name) "
               "VALUES (?, '907518', ?, 'student', 'XII')",
               [(f"beban{i:03}", f"Siswa Beban {i}") for i in range(count)])
db.commit()

students = []
for i in range(count):
    _, cookie = call("POST", "/api/auth/login", {"username": f"beban{i:03}", "password": "907518"})
    start, _ = call("POST", "/api/student/exams/start", {"token": "DAY001"}, cookie)
    data = start["data"]
    students.append((cookie, data["session_id"], [q["id"] for q in data["questions"]]))


# One student's state answer as a file, for serving the same body from nginx
# side by side (bench/baselines/side_by_side.sh).
cookie, session, _ = students[0]
req = urllib.request.Request(f"{base}/api/student/sessions/{session}", headers={"Cookie": cookie})
with urllib.request.urlopen(req) as res, open(f"{out_dir}/state.json", "wb") as f:
    f.write(res.read())


def lua_table():
    rows = []
    for cookie, session, questions in students:
        answers = ",".join(f'{{"question_id":{q},"selected_answer":"C"}}' for q in questions[:5])
        body = f'{{"session_id":{session},"answers":[{answers}]}}'
        rows.append(f'{{cookie="{cookie}", session={session}, body={json.dumps(body)}}}')
    return "students = {" + ",\n".join(rows) + "}\ncounter = 0\n"


with open(f"{out_dir}/state.lua", "w") as f:
    f.write(lua_table() + """
request = function()
  counter = counter + 1
  local s = students[(counter % #students) + 1]
  return wrk.format("GET", "/api/student/sessions/" .. s.session, {["Cookie"] = s.cookie})
end
""")
with open(f"{out_dir}/save.lua", "w") as f:
    f.write(lua_table() + """
request = function()
  counter = counter + 1
  local s = students[(counter % #students) + 1]
  return wrk.format("POST", "/api/student/answers/save",
                    {["Cookie"] = s.cookie, ["Content-Type"] = "application/json"}, s.body)
end
""")
print(f"{count} students started exam DAY001")
