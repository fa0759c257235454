-- Taruvo database schema.
--
-- Executed at every start, after the upgrade steps; every statement is
-- idempotent, so an existing file only gains what it lacks.
-- Recommended pragmas (applied on every connection by the pool):
--   PRAGMA journal_mode = WAL;
--   PRAGMA synchronous = NORMAL;
--   PRAGMA foreign_keys = ON;
-- Seed passwords are bound as :admin_password, :officer_password and
-- :student_password from the server's configuration.

CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'teacher', 'student', 'monitoring', 'cabang')),
    class_name TEXT DEFAULT '',
    session_group TEXT DEFAULT '',
    school TEXT DEFAULT '',
    cabang TEXT DEFAULT '',
    gender TEXT DEFAULT '',
    nisn TEXT DEFAULT '',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO users (username, password_hash, full_name, role, class_name, session_group, school, cabang) VALUES
    ('admin', :admin_password, 'Administrator CBT', 'admin', 'Ruang Proktor', 'Admin', 'Pusat Kelvane', 'Pusat'),
    ('korwil_jateng', :officer_password, 'Monitoring Korwil Jateng', 'monitoring', 'Pengawas Provinsi', 'Monitoring', 'Semua Sekolah', 'Jawa Tengah'),
    ('mon_semarang', :officer_password, 'Monitoring Kota Semarang', 'monitoring', 'Pengawas Kabupaten/Kota', 'Monitoring', 'Wilayah Kota Semarang', 'Kota Semarang'),
    ('mon_surakarta', :officer_password, 'Monitoring Kota Surakarta', 'monitoring', 'Pengawas Kabupaten/Kota', 'Monitoring', 'Wilayah Kota Surakarta', 'Kota Surakarta'),
    ('mon_banyumas', :officer_password, 'Monitoring Kab. Banyumas', 'monitoring', 'Pengawas Kabupaten/Kota', 'Monitoring', 'Wilayah Kab. Banyumas', 'Kab. Banyumas'),
    ('mon_pati', :officer_password, 'Monitoring Kab. Pati', 'monitoring', 'Pengawas Kabupaten/Kota', 'Monitoring', 'Wilayah Kab. Pati', 'Kab. Pati'),
    ('mon_magelang', :officer_password, 'Monitoring Kab. Magelang', 'monitoring', 'Pengawas Kabupaten/Kota', 'Monitoring', 'Wilayah Kab. Magelang', 'Kab. Magelang'),
    ('siswa01', :student_password, 'Adi Nugroho', 'student', 'XII IPA 1', 'Sesi 1', 'SMAN 1 Semarang', 'Kota Semarang'),
    ('siswa02', :student_password, 'Bunga Lestari', 'student', 'XII IPA 2', 'Sesi 1', 'SMAN 1 Semarang', 'Kota Semarang'),
    ('siswa03', :student_password, 'Candra Wibowo', 'student', 'XII TKJ 1', 'Sesi 1', 'SMKN 2 Surakarta', 'Kota Surakarta'),
    ('siswa04', :student_password, 'Dewi Anggraini', 'student', 'XII RPL 1', 'Sesi 1', 'SMKN 2 Surakarta', 'Kota Surakarta'),
    ('siswa05', :student_password, 'Eko Saputra', 'student', 'XII MIPA 1', 'Sesi 1', 'SMAN 1 Purwokerto', 'Kab. Banyumas'),
    ('siswa06', :student_password, 'Fitri Handayani', 'student', 'XII IPS 1', 'Sesi 1', 'SMAN 1 Pati', 'Kab. Pati');

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO settings (key, value) VALUES
    ('school_name', 'SMK / SMA Negeri Indonesia'),
    ('app_title', 'Taruvo Assessment System'),
    ('announcement', 'Selamat datang di Ujian Berbasis Komputer (CBT). Kerjakan soal dengan jujur, teliti, dan jangan berpindah jendela aplikasi selama pengerjaan berlangsung.'),
    ('app_logo', '/images/kelvane-logo.png'),
    ('header_bg_color', '#ffffff'),
    ('header_text_color', '#0f172a'),
    ('footer_bg_color', '#ffffff'),
    ('footer_text_color', '#64748b'),
    ('max_violations', '5'),
    ('lan_only_mode', '0'),
    ('allowed_ip_prefixes', '192.168.,10.,172.16.,127.0.0.1,::1');

CREATE TABLE IF NOT EXISTS question_banks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    description TEXT,
    created_by INTEGER NOT NULL REFERENCES users(id) ON DELETE RESTRICT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE CASCADE,
    question_text TEXT NOT NULL,
    question_type TEXT NOT NULL DEFAULT 'PG' CHECK (question_type IN ('PG', 'PGX', 'ESY', 'SKT', 'JD', 'JDX', 'URT', 'STJ', 'BNR', 'multiple_choice', 'essay', 'true_false')),
    options TEXT,
    correct_answer TEXT NOT NULL,
    score_weight REAL NOT NULL DEFAULT 1.0,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exams (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
    title TEXT NOT NULL,
    description TEXT,
    token TEXT NOT NULL,
    duration_minutes INTEGER NOT NULL DEFAULT 60,
    min_duration_minutes INTEGER NOT NULL DEFAULT 0,
    is_multistage INTEGER NOT NULL DEFAULT 0,
    enable_webcam INTEGER NOT NULL DEFAULT 0,
    enable_lockdown INTEGER NOT NULL DEFAULT 1,
    start_time DATETIME,
    end_time DATETIME,
    is_active INTEGER NOT NULL DEFAULT 1,
    randomize_questions INTEGER NOT NULL DEFAULT 1,
    randomize_options INTEGER NOT NULL DEFAULT 1,
    target_classes TEXT DEFAULT '',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exam_stages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    stage_order INTEGER NOT NULL DEFAULT 1,
    stage_name TEXT NOT NULL,
    stage_type TEXT NOT NULL DEFAULT 'practice',
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
    duration_minutes INTEGER NOT NULL DEFAULT 15,
    min_duration_minutes INTEGER NOT NULL DEFAULT 5,
    break_duration_minutes INTEGER NOT NULL DEFAULT 2,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exam_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_used TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'in_progress' CHECK (status IN ('in_progress', 'completed', 'abandoned', 'paused', 'locked')),
    is_locked INTEGER NOT NULL DEFAULT 0,
    extra_time_minutes INTEGER NOT NULL DEFAULT 0,
    broadcast_message TEXT DEFAULT '',
    current_stage_order INTEGER NOT NULL DEFAULT 1,
    stage_start_time DATETIME DEFAULT CURRENT_TIMESTAMP,
    stage_status TEXT NOT NULL DEFAULT 'in_progress',
    start_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    end_time DATETIME,
    ip_address TEXT,
    user_agent TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (exam_id, user_id)
);

CREATE TABLE IF NOT EXISTS student_answers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    stage_order INTEGER NOT NULL DEFAULT 1,
    selected_answer TEXT,
    is_correct INTEGER DEFAULT 0,
    score REAL DEFAULT 0.0,
    answered_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (session_id, question_id)
);

CREATE TABLE IF NOT EXISTS session_violations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    violation_type TEXT NOT NULL,
    details TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS session_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    snapshot_url TEXT NOT NULL,
    event_type TEXT NOT NULL DEFAULT 'periodic',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL UNIQUE REFERENCES exam_sessions(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    total_score REAL NOT NULL DEFAULT 0.0,
    max_score REAL NOT NULL DEFAULT 0.0,
    percentage REAL NOT NULL DEFAULT 0.0,
    passed INTEGER NOT NULL DEFAULT 0,
    graded_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Login credentials: only the SHA-256 of each token is kept, so a copy of
-- the file (a backup) holds nothing a browser could present.
CREATE TABLE IF NOT EXISTS auth_sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    expires_at DATETIME NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_questions_bank_id ON questions (bank_id);
CREATE INDEX IF NOT EXISTS idx_exams_bank_id ON exams (bank_id);
CREATE INDEX IF NOT EXISTS idx_exams_token ON exams (token);
CREATE INDEX IF NOT EXISTS idx_exams_is_active ON exams (is_active);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_exam_id ON exam_sessions (exam_id);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_user_id ON exam_sessions (user_id);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_token ON exam_sessions (token_used);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_status ON exam_sessions (status);
CREATE INDEX IF NOT EXISTS idx_student_answers_session_id ON student_answers (session_id);
CREATE INDEX IF NOT EXISTS idx_student_answers_question_id ON student_answers (question_id);
CREATE INDEX IF NOT EXISTS idx_results_session_id ON results (session_id);
CREATE INDEX IF NOT EXISTS idx_results_user_id ON results (user_id);
CREATE INDEX IF NOT EXISTS idx_results_exam_id ON results (exam_id);
-- The monitoring list reads each session's newest violation and counts its
-- given answers on every poll; the partial index answers the count alone.
CREATE INDEX IF NOT EXISTS idx_session_violations_session_id ON session_violations (session_id);
CREATE INDEX IF NOT EXISTS idx_student_answers_answered ON student_answers (session_id)
    WHERE selected_answer IS NOT NULL AND selected_answer <> '';
-- A snapshot upload first counts the session's pictures of the last hour.
CREATE INDEX IF NOT EXISTS idx_session_snapshots_session ON session_snapshots (session_id, created_at);
-- Logins look names up without regard to case; the exam-start rush is
-- thousands of them.
CREATE INDEX IF NOT EXISTS idx_users_username_nocase ON users (username COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_auth_sessions_user_id ON auth_sessions (user_id);
CREATE INDEX IF NOT EXISTS idx_auth_sessions_expires_at ON auth_sessions (expires_at);
