#!/usr/bin/env python3
"""Fills a running server's database with a finished exam for the item
analysis and leaderboard figures: 2,000 completed sessions of a 40-question
exam (five options each), every session with 40 saved answers and its
graded result, the students spread over 40 schools in 4 regions. Answers
follow each student's ability, so the indices vary as in a real exam.
Prints the exam id."""
import json
import random
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1], timeout=30)
sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
questions_count = 40
rng = random.Random(7)
cur = db.cursor()

cur.execute("INSERT INTO question_banks (code, title, created_by) VALUES ('ANALISIS', 'Bank analisis', 1)")
bank = cur.lastrowid
options = json.dumps([{"key": k, "text": f"<p>Pilihan {k}</p>"} for k in "ABCDE"])
keys = [rng.choice("ABCDE") for _ in range(questions_count)]
cur.executemany("INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer) "
                "VALUES (?, ?, 'PG', ?, ?)",
                [(bank, f"<p>Soal analisis nomor {i + 1}</p>", options, keys[i]) for i in range(questions_count)])
questions = [row[0] for row in cur.execute("SELECT id FROM questions WHERE bank_id = ? ORDER BY id", (bank,))]
cur.execute("INSERT INTO exams (bank_id, title, token) VALUES (?, 'Ujian Analisis Besar', 'ANLSIS')", (bank,))
exam = cur.lastrowid

regions = ["Kota Semarang", "Kab. Banyumas", "Kab. Pati", "Kota Surakarta"]
cur.executemany("INSERT INTO users (username, password_hash, full_name, role, class_name, school, cabang) "
                "VALUES (?, 'x', ?, 'student', 'XII', ?, ?)",
                [(f"analisis{i:04}", f"Siswa Analisis {i}", f"SMA Analisis {i % 40}", regions[i % 4])
                 for i in range(sessions)])
users = [row[0] for row in cur.execute("SELECT id FROM users WHERE username LIKE 'analisis%' ORDER BY id")]
cur.executemany("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, end_time) "
                "VALUES (?, ?, 'ANLSIS', 'completed', datetime('now', ?))",
                [(exam, u, f"-{i} seconds") for i, u in enumerate(users)])
ids = [row[0] for row in cur.execute("SELECT id FROM exam_sessions WHERE exam_id = ? ORDER BY id", (exam,))]

difficulty = [rng.uniform(0.15, 0.95) for _ in range(questions_count)]
answers, results = [], []
for session, user in zip(ids, users):
    ability = rng.uniform(0.2, 1.2)
    correct = 0
    for q, key, ease in zip(questions, keys, difficulty):
        if rng.random() < 0.02:
            continue  # left blank
        right = rng.random() < min(0.98, ease * ability)
        chosen = key if right else rng.choice([k for k in "ABCDE" if k != key])
        correct += right
        answers.append((session, q, chosen, int(right), 1.0 if right else 0.0))
    pct = correct / questions_count * 100
    results.append((session, user, exam, float(correct), float(questions_count), pct, int(pct >= 75)))
cur.executemany("INSERT INTO student_answers (session_id, question_id, selected_answer, is_correct, score) "
                "VALUES (?, ?, ?, ?, ?)", answers)
cur.executemany("INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)", results)
db.commit()
print(exam)
