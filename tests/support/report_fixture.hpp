#pragma once
// Rows for the report contracts, written with plain SQL that both engines
// take as it is, straight into a BothEngines test's database: the reports
// read what grading and the students' work leave behind, without the
// repositories that write it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"

namespace taruvo::test {

class ReportFixture : public EngineFixture {
public:
    // SQLite (the file `sqlite_path`) when `postgres_url` is empty, else that
    // PostgreSQL database.
    ReportFixture(const std::string& sqlite_path, const std::string& postgres_url)
        : EngineFixture(postgres_url.empty() ? sqlite_path.substr(0, sqlite_path.rfind('/')) : "", postgres_url) {}

    void Exec(const std::string& sql) { Run(sql); }
    void ExecAll(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) Exec(sql);
    }

    // One exam ("Ujian Sains", id 300) on one bank (id 100: a multiple-choice
    // question 201 of weight 2 and an essay 202 of weight 3, 5 points in
    // all) for the classes "X MIPA 1" and "X MIPA 2", in two regions written
    // in two spellings each. Ids start at 100, clear of the seeded rows and
    // of the ids the engines hand out themselves.
    //
    //   user  class/group       school                 region           session   result
    //   101   X MIPA 1/Sesi 1   SMAN 3 Semarang        Kota Semarang    401 done  5/5 100%
    //   102   X MIPA 1/Sesi 2   SMAN 3 Semarang        Kota Semarang    402 done  2/5 40%
    //   103   X MIPA 2/Sesi 1   SMAN 1 Purwokerto      Kab. Banyumas    403 done  5/5 100%
    //   104   X MIPA 2/Sesi 2   SMAN 1 Purwokerto      Kab. Banyumas    404 running, no result
    //   105   X MIPA 2/Sesi 1   " SMAN 1 Purwokerto "  KAB. BANYUMAS    405 done  3.5/5 70%
    //   106   X MIPA 1/Sesi 1   ""                     NULL             none
    //   107   X MIPA 1/Sesi 1   NULL                   NULL             407 done  0/5 0%, no end time
    //   108   a teacher of X MIPA 1
    void InsertExamWithResults() { ExecAll(kExamWithResults); }

    // A finished session of student 106 that grading has not reached yet.
    void InsertUngradedSession() {
        ExecAll({"INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status, start_time, end_time, updated_at) "
              "VALUES (406, 300, 106, 'SAINS1', 'completed', '2026-03-02 07:45:00', '2026-03-02 08:05:00', "
              "'2026-03-02 08:05:00')",
              "INSERT INTO student_answers (session_id, question_id, selected_answer, is_correct, score) "
              "VALUES (406, 201, 'A', 0, 0)"});
    }

private:
    inline static const std::vector<std::string> kExamWithResults = {
        "INSERT INTO users (id, username, password_hash, full_name, role, class_name, session_group, school, cabang) "
        "VALUES "
        "(101, 'nis1001', 'x', 'Ayu Pratiwi', 'student', 'X MIPA 1', 'Sesi 1', 'SMAN 3 Semarang', 'Kota Semarang'), "
        "(102, 'nis1002', 'x', 'Bagus Santoso', 'student', 'X MIPA 1', 'Sesi 2', 'SMAN 3 Semarang', 'Kota Semarang'), "
        "(103, 'nis1003', 'x', 'Citra Dewi', 'student', 'X MIPA 2', 'Sesi 1', 'SMAN 1 Purwokerto', 'Kab. Banyumas'), "
        "(104, 'nis1004', 'x', 'Dimas Ardi', 'student', 'X MIPA 2', 'Sesi 2', 'SMAN 1 Purwokerto', 'Kab. Banyumas'), "
        "(105, 'nis1005', 'x', 'Eka Putri', 'student', 'X MIPA 2', 'Sesi 1', ' SMAN 1 Purwokerto ', 'KAB. BANYUMAS'), "
        "(106, 'nis1006', 'x', 'Fajar Nugraha', 'student', 'X MIPA 1', 'Sesi 1', '', NULL), "
        "(107, 'nis1007', 'x', 'Gilang Ramadhan', 'student', 'X MIPA 1', 'Sesi 1', NULL, NULL), "
        "(108, 'guru01', 'x', 'Hana Wijaya', 'teacher', 'X MIPA 1', 'Sesi 1', 'SMAN 3 Semarang', 'Kota Semarang')",
        "INSERT INTO question_banks (id, code, title, description, created_by) "
        "SELECT 100, 'IPA-10', 'Sains Dasar', 'Bank kelas X', id FROM users WHERE username = 'admin'",
        "INSERT INTO questions (id, bank_id, question_text, question_type, options, correct_answer, score_weight) VALUES "
        "(201, 100, 'Ibu kota Jawa Tengah?', 'PG', "
        "'[{\"key\":\"A\",\"text\":\"Semarang\"},{\"key\":\"B\",\"text\":\"Solo\"}]', 'A', 2), "
        "(202, 100, 'Jelaskan cara tumbuhan membuat makanan.', 'ESY', NULL, 'fotosintesis', 3)",
        "INSERT INTO exams (id, bank_id, title, token, duration_minutes, target_classes) "
        "VALUES (300, 100, 'Ujian Sains', 'SAINS1', 90, 'X MIPA 1, X MIPA 2')",
        "INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status, start_time, end_time, updated_at) VALUES "
        "(401, 300, 101, 'SAINS1', 'completed', '2026-03-02 07:30:00', '2026-03-02 08:15:30', '2026-03-02 08:15:30'), "
        "(402, 300, 102, 'SAINS1', 'completed', '2026-03-02 07:30:00', '2026-03-02 08:40:00', '2026-03-02 08:40:00'), "
        "(403, 300, 103, 'SAINS1', 'completed', '2026-03-02 07:31:00', '2026-03-02 08:10:00', '2026-03-02 08:10:00'), "
        "(404, 300, 104, 'SAINS1', 'in_progress', '2026-03-02 07:35:00', NULL, '2026-03-02 07:50:00'), "
        "(405, 300, 105, 'SAINS1', 'completed', '2026-03-02 07:32:00', '2026-03-02 08:20:00', '2026-03-02 08:20:00'), "
        "(407, 300, 107, 'SAINS1', 'completed', '2026-03-02 07:40:00', NULL, '2026-03-02 08:50:00')",
        "INSERT INTO results (id, session_id, user_id, exam_id, total_score, max_score, percentage, passed, graded_at) "
        "VALUES "
        "(501, 401, 101, 300, 5, 5, 100, 1, '2026-03-02 09:00:00'), "
        "(502, 402, 102, 300, 2, 5, 40, 0, '2026-03-02 09:00:00'), "
        "(503, 403, 103, 300, 5, 5, 100, 1, '2026-03-02 09:00:00'), "
        "(505, 405, 105, 300, 3.5, 5, 70, 1, '2026-03-02 09:00:00'), "
        "(507, 407, 107, 300, 0, 5, 0, 0, NULL)",
        "INSERT INTO student_answers (session_id, question_id, selected_answer, is_correct, score) VALUES "
        "(401, 201, 'A', 1, 2), (401, 202, 'Proses fotosintesis', 1, 3), "
        "(402, 201, 'A', 1, 2), (402, 202, 'tidak tahu', 0, 0), "
        "(403, 201, ' A ', 1, 2), (403, 202, '[\"fotosintesis\",\"klorofil\"]', 1, 3), "
        "(404, 201, 'B', 0, 0), "
        "(405, 201, 'A', 1, 2), (405, 202, 'klorofil', 0, 1.5), "
        "(407, 201, '  ', 0, 0), (407, 202, NULL, 0, 0)",
    };
};

}  // namespace taruvo::test
