// Reading request bodies as JSON: hostile nesting and numbers are refused
// with a clear message instead of crashing, and readers refer to the one
// parse rather than copying it.
#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"

using namespace taruvo;

namespace {

// Builds bodies of up to hundreds of thousands of pieces; reserving once avoids regrowing the
// string on every append.
std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string nested_arrays(size_t depth) { return repeated("[", depth) + repeated("]", depth); }

std::string nested_objects(size_t depth) { return repeated("{\"a\":", depth) + "1" + repeated("}", depth); }

}  // namespace

// Every case, including one never closed and a deep value inside an otherwise ordinary object,
// must give the same Invalid error. The message hard-codes 64, and the one-past-the-limit case
// ties it to kMaxJsonDepth, so the two must change together.
TEST(JsonBody, DeepNestingIsRefusedWhileParsing) {
    constexpr size_t kAttack = 150000;
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"arrays", nested_arrays(kAttack)},
        {"objects", nested_objects(kAttack)},
        {"arrays never closed", repeated("[", kAttack)},
        {"objects and arrays", repeated("{\"a\":[", kAttack) + repeated("]}", kAttack)},
        {"deep member of a login body",
         "{\"username\":\"siswa01\",\"password\":" + nested_arrays(kAttack) + "}"},
        {"one level past the limit", nested_arrays(kMaxJsonDepth + 1)},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.body);
        ASSERT_FALSE(parsed.has_value()) << c.what;
        EXPECT_EQ(parsed.error().kind, ErrorKind::Invalid) << c.what;
        EXPECT_EQ(parsed.error().message, "struktur JSON terlalu dalam (lebih dari 64 tingkat)") << c.what;
        // A failed parse stays a failure through as_json_object.
        EXPECT_FALSE(as_json_object(parsed).has_value()) << c.what;
    }
}

// Exactly kMaxJsonDepth levels still parse and write back to the same text, so the limit is
// inclusive: depth 64 passes and 65 fails.
TEST(JsonBody, NestingUpToTheLimitIsRead) {
    for (const std::string& body : {nested_arrays(kMaxJsonDepth), nested_objects(kMaxJsonDepth)}) {
        auto parsed = parse_json(body);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(to_json_text(*parsed), body);
    }
}

// Each malformed body, number overflow included, must come back as an Invalid error carrying the
// parser's message word for word, without throwing.
TEST(JsonBody, EveryMalformedBodyIsAnInvalidInputError) {
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        // Numbers beyond a double used to escape as a different exception.
        {"1e400", "number overflow parsing '1e400'"},
        {"{\"score\":-1e400}", "number overflow parsing '-1e400'"},
        {"[1E+99999]", "number overflow parsing '1E+99999'"},
        {"{\"a\":1} x", "parse error at line 1, column 9: syntax error while parsing value - invalid literal; last read: '1} x'; expected end of input"},
        {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
        {"\"\xFF\"", "parse error at line 1, column 2: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
    };
    for (const auto& c : cases) {
        // The parse is assigned inside ASSERT_NO_THROW, so the variable needs a value beforehand.
        // If the parse throws, the assertion ends the test before the placeholder is read.
        Result<json> parsed = fail(Error::internal("not parsed"));
        ASSERT_NO_THROW(parsed = parse_json(c.body)) << c.body;
        ASSERT_FALSE(parsed.has_value()) << c.body;
        EXPECT_EQ(parsed.error().kind, ErrorKind::Invalid) << c.body;
        EXPECT_EQ(parsed.error().message, c.message) << c.body;
    }
    // Large but finite numbers are still numbers.
    auto big = parse_json("[1e300, 18446744073709551616, -9223372036854775809]");
    ASSERT_TRUE(big.has_value()) << big.error().message;
    EXPECT_TRUE((*big)[1].is_number_float());
}

TEST(JsonBody, ObjectReadersReferToTheParseInsteadOfCopyingIt) {
    const Result<json> parsed = parse_json(R"({"stages":[{"stage_order":1},{"stage_order":2}],"title":"x"})");
    ASSERT_TRUE(parsed.has_value());
    auto object = as_json_object(parsed);
    ASSERT_TRUE(object.has_value());
    // Comparing addresses proves the object view, and each element returned by objects(), point
    // into the one parsed value.
    EXPECT_EQ(&object->get(), &*parsed);

    MemberReader reader(*object);
    auto stages = reader.objects("stages");
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(&stages[1].get(), &(*parsed)["stages"][1]);
    EXPECT_EQ(MemberReader(stages[1]).integer("stage_order"), 2);

    // null reads as an empty object; other values are refused.
    const Result<json> null_body = parse_json("null");
    auto empty = as_json_object(null_body);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->get().is_object());
    EXPECT_TRUE(empty->get().empty());
    const Result<json> array_body = parse_json("[1]");
    EXPECT_EQ(as_json_object(array_body).error().message, "isi permintaan harus berupa objek JSON");
}
