#!/usr/bin/env python3
"""Fills a running server's database with a large finished exam for the
result figures: N completed sessions of a 40-question exam, each with 40
saved answers, spread over four regions, classes and session groups.

usage: results_data.py DB SESSIONS graded|ungraded TAG

"graded" also writes each session's marks and result, as grading would;
"ungraded" leaves them for the first result listing to grade. Prints the
exam's id."""
import random
import sqlite3
import sys

db_path, sessions, mode, tag = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
graded = mode == "graded"
rng = random.Random(7)
db = sqlite3.connect(db_path, timeout=30)
cur = db.cursor()
cur.execute("INSERT INTO question_banks (code, title, created_by) VALUES (?, ?, 1)", (f"RES{tag}", f"Bank hasil {tag}"))
bank = cur.lastrowid
types = ["PG"] * 30 + ["PGX"] * 5 + ["SKT"] * 4 + ["ESY"]
cur.executemany("INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight) "
                "VALUES (?, ?, ?, '[]', ?, ?)",
                [(bank, f"<p>Soal {i + 1}</p>", t, {"PG": "C", "PGX": "A,C", "SKT": "Fotosintesis", "ESY": ""}[t],
                  1 + i % 3) for i, t in enumerate(types)])
questions = [(row[0], row[1], row[2], row[3]) for row in
             cur.execute("SELECT id, question_type, correct_answer, score_weight FROM questions WHERE bank_id = ? "
                         "ORDER BY id", (bank,))]
cur.execute("INSERT INTO exams (bank_id, title, token, duration_minutes, target_classes) "
            "VALUES (?, ?, ?, 90, 'XII IPA 1,XII IPA 2,XII IPS 1')", (bank, f"Ujian Akhir {tag}", f"HSL{tag}"[:6]))
exam = cur.lastrowid
regions = ["Kota Semarang", "Kab. Banyumas", "Kab. Pati", "Kota Surakarta"]
classes = ["XII IPA 1", "XII IPA 2", "XII IPS 1"]
cur.executemany("INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, cabang) "
                "VALUES (?, 'x', ?, 'student', ?, ?, ?, ?)",
                [(f"hasil{tag}{i:04}", f"Siswa Hasil {i}", classes[i % 3], f"Sesi {1 + i % 2}",
                  f"SMA Negeri {1 + i % 7}", regions[i % 4]) for i in range(sessions)])
users = [row[0] for row in cur.execute("SELECT id FROM users WHERE username LIKE ? ORDER BY id", (f"hasil{tag}%",))]
cur.executemany("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, start_time, end_time, updated_at) "
                "VALUES (?, ?, 'HSL', 'completed', datetime('now', '-2 hours'), "
                "datetime('now', '-2 hours', ?), datetime('now', '-2 hours', ?))",
                [(exam, u, f"+{40 + u % 45} minutes", f"+{40 + u % 45} minutes") for u in users])
ids = [row[0] for row in cur.execute("SELECT id FROM exam_sessions WHERE exam_id = ? ORDER BY id", (exam,))]
answers, results = [], []
for s in ids:
    total = maximum = 0.0
    for q, qtype, key, weight in questions:
        maximum += weight
        right = rng.random() < 0.7
        text = key if right else {"PG": "B", "PGX": "A", "SKT": "Respirasi", "ESY": "Jawaban uraian siswa"}[qtype]
        correct = 1 if right and qtype != "ESY" else 0
        score = weight if correct else 0.0
        total += score
        answers.append((s, q, text, correct if graded else 0, score if graded else 0.0))
    results.append((s, total, maximum, total / maximum * 100, 1 if total / maximum * 100 >= 75 else 0))
cur.executemany("INSERT INTO student_answers (session_id, question_id, selected_answer, is_correct, score) "
                "VALUES (?, ?, ?, ?, ?)", answers)
if graded:
    cur.executemany("INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed) "
                    "SELECT id, user_id, exam_id, ?, ?, ?, ? FROM exam_sessions WHERE id = ?",
                    [(t, m, p, ok, s) for s, t, m, p, ok in results])
db.commit()
print(exam)
