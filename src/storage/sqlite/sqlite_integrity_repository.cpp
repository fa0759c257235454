/*
 * Runs SQLite's integrity and foreign-key checks and lists stored texts that mention the uploads
 * folder. Each method leases one connection and builds a fresh statement on it rather than going
 * through lease.prepare. It turns every row into a message or a label/text pair. An empty list
 * means nothing was found.
 */
#include <fmt/format.h>

#include "repository/integrity_repository.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Only rows that mention the folder are read: a large bank of plain text
// questions costs a scan, not a copy.
constexpr const char* kReferringTexts =
    "SELECT 'soal #' || id, question_text FROM questions WHERE question_text LIKE '%/uploads/%' "
    "UNION ALL SELECT 'opsi soal #' || id, options FROM questions WHERE options LIKE '%/uploads/%' "
    "UNION ALL SELECT 'snapshot #' || id, snapshot_url FROM session_snapshots WHERE snapshot_url LIKE '%/uploads/%' "
    "UNION ALL SELECT 'pengaturan ' || key, value FROM settings WHERE value LIKE '%/uploads/%'";

class sqliteIntegrityRepository final : public IntegrityRepository {
public:
    explicit sqliteIntegrityRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    // A sound database answers with a single "ok" row. Every other line is a problem, so a sound
    // file gives an empty list.
    Result<std::vector<std::string>> IntegrityProblems(const Context& ctx) override {
        return with_connection(*pool_, ctx, "integrity_check", [&](Lease& lease) {
            SQLite::Statement stmt(lease.db(), "PRAGMA integrity_check");
            std::vector<std::string> problems;
            while (stmt.executeStep()) {
                std::string line = column_text(stmt.getColumn(0));
                if (line != "ok") problems.push_back(std::move(line));
            }
            return Result<std::vector<std::string>>(std::move(problems));
        });
    }

    Result<std::vector<std::string>> ForeignKeyProblems(const Context& ctx) override {
        return with_connection(*pool_, ctx, "foreign_key_check", [&](Lease& lease) {
            // Columns: table, rowid, referenced table, index of the key.
            SQLite::Statement stmt(lease.db(), "PRAGMA foreign_key_check");
            std::vector<std::string> problems;
            // Each message names the table, the row id and the missing referenced table; the key
            // index column is not used.
            while (stmt.executeStep())
                problems.push_back(fmt::format("{} baris {} merujuk {} yang tidak ada", column_text(stmt.getColumn(0)),
                                               column_text(stmt.getColumn(1)), column_text(stmt.getColumn(2))));
            return Result<std::vector<std::string>>(std::move(problems));
        });
    }

    Result<std::vector<StoredText>> TextsReferringToUploads(const Context& ctx) override {
        return with_connection(*pool_, ctx, "failed to read upload references", [&](Lease& lease) {
            // Labels name the source: a question's text or options by id, a snapshot by id, or a
            // setting by key.
            SQLite::Statement stmt(lease.db(), kReferringTexts);
            std::vector<StoredText> texts;
            while (stmt.executeStep())
                texts.push_back({column_text(stmt.getColumn(0)), column_text(stmt.getColumn(1))});
            return Result<std::vector<StoredText>>(std::move(texts));
        });
    }

private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::shared_ptr<IntegrityRepository> NewIntegrityRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<sqliteIntegrityRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
