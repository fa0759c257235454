// Replays every seed of the fuzz corpus and every input that once broke a
// reader (fuzz/regressions/<target>/) through the fuzz targets' own checks,
// so an ordinary test run keeps those inputs mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.hpp"

namespace {

namespace fs = std::filesystem;

// Pairs a fuzz target's directory name with its entry point. The name picks the folders to replay
// and also names the instantiated test.
struct Target {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
    {"json_body_fuzz", taruvo::fuzz::JsonBody},
    {"multipart_fuzz", taruvo::fuzz::Multipart},
    {"route_fuzz", taruvo::fuzz::Route},
    {"request_fuzz", taruvo::fuzz::Request},
    {"csv_fuzz", taruvo::fuzz::Csv},
    {"xlsx_fuzz", taruvo::fuzz::Xlsx},
    {"docx_fuzz", taruvo::fuzz::Docx},
};

// Collects the regular files of corpus/<target> and regressions/<target> under TARUVO_FUZZ_DIR. A
// missing directory is skipped rather than treated as an error, so a target with no regressions
// still replays its seeds.
std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        fs::path dir = fs::path(TARUVO_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    // directory_iterator yields entries in no set order, so sorting by path makes the replay
    // order, and the order of reported failures, repeat from run to run.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

}  // namespace

TEST_P(FuzzReplay, SeedsAndRegressionsPassTheTargetsChecks) {
    auto inputs = inputs_of(GetParam().name);
    // EXPECT rather than ASSERT: an empty input list is reported, and the loop below then does
    // nothing.
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << GetParam().name;
    for (const fs::path& input : inputs) {
        std::string bytes = bytes_of(input);
        // A thrown std::exception becomes a failure that names the input file, and the loop moves
        // on, so one run reports every failing input. Other exception types and crashes are not
        // caught here.
        try {
            GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << input << ": " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });
