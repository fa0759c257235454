/*
 * Creates the PostgreSQL ExamRepository, which shares the connection pool it is given.
 */
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/repositories.hpp"

namespace taruvo::storage::postgres {

std::shared_ptr<repository::ExamRepository> NewExamRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresExamRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
