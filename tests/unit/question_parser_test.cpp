// Questions recognised in document text: the free-text layout (numbered
// questions, lettered options, key lines), the essay fallback, plain
// question tables and the tag template.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "docxparser/question_parser.hpp"
#include "docxparser/quorvex_parser.hpp"

namespace {

using namespace taruvo::docxparser;
using Paragraphs = std::vector<std::string>;

// Runs the default parser's paragraph pass over the given paragraphs.
std::vector<ParsedQuestion> parse(const Paragraphs& paragraphs) {
    return NewDefaultQuestionParser().ParseParagraphs(paragraphs);
}

// "A=Jakarta|B=Bandung": keys and texts of the options in order.
std::string options_of(const ParsedQuestion& question) {
    std::string out;
    for (const auto& option : question.Options) {
        if (!out.empty()) out += '|';
        out += option.Key + "=" + option.Text;
    }
    return out;
}

// Indexes of the options in order, -1 where a key has no index.
std::vector<int> indexes_of(const ParsedQuestion& question) {
    std::vector<int> out;
    for (const auto& option : question.Options) out.push_back(option.Index);
    return out;
}

// keyToIndex accepts one letter A to E in either case, or a run of decimal digits taken as the
// index itself ("12" is 12). Letters past E, two letters, mixed text, the empty key and digits too
// large to fit all give -1.
TEST(QuestionKeys, KeyToIndexAndBack) {
    struct Case {
        const char* key;
        int index;
    };
    for (const Case& c : std::vector<Case>{{"A", 0}, {"a", 0}, {"0", 0}, {"B", 1}, {"1", 1}, {"c", 2}, {"3", 3},
                                           {"E", 4}, {"4", 4}, {"7", 7}, {"12", 12}, {"F", -1}, {"AB", -1},
                                           {"Y", -1}, {"", -1}, {"1a", -1}, {"99999999999999999999", -1}})
        EXPECT_EQ(keyToIndex(c.key), c.index) << c.key;

    // indexToKey gives letters for 0 to 6. Beyond that it gives "OPT" plus the index plus one, so
    // 7 becomes OPT8 and -1 becomes OPT0.
    EXPECT_EQ(indexToKey(0), "A");
    EXPECT_EQ(indexToKey(6), "G");
    EXPECT_EQ(indexToKey(7), "OPT8");
    EXPECT_EQ(indexToKey(-1), "OPT0");
}

TEST(QuestionOptionsJSON, KeysInOrderAndHTMLCharactersEscaped) {
    std::string json = encodeOptions({{0, "A", "x < y & <b>z</b>"}, {-1, "", "\"kutip\""}});
    EXPECT_EQ(json,
              R"([{"index":0,"key":"A","text":"x \u003c y \u0026 \u003cb\u003ez\u003c/b\u003e"},)"
              R"({"index":-1,"key":"","text":"\"kutip\""}])");
    // The escapes read back as the same text.
    EXPECT_EQ(nlohmann::json::parse(json)[0]["text"], "x < y & <b>z</b>");
    // An empty option list encodes as an empty array.
    EXPECT_EQ(encodeOptions({}), "[]");
}

// A numbered paragraph opens the question and lettered paragraphs become options indexed from 0.
// The key line sets the key, its index and an answer holding the index as text. With options
// present the type is multiple_choice, and the weight defaults to 1.
TEST(FreeTextQuestions, NumberedQuestionWithOptionsAndKey) {
    auto questions = parse({"1. Ibukota Indonesia adalah", "A. Jakarta", "B. Bandung", "C. Surabaya", "Kunci: A"});
    ASSERT_EQ(questions.size(), 1u);
    const auto& q = questions[0];
    EXPECT_EQ(q.Number, 1);
    EXPECT_EQ(q.QuestionText, "Ibukota Indonesia adalah");
    EXPECT_EQ(options_of(q), "A=Jakarta|B=Bandung|C=Surabaya");
    EXPECT_EQ(indexes_of(q), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q.QuestionType, "multiple_choice");
    EXPECT_EQ(q.CorrectKey, "A");
    EXPECT_EQ(q.CorrectIndex, 0);
    EXPECT_EQ(q.CorrectAnswer, "0");
    EXPECT_EQ(q.OptionsJSON, encodeOptions(q.Options));
    EXPECT_EQ(q.ScoreWeight, 1);
}

TEST(FreeTextQuestions, KeyLinesWithLettersAndDigits) {
    struct Case {
        const char* line;
        const char* key;
        int index;
        const char* answer;
    };
    // The key word may be Kunci, Kunci Jawaban, jawaban, answer or key, in any case, followed by
    // ':' or '='. The key letter is uppercased.
    for (const Case& c : std::vector<Case>{
             {"Kunci Jawaban = b", "B", 1, "1"},
             {"Kunci: 1", "B", 1, "1"},  // digits are 0-based
             {"jawaban:C", "C", 2, "2"},
             {"ANSWER = d", "D", 3, "3"},
             {"key: 0", "A", 0, "0"},
             {"Kunci: 12", "12", 12, "12"},     // two digits read as an index
             {"Kunci: E", "E", 4, "4"},         // beyond the options given: kept
             {"Kunci: A1", "A1", -1, "0"},      // no index: the first option
         }) {
        auto questions = parse({"1. Soal", "A. satu", "B. dua", c.line});
        ASSERT_EQ(questions.size(), 1u) << c.line;
        EXPECT_EQ(questions[0].CorrectKey, c.key) << c.line;
        EXPECT_EQ(questions[0].CorrectIndex, c.index) << c.line;
        EXPECT_EQ(questions[0].CorrectAnswer, c.answer) << c.line;
    }
    // The last key line wins; a key line before any question is ignored.
    auto questions = parse({"Kunci: D", "1. Soal", "A. satu", "B. dua", "Kunci: A", "Kunci: B"});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].CorrectAnswer, "1");
    // Without a key line the first option is the key.
    questions = parse({"1. Soal", "A. satu", "B. dua"});
    EXPECT_EQ(questions[0].CorrectIndex, -1);
    EXPECT_EQ(questions[0].CorrectAnswer, "0");
}

TEST(FreeTextQuestions, SeveralOptionsInOneParagraph) {
    // Each letter marker starts a new option, whether written as "A.", "(a)" or "[c]". A word in
    // front of the first marker is dropped.
    auto questions = parse({"1. Berapakah 2 + 2?", "A. 4 B. 5 C. 6 D. 7", "2. Pilih", "Pilihan: A. 4 B. 5",
                            "3. Kurung", "(a) satu (b) dua [c] tiga"});
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(options_of(questions[0]), "A=4|B=5|C=6|D=7");
    EXPECT_EQ(indexes_of(questions[0]), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(options_of(questions[1]), "A=4|B=5");  // the leading word is dropped
    EXPECT_EQ(options_of(questions[2]), "A=satu|B=dua|C=tiga");
}

TEST(FreeTextQuestions, ContinuationLinesJoinTheQuestionOrTheLastOption) {
    // A paragraph that is neither a question, an option nor a key line is joined to the question
    // text with a line feed until an option appears. After that it is joined to the last option
    // with a space.
    auto questions = parse({"1. Perhatikan teks berikut.", "Teks bacaan.", "Pertanyaannya?", "A. satu", "B. dua",
                            "lanjutan pilihan", "2. Jelaskan proses fotosintesis.", "Tulis jawabanmu.", "Kunci: 3"});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].QuestionText, "Perhatikan teks berikut.\nTeks bacaan.\nPertanyaannya?");
    EXPECT_EQ(options_of(questions[0]), "A=satu|B=dua lanjutan pilihan");
    // No options: an essay, whose key line still leaves its answer.
    EXPECT_EQ(questions[1].QuestionType, "essay");
    EXPECT_EQ(questions[1].OptionsJSON, "[]");
    EXPECT_EQ(questions[1].QuestionText, "Jelaskan proses fotosintesis.\nTulis jawabanmu.");
    EXPECT_EQ(questions[1].CorrectAnswer, "3");
}

TEST(FreeTextQuestions, WhatStartsAQuestion) {
    struct Case {
        const char* paragraph;
        bool starts;
        const char* text;
    };
    // Accepted prefixes include lowercase "soal" and "no." (with or without a space), and ")" may
    // end the number. A matched paragraph starts question 2. An unmatched one is appended to
    // question 1 with a line feed.
    for (const Case& c : std::vector<Case>{
             {"soal 3. Teks", true, "Teks"},
             {"no. 3) Teks", true, "Teks"},
             {"no3. Teks", true, "Teks"},
             {"12) Teks", true, "Teks"},
             {"Soal 3. Teks", false, ""},  // the patterns are case-sensitive
             {"3 Teks", false, ""},
             {"3. Teks\nbaris kedua", false, ""},  // a line feed after text never matches
         }) {
        auto questions = parse({"1. Awal", c.paragraph});
        if (c.starts) {
            ASSERT_EQ(questions.size(), 2u) << c.paragraph;
            EXPECT_EQ(questions[1].QuestionText, c.text) << c.paragraph;
        } else {
            ASSERT_EQ(questions.size(), 1u) << c.paragraph;
            EXPECT_EQ(questions[0].QuestionText, std::string("Awal\n") + c.paragraph) << c.paragraph;
        }
    }
}

TEST(FreeTextQuestions, PicturesAfterNumberOrLetterAndAfterText) {
    const std::string picture = "<img src=\"/uploads/docx_1.png\" alt=\"Gambar Soal\" />";
    // A number or letter followed by a line feed and a picture gives the picture as the text. The
    // last paragraph is wrapped in no-break spaces (the bytes C2 A0).
    auto questions = parse({"1.\n" + picture, "A.\n" + picture, "B. dua", "Lihat gambar\n" + picture,
                            "\xC2\xA0 2. Spasi lebar \xC2\xA0"});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].QuestionText, picture);
    ASSERT_EQ(questions[0].Options.size(), 2u);
    EXPECT_EQ(questions[0].Options[0].Text, picture);
    // Text then a picture matches nothing and continues the last option.
    EXPECT_EQ(questions[0].Options[1].Text, "dua Lihat gambar\n" + picture);
    // No-break spaces around a paragraph are trimmed like spaces.
    EXPECT_EQ(questions[1].QuestionText, "Spasi lebar");
}

TEST(FreeTextQuestions, FallbackMakesAnEssayOfEveryParagraph) {
    // With no numbered question found, each non-blank paragraph becomes an essay. It is numbered
    // by its 1-based position, so the blank second paragraph leaves a gap.
    auto questions = parse({"Ceritakan liburanmu.", "  ", "Apa cita-citamu?"});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].Number, 1);
    EXPECT_EQ(questions[1].Number, 3);  // its position among the paragraphs
    EXPECT_EQ(questions[1].QuestionText, "Apa cita-citamu?");
    for (const auto& q : questions) {
        EXPECT_EQ(q.QuestionType, "essay");
        EXPECT_EQ(q.OptionsJSON, "[]");
        EXPECT_EQ(q.CorrectIndex, -1);
        EXPECT_EQ(q.CorrectAnswer, "");
    }
    // No paragraphs give no questions.
    EXPECT_TRUE(parse({}).empty());
    // A numbered question without text yields nothing, so the fallback runs.
    questions = parse({"1.", "Kunci: A"});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].QuestionText, "1.");
}

TEST(PlainQuestionTables, RowsWithAndWithoutNumbers) {
    // The first row of the first table is skipped because it holds "No" or "Soal". A row starting
    // with a number gives that number, the text, the options and the key in the last cell. A row
    // without a number starts at the text and gets number 0. The "2" and "3" rows yield nothing.
    // The key "Z" gives index -1 but answer "0".
    std::vector<Table> tables{
        {{"No", "Soal", "A", "B", "C", "Kunci"},
         {"1", "Ibukota Jawa Barat?", "Bandung", "Bogor", "Depok", "a"},
         {"Tanpa nomor?", "satu", "dua", "C"},
         {"2", "terlalu", "pendek"},
         {"3", " ", "x", "y", "A"},
         {"4", "Kunci tak dikenal", "x", "y", "Z"}},
        {{"Judul", "A", "B", "Kunci"}}  // a first row without "no" or "soal" is a question
    };
    auto questions = NewDefaultQuestionParser().ParseTableRows(tables);
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_EQ(questions[0].Number, 1);
    EXPECT_EQ(questions[0].QuestionText, "Ibukota Jawa Barat?");
    EXPECT_EQ(options_of(questions[0]), "A=Bandung|B=Bogor|C=Depok");
    EXPECT_EQ(questions[0].CorrectKey, "A");
    EXPECT_EQ(questions[0].CorrectAnswer, "0");
    EXPECT_EQ(questions[0].QuestionType, "");
    EXPECT_EQ(questions[1].Number, 0);
    EXPECT_EQ(options_of(questions[1]), "A=satu|B=dua");
    // Key "C" over the options satu and dua still gives index 2.
    EXPECT_EQ(questions[1].CorrectAnswer, "2");
    EXPECT_EQ(questions[2].CorrectIndex, -1);
    EXPECT_EQ(questions[2].CorrectAnswer, "0");
    EXPECT_EQ(questions[3].QuestionText, "Judul");
}

// ---- the tag template -------------------------------------------------------------

DocxContent template_of(const std::vector<std::vector<std::string>>& rows) {
    DocxContent content;
    content.Tables.push_back(rows);
    return content;
}

// On a parse error, this records the message as a test failure and returns an empty list, so the
// caller's size assertion fails too.
std::vector<ParsedQuestion> parse_template(const std::vector<std::vector<std::string>>& rows) {
    auto parsed = ParseQuorvexCBT(template_of(rows));
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : std::vector<ParsedQuestion>{};
}

TEST(TemplateTags, CleanTag) {
    // The tag is trimmed and uppercased, and one opening and one closing bracket are removed, as
    // is a lone trailing one.
    for (const char* tag : {"TS", "[ts]", " Ts ", "[ TS ]", "ts]"}) EXPECT_EQ(cleanTag(tag), "TS") << tag;
    // Only one pair is removed, so nested brackets keep the inner pair, and markup inside a tag is
    // uppercased with it.
    EXPECT_EQ(cleanTag("[[ts]]"), "[TS]");
    EXPECT_EQ(cleanTag("<strong>TS</strong>"), "<STRONG>TS</STRONG>");
}

TEST(TemplateRows, TablesFirstThenPipeOrTabParagraphs) {
    // Table rows give their first two cells, later cells being ignored. A single cell goes to Col1
    // with Col0 empty. The paragraph is not read, since the table already gave rows.
    DocxContent content = template_of({{"TS", "PG", "ignored"}, {"lone cell"}});
    content.Paragraphs = {"| KD | 3.1 |"};
    auto rows = extractAllRows(content);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Col0, "TS");
    EXPECT_EQ(rows[0].Col1, "PG");
    EXPECT_EQ(rows[1].Col0, "");
    EXPECT_EQ(rows[1].Col1, "lone cell");

    DocxContent paragraphs;
    // Pipe paragraphs are split with their empty cells dropped, so "|| 1 | Soal satu |" gives "1"
    // and "Soal satu". A tab line splits at its first tab only. "| |", "|x" and plain text give no
    // row.
    paragraphs.Paragraphs = {"| TS | PG |", "||  1 | Soal satu |", "| A |", "| |", "|x", "KJ\tA\tB", "biasa"};
    rows = extractAllRows(paragraphs);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].Col0, "1");
    EXPECT_EQ(rows[1].Col1, "Soal satu");
    EXPECT_EQ(rows[2].Col0, "A");
    EXPECT_EQ(rows[2].Col1, "");
    EXPECT_EQ(rows[3].Col0, "KJ");
    EXPECT_EQ(rows[3].Col1, "A\tB");
    // The document counts as the template when a TS row is present. A table with only KD does not.
    EXPECT_TRUE(IsQuorvexCBT(paragraphs));
    EXPECT_FALSE(IsQuorvexCBT(template_of({{"KD", "3.1"}})));
}

TEST(TemplateQuestions, ChoiceQuestionWithKeyAndExtras) {
    // An empty TS value leaves the type PG. KD and ABS rows fill KD and Randomize, the latter
    // uppercased. The option key "b" is uppercased. "soal 2." starts question 2.
    auto questions = parse_template({{"[ts]", ""},
                                     {"KD", "3.1"},
                                     {"ABS", "ya"},
                                     {"1", "Ibukota Indonesia adalah"},
                                     {"A", "Jakarta"},
                                     {"b", "Bandung"},
                                     {"KJ", "a"},
                                     {"TS", "PG"},
                                     {"soal 2.", "Dua pilihan"},
                                     {"A", "x"},
                                     {"B", "y"},
                                     {"KJ", "E"}});
    ASSERT_EQ(questions.size(), 2u);
    const auto& q = questions[0];
    EXPECT_EQ(q.QuestionType, "PG");  // an empty TS value
    EXPECT_EQ(q.Number, 1);
    EXPECT_EQ(q.KD, "3.1");
    EXPECT_EQ(q.Randomize, "YA");
    EXPECT_EQ(options_of(q), "A=Jakarta|B=Bandung");
    EXPECT_EQ(q.CorrectKey, "a");  // as written
    EXPECT_EQ(q.CorrectAnswer, "0");
    EXPECT_EQ(questions[1].Number, 2);
    // The key E lies beyond the options A and B, yet its letter position 4 is still the answer.
    EXPECT_EQ(questions[1].CorrectAnswer, "4");  // E with only A and B
}

TEST(TemplateQuestions, AnswerEncodingPerType) {
    struct Case {
        std::vector<std::vector<std::string>> rows;
        const char* type;
        const char* answer;
        const char* options;
    };
    // For PGX, listed letters become their comma-joined indexes, and unknown letters keep the key
    // text. BNR without KJ joins its option keys, and with KJ takes that value. JDX keeps the pair
    // as written. ESY has no options or answer. Under PG, a "Y" row is not an option, so it
    // continues option A with a space.
    for (const Case& c : std::vector<Case>{
             {{{"TS", "pgx"}, {"1", "Pilih dua"}, {"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"KJ", "A, C"}},
              "PGX", "0,2", "A=a|B=b|C=c|D=d"},
             {{{"TS", "PGX"}, {"1", "Tak dikenal"}, {"A", "a"}, {"KJ", "X, Z"}}, "PGX", "X, Z", "A=a"},
             {{{"TS", "BNR"}, {"1", "Benar atau salah"}, {"Y", "satu"}, {"N", "dua"}, {"Y", "tiga"}},
              "BNR", "Y,N,Y", "Y=satu|N=dua|Y=tiga"},
             {{{"TS", "BNR"}, {"1", "Dengan kunci"}, {"Y", "satu"}, {"KJ", "Y"}}, "BNR", "Y", "Y=satu"},
             {{{"TS", "JDX"}, {"1", "Jodohkan"}, {"A1", "kiri"}, {"B12", "kanan"}, {"KJ", "A1-B12"}},
              "JDX", "A1-B12", "A1=kiri|B12=kanan"},
             {{{"TS", "ESY"}, {"1", "Uraikan"}}, "ESY", "", ""},
             {{{"TS", "PG"}, {"1", "Y bukan pilihan"}, {"A", "a"}, {"Y", "lanjut"}, {"KJ", "A"}},
              "PG", "0", "A=a lanjut"},
         }) {
        auto questions = parse_template(c.rows);
        ASSERT_EQ(questions.size(), 1u) << c.type;
        EXPECT_EQ(questions[0].QuestionType, c.type);
        EXPECT_EQ(questions[0].CorrectAnswer, c.answer) << c.type;
        EXPECT_EQ(options_of(questions[0]), c.options) << c.type;
    }
    // Statement and letter-digit options count their position.
    auto bnr = parse_template({{"TS", "BNR"}, {"1", "x"}, {"Y", "a"}, {"N", "b"}});
    // Statement options are indexed by position.
    EXPECT_EQ(indexes_of(bnr[0]), (std::vector<int>{0, 1}));
    auto letters = parse_template({{"TS", "PG"}, {"1", "x"}, {"F", "a"}, {"C", "b"}});
    // Letter options are indexed by their letter, not by position: F gives -1 and C gives 2.
    EXPECT_EQ(indexes_of(letters[0]), (std::vector<int>{-1, 2}));
}

TEST(TemplateQuestions, UntaggedAndUnknownRows) {
    // A KJ row before any TS is ignored. An untagged row sets text that the numbered row replaces.
    // An unknown tag is dropped before there is text, joins the text with a line feed after it,
    // and joins the last option with a space after options. An untagged row after options becomes
    // an option with an empty key at position 1. A second TS starts question 2, whose text comes
    // from untagged rows and which has number 0.
    auto questions = parse_template({{"KJ", "ignored before any TS"},
                                     {"TS", "PG"},
                                     {"", "teks yang diganti"},
                                     {"CATATAN", "hilang"},
                                     {"1", "Teks soal"},
                                     {"CATATAN", "tambahan"},
                                     {"A", "a"},
                                     {"", "opsi tanpa kunci"},
                                     {"CATATAN", "ekor"},
                                     {"TS", "PG"},
                                     {"CATATAN", "dibuang: belum ada teks"},
                                     {"", "Teks dari baris kosong"},
                                     {"", "berlanjut"}});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].QuestionText, "Teks soal\ntambahan");
    EXPECT_EQ(options_of(questions[0]), "A=a|=opsi tanpa kunci ekor");
    EXPECT_EQ(indexes_of(questions[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(questions[1].QuestionText, "Teks dari baris kosong\nberlanjut");
    EXPECT_EQ(questions[1].Number, 0);
}

TEST(TemplateQuestions, Refusals) {
    // A document with no rows at all, and one whose question never gets text, are each refused
    // with their own message.
    auto no_rows = ParseQuorvexCBT(DocxContent{});
    ASSERT_FALSE(no_rows.has_value());
    EXPECT_EQ(no_rows.error().message, "dokumen tidak memuat baris tabel yang dapat dibaca");
    auto no_text = ParseQuorvexCBT(template_of({{"TS", "PG"}, {"A", "a"}}));
    ASSERT_FALSE(no_text.has_value());
    EXPECT_EQ(no_text.error().message, "tidak ada soal yang berhasil diekstraksi dari template Quorvex CBT");
    // Type codes are not checked here; storing refuses them.
    auto unknown = parse_template({{"TS", "xyz"}, {"1", "Soal"}});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].QuestionType, "XYZ");
}

}  // namespace
