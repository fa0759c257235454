/*
 * Builds the exam record for a remedial copy. Title, token and duration come from the request,
 * each with a fallback. The description records the source title, KKM and mode. The remaining
 * settings and each stage are copied from the source field by field.
 */
#include "rules/remedial_copy.hpp"

#include <fmt/format.h>

#include "common/random.hpp"
#include "common/strings.hpp"

namespace taruvo::rules {

using repository::Exam;
using repository::ExamStage;

Exam RemedialCopy(const Exam& from, const repository::RemedialCreationRequest& request) {
    Exam copy;
    copy.Title = text::trim(request.NewTitle);
    if (copy.Title.empty()) copy.Title = fmt::format("[Remedial] {}", from.Title);
    copy.Token = text::unicode_upper(text::trim(request.NewToken));
    // The format pads to at least three digits, so a drawn value of 457 gives "REM457".
    if (copy.Token.empty()) copy.Token = fmt::format("REM{:03}", 100 + random::uniform(900));
    // A zero or negative requested duration falls back to the source's.
    copy.DurationMinutes = request.DurationMinutes > 0 ? static_cast<int>(request.DurationMinutes) : from.DurationMinutes;
    copy.Description = fmt::format("Remedial/Susulan untuk: {} (KKM: {:.1f}, Mode: {})", from.Title, request.KKM,
                                   request.Mode);
    copy.BankID = from.BankID;
    copy.MinDurationMinutes = from.MinDurationMinutes;
    copy.IsMultistage = from.IsMultistage;
    copy.EnableWebcam = from.EnableWebcam;
    copy.StartTime = from.StartTime;
    copy.EndTime = from.EndTime;
    copy.RandomizeQuestions = from.RandomizeQuestions;
    copy.RandomizeOptions = from.RandomizeOptions;
    copy.TargetClasses = from.TargetClasses;
    copy.IsActive = 1;
    // Full-screen enforcement stays off until an administrator edits the copy.
    copy.EnableLockdown = 0;
    // Each stage is rebuilt from the listed fields only, so any other stage field keeps its
    // default.
    for (const ExamStage& stage : from.Stages) {
        ExamStage s;
        s.StageOrder = stage.StageOrder;
        s.StageName = stage.StageName;
        s.StageType = stage.StageType;
        s.BankID = stage.BankID;
        s.DurationMinutes = stage.DurationMinutes;
        s.MinDurationMinutes = stage.MinDurationMinutes;
        s.BreakDurationMinutes = stage.BreakDurationMinutes;
        copy.Stages.push_back(std::move(s));
    }
    return copy;
}

}  // namespace taruvo::rules
