#include <fmt/format.h>

#include "repository/integrity_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

using namespace taruvo::repository;

// Only rows that mention the folder are read, as on SQLite, each part in its
// table's id order. SQLite gives the settings in the order they were first
// written, which PostgreSQL does not keep: here they come in key order.
constexpr const char* kReferringTexts =
    "SELECT 'soal #' || id::text, question_text, 1 AS part, lpad(id::text, 20, '0') COLLATE \"C\" AS place "
    "FROM questions WHERE question_text LIKE '%/uploads/%' "
    "UNION ALL SELECT 'opsi soal #' || id::text, options, 2, lpad(id::text, 20, '0') COLLATE \"C\" FROM questions "
    "WHERE options LIKE '%/uploads/%' "
    "UNION ALL SELECT 'snapshot #' || id::text, snapshot_url, 3, lpad(id::text, 20, '0') COLLATE \"C\" "
    "FROM session_snapshots WHERE snapshot_url LIKE '%/uploads/%' "
    "UNION ALL SELECT 'pengaturan ' || key, value, 4, key COLLATE \"C\" FROM settings WHERE value LIKE '%/uploads/%' "
    "ORDER BY part, place";

// Damage PostgreSQL has itself recorded: pages whose checksum did not match
// when read (counted only where the cluster keeps checksums), and indexes
// left unusable by an interrupted build.
constexpr const char* kRecordedDamage =
    "SELECT format('%s halaman data rusak terbaca (checksum tidak cocok), terakhir %s', checksum_failures, "
    "to_char(checksum_last_failure AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')) "
    "FROM pg_stat_database WHERE datname = current_database() AND checksum_failures > 0 "
    "UNION ALL SELECT format('indeks %s tidak dapat dipakai; buat ulang dengan REINDEX', i.indexrelid::regclass) "
    "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
    "WHERE c.relnamespace = current_schema()::regnamespace AND NOT (i.indisvalid AND i.indisready)";

// Every single-column foreign key of the schema (the only kind it has),
// with what identifies a row of its table: the id, or the row's place
// where the table has no id (auth_sessions).
constexpr const char* kForeignKeys =
    "SELECT c.conrelid::regclass::text, quote_ident(a.attname), c.confrelid::regclass::text, "
    "quote_ident(fa.attname), EXISTS (SELECT 1 FROM pg_attribute x WHERE x.attrelid = c.conrelid "
    "AND x.attname = 'id' AND NOT x.attisdropped) "
    "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
    "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1] "
    "JOIN pg_attribute fa ON fa.attrelid = c.confrelid AND fa.attnum = c.confkey[1] "
    "WHERE c.contype = 'f' AND t.relnamespace = current_schema()::regnamespace "
    "ORDER BY c.conrelid::regclass::text COLLATE \"C\", c.conname COLLATE \"C\"";

class postgresIntegrityRepository final : public IntegrityRepository {
public:
    explicit postgresIntegrityRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    // SQLite reads its whole file here. PostgreSQL has no such check in SQL
    // (an operator runs pg_amcheck or pg_checksums on the server for that):
    // what it can tell is the damage it has already met and recorded, which
    // is listed in the same way. An empty list means none was recorded.
    Result<std::vector<std::string>> IntegrityProblems(const Context& ctx) override {
        return with_lease(*pool_, ctx, "integrity_check", [&](Lease& lease) -> Result<std::vector<std::string>> {
            auto rows = lease.exec(kRecordedDamage);
            if (!rows) return fail(rows.error());
            std::vector<std::string> problems;
            for (int i = 0; i < rows->size(); ++i) problems.push_back(rows->text(i, 0));
            return problems;
        });
    }

    // PostgreSQL enforces the keys on every write, but rows loaded with its
    // triggers off (a restore as replica) are not checked: each key is
    // looked up as SQLite's foreign_key_check does, one line per orphan row.
    Result<std::vector<std::string>> ForeignKeyProblems(const Context& ctx) override {
        return with_lease(*pool_, ctx, "foreign_key_check", [&](Lease& lease) -> Result<std::vector<std::string>> {
            auto keys = lease.exec(kForeignKeys);
            if (!keys) return fail(keys.error());
            std::vector<std::string> problems;
            for (int k = 0; k < keys->size(); ++k) {
                const std::string table = keys->text(k, 0);
                const std::string parent = keys->text(k, 2);
                auto orphans = lease.exec(orphans_sql(*keys, k));
                if (!orphans) return fail(orphans.error());
                for (int i = 0; i < orphans->size(); ++i)
                    problems.push_back(
                        fmt::format("{} baris {} merujuk {} yang tidak ada", table, orphans->text(i, 0), parent));
            }
            return problems;
        });
    }

    Result<std::vector<StoredText>> TextsReferringToUploads(const Context& ctx) override {
        return with_lease(*pool_, ctx, "failed to read upload references",
                          [&](Lease& lease) -> Result<std::vector<StoredText>> {
                              auto rows = lease.exec(kReferringTexts);
                              if (!rows) return fail(rows.error());
                              std::vector<StoredText> texts;
                              for (int i = 0; i < rows->size(); ++i) texts.push_back({rows->text(i, 0), rows->text(i, 1)});
                              return texts;
                          });
    }

private:
    // The rows of key `k` whose value names no row of the referenced table.
    // Every name comes from the catalog, already quoted by it.
    static std::string orphans_sql(const Rows& keys, int k) {
        const std::string row = keys.text(k, 4) == "t" ? "c.id" : "c.ctid";
        return fmt::format(
            "SELECT {4}::text FROM {0} c WHERE c.{1} IS NOT NULL AND NOT EXISTS "
            "(SELECT 1 FROM {2} p WHERE p.{3} = c.{1}) ORDER BY {4}",
            keys.text(k, 0), keys.text(k, 1), keys.text(k, 2), keys.text(k, 3), row);
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::shared_ptr<repository::IntegrityRepository> NewIntegrityRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresIntegrityRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
