// The floor under the answer save: the same transaction the server runs for
// a save (look at the session, upsert the answers, commit), on the same
// SQLite file with the same connection settings, in a plain loop with no HTTP,
// no JSON and no thread hand-off. The server's saves per second divided by
// this loop's is the share of SQLite's speed the server delivers.
//   save_loop <database> <seconds> <answers per save>
#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The settings every connection of the server's pool gets.
void configure(SQLite::Database& db) {
    db.exec("PRAGMA journal_mode = WAL;");
    db.exec("PRAGMA busy_timeout = 5000;");
    db.exec("PRAGMA synchronous = NORMAL;");
    db.exec("PRAGMA foreign_keys = ON;");
    db.exec("PRAGMA cache_size = -20000;");
    db.exec("PRAGMA temp_store = MEMORY;");
}

struct OpenSession {
    int64_t id = 0;
    std::vector<int64_t> questions;
};

// Sessions still running, with the questions of their exam's bank.
std::vector<OpenSession> open_sessions(SQLite::Database& db) {
    std::vector<OpenSession> sessions;
    SQLite::Statement rows(db,
                           "SELECT s.id, q.id FROM exam_sessions s JOIN exams e ON e.id = s.exam_id "
                           "JOIN questions q ON q.bank_id = e.bank_id WHERE s.status = 'in_progress' ORDER BY s.id, q.id");
    while (rows.executeStep()) {
        int64_t session = rows.getColumn(0).getInt64();
        if (sessions.empty() || sessions.back().id != session) sessions.push_back({session, {}});
        sessions.back().questions.push_back(rows.getColumn(1).getInt64());
    }
    return sessions;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_loop <database> <seconds> <answers per save>\n");
        return 2;
    }
    const std::string path = argv[1];
    const double seconds = std::atof(argv[2]);
    const size_t per_save = static_cast<size_t>(std::max(1, std::atoi(argv[3])));
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        configure(db);
        auto sessions = open_sessions(db);
        if (sessions.empty()) {
            std::fprintf(stderr, "save_loop: no running session in %s\n", path.c_str());
            return 1;
        }
        SQLite::Statement status(db, "SELECT status FROM exam_sessions WHERE id = ?");
        SQLite::Statement upsert(db,
                                 "INSERT INTO student_answers (session_id, question_id, selected_answer, answered_at, updated_at) "
                                 "VALUES (?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
                                 "ON CONFLICT(session_id, question_id) DO UPDATE SET selected_answer = excluded.selected_answer, "
                                 "updated_at = CURRENT_TIMESTAMP");
        const char* letters[] = {"A", "B", "C", "D", "E"};
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(seconds));
        uint64_t saves = 0;
        while (std::chrono::steady_clock::now() < until) {
            const OpenSession& session = sessions[saves % sessions.size()];
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            status.bind(1, session.id);
            bool open = status.executeStep() && status.getColumn(0).getString() != "completed";
            status.reset();
            if (open) {
                for (size_t i = 0; i < per_save && i < session.questions.size(); ++i) {
                    upsert.bind(1, session.id);
                    upsert.bind(2, session.questions[i]);
                    upsert.bind(3, letters[(saves + i) % 5]);
                    upsert.exec();
                    upsert.reset();
                }
            }
            tx.commit();
            ++saves;
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.1f\n", static_cast<double>(saves) / elapsed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save_loop: %s\n", e.what());
        return 1;
    }
    return 0;
}
