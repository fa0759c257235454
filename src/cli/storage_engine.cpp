#include "cli/storage_engine.hpp"

#include "cli/data_folder.hpp"
#include "common/log.hpp"
#include "storage/postgres/migrate.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/repositories.hpp"

namespace taruvo::cli {

namespace {

StorageEngine open_sqlite(const config::Config& cfg) {
    auto opened = storage::sqlite::InitDB(cfg.DBPath, cfg.BusyTimeout);
    if (!opened) log::fatal("Failed to initialize SQLite database: {}", opened.error().message);
    std::shared_ptr<storage::sqlite::Pool> pool = *opened;
    pool->set_durable_answers(cfg.SyncAnswers);

    log::info("Executing database auto-migration...");
    if (auto migrated = storage::sqlite::Migrate(*pool, storage::sqlite::EmbeddedSchema(), cfg.Passwords); !migrated)
        log::fatal("Database auto-migration failed: {}", migrated.error().message);

    const usecase::DataFolder data = DataFolderOf(cfg);
    return {
        .users = storage::sqlite::NewUserRepository(pool),
        .settings = storage::sqlite::NewSettingsRepository(pool),
        .health = storage::sqlite::NewHealthRepository(pool),
        .banks = storage::sqlite::NewBankRepository(pool),
        .exams = storage::sqlite::NewExamRepository(pool),
        .whole = storage::sqlite::NewWholeDatabase(data.db_path, data.busy_timeout_ms),
        // No connection keeps using statements prepared for the old content.
        .database_replaced = [pool] { pool->renew(); },
        // A save waits on its thread until the answer writer's batch is on
        // disk (a few milliseconds), so there are more request threads than
        // connections: the saves of one batch wait together while other
        // threads keep serving reads.
        .request_threads = 4 * static_cast<unsigned>(pool->max_open()),
        .interrupt_all = [pool] { pool->interrupt_all(); },
        .close = [pool] {
            if (auto closed = pool->close(); !closed) log::error("Error closing database: {}", closed.error().message);
        },
    };
}

StorageEngine open_postgres(const config::Config& cfg) {
    log::info("Database: PostgreSQL at {}", config::RedactedDatabaseURL(cfg.DatabaseURL));
    {
        // Several processes starting at once take turns (an advisory lock).
        auto connection = storage::postgres::Connection::Open(cfg.DatabaseURL);
        if (!connection) log::fatal("Failed to connect to PostgreSQL: {}", connection.error().message);
        log::info("Executing database auto-migration...");
        if (auto migrated =
                storage::postgres::Migrate(**connection, storage::postgres::EmbeddedSchema(), cfg.Passwords);
            !migrated)
            log::fatal("Database auto-migration failed: {}", migrated.error().message);
    }
    auto pool = std::make_shared<storage::postgres::Pool>(cfg.DatabaseURL, cfg.DatabaseConnections);
    return {
        .users = storage::postgres::NewUserRepository(pool),
        .settings = storage::postgres::NewSettingsRepository(pool),
        .health = storage::postgres::NewHealthRepository(pool),
        .banks = storage::postgres::NewBankRepository(pool),
        .exams = storage::postgres::NewExamRepository(pool),
        .whole = storage::postgres::NewWholeDatabase(pool, cfg.BusyTimeout, cfg.Passwords),
        .database_replaced = [] {},
        // A request holds a connection only while its statements run; a save
        // holds it until PostgreSQL's commit is durable. One thread per
        // connection, and a few more for what needs none (pages, uploads).
        .request_threads = static_cast<unsigned>(cfg.DatabaseConnections) + 4,
        // A statement stops when its request's deadline passes; the pool
        // closes its connections when it goes.
        .interrupt_all = [] {},
        .close = [] {},
    };
}

}  // namespace

StorageEngine OpenStorageEngine(const config::Config& cfg) {
    return cfg.DatabaseURL.empty() ? open_sqlite(cfg) : open_postgres(cfg);
}

}  // namespace taruvo::cli
