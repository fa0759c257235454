#!/usr/bin/env python3
"""Answer-save latency while a result listing grades a large exam.

usage: grading_saves.py PORT DB EXAM_ID

One student saves five answers at a time on one session, back to back.
First alone, then while an administrator lists the results of EXAM_ID once,
whose grading pass grades every completed session without a result (one
transaction per session, so a save waits for one session's grading at
most). Prints the saves' median, 99th percentile and worst latency in both
phases and how long the listing took."""
import http.client
import json
import sqlite3
import statistics
import sys
import threading
import time

port, db_path, exam = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


def request(conn, method, path, body=None, cookie=None):
    headers = {"Content-Type": "application/json"}
    if cookie:
        headers["Cookie"] = cookie
    conn.request(method, path, json.dumps(body) if body is not None else None, headers)
    res = conn.getresponse()
    data = res.read()
    return res.status, data, res.getheader("Set-Cookie", "").split(";")[0]


def login(conn, username, password):
    return request(conn, "POST", "/api/auth/login", {"username": username, "password": password})[2]


conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
admin = login(conn, "admin", "guava738")
bank = json.loads(request(conn, "POST", "/api/admin/banks", {"code": "SAVELAT", "title": "Simpan"}, admin)[1])["data"]["id"]
for i in range(40):
    request(conn, "POST", f"/api/admin/banks/{bank}/questions",
            {"question_text": f"Soal {i}", "question_type": "PG", "options": "[]", "correct_answer": "A"}, admin)
request(conn, "POST", "/api/admin/exams", {"bank_id": bank, "title": "Ujian simpan", "token": "SAVE01",
                                           "duration_minutes": 120}, admin)
db = sqlite3.connect(db_path, timeout=10)
db.execute("INSERT OR IGNORE INTO users (username, password_hash, full_name, role, class_name) "
           "VALUES ('simpan01', '907518', 'Siswa Simpan', 'student', 'XII')")
db.commit()
student = login(conn, "simpan01", "907518")
start = json.loads(request(conn, "POST", "/api/student/exams/start", {"token": "SAVE01"}, student)[1])["data"]
session, questions = start["session_id"], [q["id"] for q in start["questions"]]


def saves(until):
    samples, failures, i = [], 0, 0
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    while not until():
        batch = [{"question_id": questions[(i + k) % len(questions)], "selected_answer": "ABCDE"[(i + k) % 5]}
                 for k in range(5)]
        i += 5
        t = time.monotonic()
        status = request(c, "POST", "/api/student/answers/save", {"session_id": session, "answers": batch}, student)[0]
        samples.append((time.monotonic() - t) * 1000)
        failures += status != 200
    return samples, failures


def report(name, samples, failures):
    samples.sort()
    p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))]
    print(f"== answer saves {name}: {len(samples)} saves, median {statistics.median(samples):.1f} ms, "
          f"p99 {p99:.1f} ms, worst {samples[-1]:.1f} ms, failed {failures}")


deadline = time.monotonic() + 3
report("alone", *saves(lambda: time.monotonic() > deadline))

listing = {}


def list_results():
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    t = time.monotonic()
    status, body, _ = request(c, "GET", f"/api/admin/results?exam_id={exam}", cookie=admin)
    listing["ms"] = (time.monotonic() - t) * 1000
    listing["status"] = status
    listing["total"] = json.loads(body).get("total") if status == 200 else body[:200]


lister = threading.Thread(target=list_results)
lister.start()
report("while the first listing grades the exam", *saves(lambda: not lister.is_alive()))
lister.join()
graded = sqlite3.connect(db_path).execute("SELECT COUNT(*) FROM results WHERE exam_id = ?", (exam,)).fetchone()[0]
print(f"== first result listing with grading: {listing['ms']:.0f} ms, status {listing['status']}, "
      f"{listing['total']} rows, {graded} results stored")
