// A gzip answer made of a piece compressed once and the small parts around
// it, carried as they are, must read back, with any gzip reader, as the
// whole text.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "http/compression.hpp"
#include "support/gunzip.hpp"

using namespace taruvo::http;
using taruvo::test::gunzip;

namespace {

// Text that repeats itself at a distance, as a question list does, so a
// compressor that looked back across the joins would show it.
std::string question_list(size_t questions) {
    std::mt19937 random(7);
    std::string text = "[";
    for (size_t i = 0; i < questions; ++i) {
        if (i > 0) text += ",";
        text += R"({"id":)" + std::to_string(random() % 100000) +
                R"(,"question_text":"<p>Manakah pernyataan yang benar tentang fotosintesis?</p>","options":)"
                R"([{"key":"A","text":"Terjadi di mitokondria"},{"key":"B","text":"Menghasilkan oksigen"}]})";
    }
    return text + "]";
}

}  // namespace

TEST(GzipAround, ReadsBackAsTheWholeText) {
    const std::string head = R"({"status":"success","data":{"session_id":42,"status":"in_progress","questions":)";
    struct Case {
        const char* name;
        std::string before, piece, after;
    };
    const Case cases[] = {
        {"a state read", head, question_list(40), "}}\n"},
        {"a piece beyond the 32 KB window", head, question_list(400), "}}\n"},
        {"the head repeated in the piece and after it", head, head + question_list(3) + head, head},
        {"empty parts around", "", question_list(5), ""},
        {"parts longer than one stored block", std::string(70000, 'h'), question_list(5), std::string(65536, 't')},
        {"an empty piece", head, "", "}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int level : {1, 6, 9}) {
            const DeflatePiece piece = DeflateIndependently(c.piece, level);
            EXPECT_EQ(piece.length, c.piece.size());
            EXPECT_EQ(gunzip(GzipAround(c.before, piece, c.after)), c.before + c.piece + c.after) << "level " << level;
        }
    }
}

TEST(GzipAround, ThePieceIsReusedAroundDifferentParts) {
    const DeflatePiece piece = DeflateIndependently(question_list(40), 6);
    const std::string first = GzipAround(R"({"remaining":1200,"q":)", piece, "}\n");
    const std::string second = GzipAround(R"({"remaining":1195,"answers":{"12":"B"},"q":)", piece, "}\n");
    EXPECT_EQ(gunzip(first), R"({"remaining":1200,"q":)" + question_list(40) + "}\n");
    EXPECT_EQ(gunzip(second), R"({"remaining":1195,"answers":{"12":"B"},"q":)" + question_list(40) + "}\n");
    // The piece is carried compressed; only the parts around it are not.
    EXPECT_LT(first.size(), question_list(40).size() / 4);
    EXPECT_LT(first.size(), piece.data.size() + 60);
}
