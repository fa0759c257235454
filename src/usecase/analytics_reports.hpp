#pragma once
// The exam use case's analytics: the item analysis and the leaderboard, as
// records and as downloads. examUsecase hands these calls here.
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/exam_repository.hpp"
#include "usecase/analytics_exports.hpp"
#include "usecase/item_statistics.hpp"
#include "usecase/leaderboard.hpp"

namespace taruvo::usecase {

// "pilih ujian terlebih dahulu untuk melihat analisis butir soal" for an
// exam id <= 0.
Result<ExamItemAnalysisResponse> AnalyseExamItems(repository::ExamRepository& exams, const Context& ctx,
                                                  int64_t exam_id);
// The CSV of the analysis; the id is the caller's to check.
Result<ExportedFile> ExportItemAnalysis(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id);

Result<LeaderboardResponse> RankLeaderboard(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id,
                                            const std::string& region);
Result<ExportedFile> ExportLeaderboard(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id,
                                       const std::string& region);

}  // namespace taruvo::usecase
