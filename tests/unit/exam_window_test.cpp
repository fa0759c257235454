/*
 * Tests CheckExamWindow against an exam's optional start and end times, under the InJakarta
 * fixture, whose messages expect local time in WIB. The check helper parses each text time with
 * ParseFlexibleTime and leaves an absent bound unset. It then reduces the result to "open" or the
 * error message, so every expectation compares one string. Cases cover both bounds, one bound,
 * neither, and bounds given in UTC.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/time.hpp"
#include "tz_fixture.hpp"
#include "usecase/exam_session_usecase.hpp"

using namespace taruvo;

namespace {
class ExamWindow : public InJakarta {
protected:
    static Timestamp at(const char* text) { return ParseFlexibleTime(text); }
    // Passing std::nullopt for start or end leaves that field of the exam at its default.
    static std::string check(std::optional<const char*> start, std::optional<const char*> end, const char* now) {
        repository::Exam exam;
        if (start) exam.StartTime = at(*start);
        if (end) exam.EndTime = at(*end);
        auto result = usecase::CheckExamWindow(exam, at(now));
        return result ? "open" : result.error().message;
    }
};
}  // namespace

// Both bounds are inclusive: 08:00 and 10:00 are open, and a minute outside either fails. On the
// exam's own day the message gives only the clock time with WIB. On another day it gives the full
// date as DD-MM-YYYY HH:MM.
TEST_F(ExamWindow, StartAndEnd) {
    const char* start = "2026-03-02T08:00";
    const char* end = "2026-03-02T10:00";
    EXPECT_EQ(check(start, end, "2026-03-02T07:59"), "ujian belum dibuka. Jadwal pengerjaan dimulai pukul 08:00 WIB");
    EXPECT_EQ(check(start, end, "2026-03-02T08:00"), "open");
    EXPECT_EQ(check(start, end, "2026-03-02T10:00"), "open");
    EXPECT_EQ(check(start, end, "2026-03-02T10:01"), "waktu pengerjaan ujian telah ditutup pada pukul 10:00 WIB");
    EXPECT_EQ(check(start, end, "2026-03-03T07:00"), "jadwal pelaksanaan ujian ini telah berakhir pada 02-03-2026 10:00");
    EXPECT_EQ(check(start, end, "2026-03-01T09:00"),
              "ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada 02-03-2026 08:00");
}

// A start-only exam is open only on the start's day from the start onward: the next day is refused
// with the same message as being early. An end-only exam is open until the end, and an exam with
// neither bound is always open.
TEST_F(ExamWindow, OnlyOneEnd) {
    EXPECT_EQ(check("2026-03-01T08:00", std::nullopt, "2026-03-02T09:00"), "jadwal ujian dimulai pada 01-03-2026 08:00");
    EXPECT_EQ(check("2026-03-02T08:00", std::nullopt, "2026-03-02T07:00"), "jadwal ujian dimulai pada 02-03-2026 08:00");
    EXPECT_EQ(check("2026-03-02T08:00", std::nullopt, "2026-03-02T23:00"), "open");
    EXPECT_EQ(check(std::nullopt, "2026-03-02T10:00", "2026-03-02T10:30"), "jadwal ujian telah berakhir pada 02-03-2026 10:00");
    EXPECT_EQ(check(std::nullopt, "2026-03-02T10:00", "2026-03-01T10:30"), "open");
    EXPECT_EQ(check(std::nullopt, std::nullopt, "2030-01-01T00:00"), "open");
}

// Bounds given in UTC are shown in local wall time in the message.
TEST_F(ExamWindow, TimesStoredInAnotherZoneAreShownInLocalTime) {
    // 01:00 UTC is 08:00 WIB.
    EXPECT_EQ(check("2026-03-02T01:00:00Z", "2026-03-02T03:00:00Z", "2026-03-02T07:00"),
              "ujian belum dibuka. Jadwal pengerjaan dimulai pukul 08:00 WIB");
}
