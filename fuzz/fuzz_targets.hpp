#pragma once
// The fuzz targets as plain functions, so the unit tests can replay the
// seed corpus and every regression fixture through the very same checks.
//
// Under libFuzzer a broken check traps, and the fuzzer keeps the input;
// replayed by the unit tests (TARUVO_FUZZ_REPLAY) it throws instead, so the
// test reports the fixture and the check by name.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#ifdef TARUVO_FUZZ_REPLAY
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) throw std::logic_error("fuzz check failed: " #condition);        \
    } while (0)
#else
#define FUZZ_CHECK(condition)              \
    do {                                   \
        if (!(condition)) __builtin_trap(); \
    } while (0)
#endif

// Defines libFuzzer's entry point for one target, except when replaying.
#ifdef TARUVO_FUZZ_REPLAY
#define FUZZ_ENTRY_POINT(target)
#else
#define FUZZ_ENTRY_POINT(target)                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
        target(data, size);                                                       \
        return 0;                                                                 \
    }
#endif

namespace taruvo::fuzz {

// A request body read as JSON the way handlers read it.
void JsonBody(const uint8_t* data, size_t size);
// A multipart/form-data body, with a fixed or a fuzzed Content-Type.
void Multipart(const uint8_t* data, size_t size);
// A request target: path decoding and splitting, query parsing.
void Route(const uint8_t* data, size_t size);
// Bytes of a connection read as HTTP requests, with body limits per route.
void Request(const uint8_t* data, size_t size);
// CSV text with the delimiter chosen from its first line.
void Csv(const uint8_t* data, size_t size);
// An XLSX upload, or the texts of a workbook's parts zipped on the spot.
void Xlsx(const uint8_t* data, size_t size);
// A DOCX upload, or the text of word/document.xml zipped on the spot.
void Docx(const uint8_t* data, size_t size);

}  // namespace taruvo::fuzz
