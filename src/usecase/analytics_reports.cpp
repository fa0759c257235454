/*
 * Thin analytics steps between the exam repository and the callers. Each step reads raw rows
 * through ExamRepository, passes any repository error on as it is, and builds a response with
 * BuildItemAnalysis or BuildLeaderboard. The two export steps then turn that response into an
 * ExportedFile through the analytics_exports helpers.
 */
#include "usecase/analytics_reports.hpp"

namespace taruvo::usecase {

Result<ExamItemAnalysisResponse> AnalyseExamItems(repository::ExamRepository& exams, const Context& ctx,
                                                  int64_t exam_id) {
    if (exam_id <= 0) return fail(Error::invalid("pilih ujian terlebih dahulu untuk melihat analisis butir soal"));
    auto data = exams.GetItemAnalysisData(ctx, exam_id);
    if (!data) return fail(data.error());
    return BuildItemAnalysis(*data);
}

Result<ExportedFile> ExportItemAnalysis(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id) {
    // No id check here, unlike AnalyseExamItems, so a non-positive id goes straight to the
    // repository.
    auto data = exams.GetItemAnalysisData(ctx, exam_id);
    if (!data) return fail(data.error());
    ExamItemAnalysisResponse analysis = BuildItemAnalysis(*data);
    // The file name is stamped with the time of export, not the time the data was read.
    return ExportedFile{ItemAnalysisCSV(analysis), ItemAnalysisFileName(analysis.ExamTitle, now_local())};
}

Result<LeaderboardResponse> RankLeaderboard(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id,
                                            const std::string& region) {
    auto data = exams.GetLeaderboardData(ctx, exam_id, region);
    if (!data) return fail(data.error());
    return BuildLeaderboard(*data, region);
}

Result<ExportedFile> ExportLeaderboard(repository::ExamRepository& exams, const Context& ctx, int64_t exam_id,
                                       const std::string& region) {
    // The export goes through RankLeaderboard, so the file always matches what the on-screen board
    // shows for the same region.
    auto board = RankLeaderboard(exams, ctx, exam_id, region);
    if (!board) return fail(board.error());
    // One reading of the clock serves both the workbook stamp and the file name, so the two always
    // agree.
    const Timestamp now = now_local();
    auto bytes = LeaderboardWorkbook(*board, now);
    if (!bytes) return fail(bytes.error());
    return ExportedFile{std::move(*bytes), LeaderboardFileName(board->ExamTitle, now)};
}

}  // namespace taruvo::usecase
