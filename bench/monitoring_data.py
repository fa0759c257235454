#!/usr/bin/env python3
"""Fills a running server's database with a busy exam for the monitoring
figures: 2,000 sessions of a 40-question exam, each with 40 saved answers,
3 violations and 2 snapshot records."""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1], timeout=30)
sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
cur = db.cursor()
cur.execute("INSERT INTO question_banks (code, title, created_by) VALUES ('MON', 'Bank monitoring', 1)")
bank = cur.lastrowid
cur.executemany("INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer) "
                "VALUES (?, ?, 'PG', '[]', 'A')", [(bank, f"Soal {i}") for i in range(40)])
questions = [row[0] for row in cur.execute("SELECT id FROM questions WHERE bank_id = ?", (bank,))]
cur.execute("INSERT INTO exams (bank_id, title, token) VALUES (?, 'Ujian ramai', 'RAMAI1')", (bank,))
exam = cur.lastrowid
regions = ["Kota Semarang", "Kab. Banyumas", "Kab. Pati", "Kota Surakarta"]
cur.executemany("INSERT INTO users (username, password_hash, full_name, role, class_name, school, cabang) "
                "VALUES (?, 'x', ?, 'student', 'XII', 'SMA Ramai', ?)",
                [(f"ramai{i:04}", f"Siswa Ramai {i}", regions[i % 4]) for i in range(sessions)])
users = [row[0] for row in cur.execute("SELECT id FROM users WHERE username LIKE 'ramai%' ORDER BY id")]
cur.executemany("INSERT INTO exam_sessions (exam_id, user_id, token_used, ip_address) VALUES (?, ?, 'RAMAI1', '10.0.0.1:1')",
                [(exam, u) for u in users])
ids = [row[0] for row in cur.execute("SELECT id FROM exam_sessions WHERE exam_id = ?", (exam,))]
cur.executemany("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (?, ?, 'A')",
                [(s, q) for s in ids for q in questions])
cur.executemany("INSERT INTO session_violations (session_id, violation_type, details) VALUES (?, 'tab_switch', 'Pindah tab')",
                [(s,) for s in ids for _ in range(3)])
cur.executemany("INSERT INTO session_snapshots (session_id, snapshot_url, event_type) VALUES (?, ?, 'periodic')",
                [(s, f"/uploads/snapshots/snap_{s}_{k}_periodic.jpg") for s in ids for k in range(2)])
db.commit()
print(f"{len(ids)} sessions with answers, violations and snapshots in exam {exam}")
