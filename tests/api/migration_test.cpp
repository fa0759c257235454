// Upgrading database files written by older releases.
#include <gtest/gtest.h>

#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// A file as an old release left it: a users table that only knows three
// roles and lacks the region columns, exams without the later switches,
// sessions without the stage columns, no stages or snapshots tables, and an
// empty logo setting.
void write_old_release_file(const std::string& path) {
    // The raw connection writes the file before any server opens it.
    Db db(path);
    db.exec(R"(
        CREATE TABLE users (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            username TEXT NOT NULL UNIQUE,
            password_hash TEXT NOT NULL,
            full_name TEXT NOT NULL,
            role TEXT NOT NULL CHECK (role IN ('admin', 'teacher', 'student')),
            class_name TEXT,
            created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
            updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE question_banks (
            id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE, title TEXT NOT NULL, description TEXT,
            created_by INTEGER NOT NULL REFERENCES users(id) ON DELETE RESTRICT,
            created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE exams (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
            title TEXT NOT NULL, description TEXT, token TEXT NOT NULL,
            duration_minutes INTEGER NOT NULL DEFAULT 60, start_time DATETIME, end_time DATETIME,
            is_active INTEGER NOT NULL DEFAULT 1, randomize_questions INTEGER NOT NULL DEFAULT 1,
            randomize_options INTEGER NOT NULL DEFAULT 1,
            created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE exam_sessions (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            token_used TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'in_progress',
            start_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, end_time DATETIME,
            ip_address TEXT, user_agent TEXT,
            created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
            UNIQUE (exam_id, user_id));
        CREATE TABLE results (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            session_id INTEGER NOT NULL UNIQUE REFERENCES exam_sessions(id) ON DELETE CASCADE,
            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
            total_score REAL NOT NULL DEFAULT 0.0, max_score REAL NOT NULL DEFAULT 0.0,
            percentage REAL NOT NULL DEFAULT 0.0, passed INTEGER NOT NULL DEFAULT 0,
            graded_at DATETIME DEFAULT CURRENT_TIMESTAMP, created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE student_answers (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
            question_id INTEGER NOT NULL, selected_answer TEXT, is_correct INTEGER DEFAULT 0, score REAL DEFAULT 0.0,
            answered_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
            UNIQUE (session_id, question_id));

        INSERT INTO users (id, username, password_hash, full_name, role, class_name) VALUES
            (1, 'admin', 'lama-admin', 'Admin Lama', 'admin', NULL),
            (7, 'guru1', 'lama-guru', 'Guru Satu', 'teacher', 'Guru'),
            (9, 'siswa01', 'lama-siswa', 'Siswa Lama', 'student', 'XII IPA 1');
        INSERT INTO settings (key, value) VALUES ('app_logo', ''), ('school_name', 'SMA Lama');
        INSERT INTO question_banks (id, code, title, created_by) VALUES (3, 'B-LAMA', 'Bank Lama', 1);
        INSERT INTO exams (id, bank_id, title, token) VALUES (4, 3, 'Ujian Lama', 'ABC123');
        INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status) VALUES (5, 4, 9, 'ABC123', 'completed');
        INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed)
            VALUES (5, 9, 4, 8, 10, 80, 1);
    )");
}

}  // namespace

// One old file is started twice against the same directory. The first run must upgrade it without
// losing rows, and the second must find nothing left to rebuild.
TEST(Migration, OldReleaseFileIsUpgradedOnceKeepingEveryRow) {
    TestServer first;
    // The directory must outlive the first server so the second can reopen the same file; it is
    // removed by hand at the end.
    first.keep_dir();
    // Writing the file before Start makes the server open an existing database instead of creating
    // one.
    write_old_release_file(first.db_path());
    first.Start();
    ASSERT_TRUE(first.running()) << first.Log();
    // A clean stop returns exit code 0.
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_NE(first.Log().find("[INFO] Upgrading users table schema to support monitoring roles..."),
              std::string::npos)
        << first.Log();

    {
        Db db(first.db_path());
        // After the rebuild, the users table's CREATE statement allows the monitoring role.
        EXPECT_NE(db.text("SELECT sql FROM sqlite_master WHERE type='table' AND name='users'").find("monitoring"),
                  std::string::npos);
        // Ids and passwords are unchanged; the old accounts win over the seed.
        EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE id=1"), "lama-admin");
        EXPECT_EQ(db.text("SELECT username FROM users WHERE id=7"), "guru1");
        EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE id=9"), "lama-siswa");
        // The old admin's NULL class_name comes back as an empty string.
        EXPECT_EQ(db.text("SELECT class_name FROM users WHERE id=1"), "");  // NULL became ''
        // 14 users: the 3 old rows plus 11 seed accounts that the old file lacked. Seed accounts
        // whose names already exist are not added again.
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users"), 14);  // 3 old + 11 missing seed accounts
        // Sessions and results still refer to their student.
        EXPECT_EQ(db.integer("SELECT user_id FROM exam_sessions WHERE id=5"), 9);
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM results WHERE user_id=9"), 1);
        // An empty foreign key check shows the rebuilt users table kept every id that sessions,
        // results and banks point to.
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
        // New columns with their defaults on old rows.
        EXPECT_EQ(db.integer("SELECT enable_webcam FROM exams WHERE id=4"), 0);
        EXPECT_EQ(db.integer("SELECT enable_lockdown FROM exams WHERE id=4"), 1);
        EXPECT_EQ(db.text("SELECT target_classes FROM exams WHERE id=4"), "");
        // Old sessions start at stage 1, in progress.
        EXPECT_EQ(db.integer("SELECT current_stage_order FROM exam_sessions WHERE id=5"), 1);
        EXPECT_EQ(db.text("SELECT stage_status FROM exam_sessions WHERE id=5"), "in_progress");
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_table_info('student_answers') WHERE name='stage_order'"), 1);
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name='nisn'"), 1);
        // Both new tables and the snapshot index exist.
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('exam_stages', 'session_snapshots', 'idx_session_snapshots_session_id')"), 3);
        // Repaired and added settings.
        EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='app_logo'"), "/images/kelvane-logo.png");
        EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='lan_only_mode'"), "0");
        EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='school_name'"), "SMA Lama");
        // Monitoring accounts can now exist.
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE role='monitoring'"), 6);
    }

    // The old accounts log in as before.
    TestServer second({{}, first.dir()});
    second.Start();
    // guru1 logs in with the password value the old file stored.
    EXPECT_EQ(second.Client().Login("guru1", "lama-guru").status, 200);
    EXPECT_EQ(second.Stop(), 0);
    // Both runs wrote to the same log: the upgrade line appears once.
    std::string log = second.Log();
    size_t first_line = log.find("Upgrading users table");
    ASSERT_NE(first_line, std::string::npos);
    EXPECT_EQ(log.find("Upgrading users table", first_line + 1), std::string::npos) << "rebuilt twice";
    // keep_dir left the directory in place, so it is removed here.
    RemoveTree(first.dir());
}
