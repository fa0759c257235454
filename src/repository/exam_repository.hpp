#pragma once
// Exams, their sessions and everything recorded during them. The methods
// arrive with the features that need them; this is the part the access
// rules use.
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"
#include "database/pool.hpp"

namespace taruvo::repository {

// Who a session belongs to, for the access rules.
struct SessionOwner {
    int64_t UserID = 0;
    std::string Cabang;  // the student's region
};

class ExamRepository {
public:
    virtual ~ExamRepository() = default;
    // NotFound when no session has that id.
    virtual Result<SessionOwner> GetSessionOwner(const Context& ctx, int64_t session_id) = 0;
    // Whether the session's student lies in the region by the region filter
    // rule; false when the session does not exist.
    virtual Result<bool> SessionInRegion(const Context& ctx, int64_t session_id, const std::string& region) = 0;
};

std::shared_ptr<ExamRepository> NewExamRepository(std::shared_ptr<database::Pool> pool);

}  // namespace taruvo::repository
