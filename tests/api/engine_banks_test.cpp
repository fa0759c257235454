// The bank and integrity repositories' contracts on both engines: banks and
// their counts, questions, the questions' version, and what `taruvo check`
// reads.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/both_engines.hpp"

using namespace taruvo;
using repository::Question;
using repository::QuestionBank;

namespace {

// Each test of this fixture runs once per engine name given at instantiation, on a store the base
// class prepares, and holds the bank repository in banks_ for the whole test.
class BankContract : public test::BothEngines {
protected:
    void SetUp() override {
        test::BothEngines::SetUp();
        // Returns before asking for the repository when the base setup skipped the test or failed
        // fatally, so a skipped engine never reaches Banks().
        if (IsSkipped() || HasFatalFailure()) return;
        banks_ = Banks();
    }

    // Creates a bank through the repository and returns the id that CreateBank writes back into
    // the passed object. A refusal is recorded as a non-fatal failure tagged with the code, and
    // the test goes on.
    int64_t AddBank(const std::string& code, const std::string& title = "Bank") {
        QuestionBank bank;
        bank.Code = code;
        bank.Title = title;
        auto created = banks_->CreateBank({}, bank);
        EXPECT_TRUE(created.has_value()) << code;
        return bank.ID;
    }

    // Every built question has a two-entry JSON array of options and the key "A". Tests pass
    // bank_id 0 when CreateQuestionsBatch supplies the bank, which the batch test confirms by
    // reading BankID back.
    static Question MakeQuestion(int64_t bank_id, const std::string& text, const std::string& type = "PG",
                                 double weight = 1) {
        Question q;
        q.BankID = bank_id;
        q.QuestionText = text;
        q.QuestionType = type;
        q.Options = R"(["A","B"])";
        q.CorrectAnswer = "A";
        q.ScoreWeight = weight;
        return q;
    }

    // Inserts an exam with raw SQL and an explicit id, so tests choose exam ids and reach
    // question_banks through bank_id without the exam repository. The title is spliced between
    // single quotes, so a title must not contain one; the token is always 'T'.
    void AddExam(int id, int64_t bank_id, const std::string& title) {
        Sql("INSERT INTO exams (id, bank_id, title, token) VALUES (" + std::to_string(id) + ", " +
            std::to_string(bank_id) + ", '" + title + "', 'T')");
    }

    // Returns the bank's question texts in the order the repository gives them, so callers can
    // compare order as well as content. A failed read is recorded and yields an empty list.
    std::vector<std::string> QuestionTexts(int64_t bank_id) {
        auto questions = banks_->GetQuestionsByBankID({}, bank_id);
        EXPECT_TRUE(questions.has_value());
        std::vector<std::string> texts;
        if (questions)
            for (const Question& q : *questions) texts.push_back(q.QuestionText);
        return texts;
    }

    std::shared_ptr<repository::BankRepository> banks_;
};

// Banks -------------------------------------------------------------------------

TEST_P(BankContract, ABankIsReadBackWhole) {
    QuestionBank bank;
    bank.Code = "MTK-01";
    bank.Title = "Matematika";
    // A backslash and single quotes check that the text is bound as a value on both engines and
    // read back unchanged.
    bank.Description = "Bab 1 \\ 'kutip'";
    bank.CreatedBy = 0;  // becomes the administrator
    ASSERT_TRUE(banks_->CreateBank({}, bank).has_value());
    // CreateBank rewrites CreatedBy on the object it was given as well as in the stored row.
    EXPECT_EQ(bank.CreatedBy, 1);
    EXPECT_GT(bank.ID, 0);

    // The result wraps an optional: the outer layer carries an error and the inner one whether the
    // row exists, hence two checks before dereferencing.
    auto read = banks_->GetBankByID({}, bank.ID);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    const QuestionBank& got = **read;
    EXPECT_EQ(got.Code, "MTK-01");
    EXPECT_EQ(got.Title, "Matematika");
    EXPECT_EQ(got.Description, "Bab 1 \\ 'kutip'");
    EXPECT_EQ(got.CreatedBy, 1);
    EXPECT_EQ(got.QuestionsCount, 0);
    EXPECT_EQ(got.ExamsCount, 0);
    EXPECT_EQ(got.ExamTitles, "");
    // A 60-second tolerance leaves room for a slow run and for the stored time having whole
    // seconds only.
    EXPECT_NEAR(static_cast<double>(got.CreatedAt.unix_seconds), static_cast<double>(now_local().unix_seconds), 60);
    EXPECT_EQ(got.UpdatedAt.unix_seconds, got.CreatedAt.unix_seconds);

    // A NULL written behind the repository's back must read as an empty description, not as an
    // error.
    Sql("UPDATE question_banks SET description = NULL WHERE id = " + std::to_string(bank.ID));
    EXPECT_EQ((*banks_->GetBankByID({}, bank.ID))->Description, "");
    // An unknown id is a successful read with no bank, not a NotFound error.
    auto missing = banks_->GetBankByID({}, 99999);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
}

// Both engines must report constraint failures with the same wording, which the expected texts
// take from SQLite; only the start of each message is compared.
TEST_P(BankContract, ADuplicateCodeOrAnUnknownCreatorIsRefusedInSqlitesWords) {
    AddBank("B1");
    struct Case {
        const char* code;
        int64_t created_by;
        const char* words;
    };
    const Case cases[] = {
        {"B1", 1, "failed to insert question bank: UNIQUE constraint failed: question_banks.code"},
        {"B2", 999, "failed to insert question bank: FOREIGN KEY constraint failed"},
    };
    for (const Case& c : cases) {
        QuestionBank bank;
        bank.Code = c.code;
        bank.Title = "Bank";
        // Creator 999 does not exist as a user, so the second case trips the foreign key rather
        // than the unique code.
        bank.CreatedBy = c.created_by;
        auto refused = banks_->CreateBank({}, bank);
        ASSERT_FALSE(refused.has_value()) << c.code;
        EXPECT_EQ(refused.error().kind, ErrorKind::Internal);
        // rfind with position 0 succeeds only at index 0, so this is a prefix test that lets the
        // engine append detail after the fixed words.
        EXPECT_EQ(refused.error().message.rfind(c.words, 0), 0u) << refused.error().message;
    }
    // Neither refused insert may leave a row; only B1 remains.
    auto banks = banks_->GetBanks({});
    ASSERT_TRUE(banks.has_value());
    EXPECT_EQ(banks->size(), 1u);
}

TEST_P(BankContract, BanksComeNewestFirstWithTheirCountsAndExamTitles) {
    EXPECT_TRUE(banks_->GetBanks({})->empty());
    const int64_t older = AddBank("LAMA");
    const int64_t first = AddBank("A");
    const int64_t second = AddBank("B");  // the same second as "A": the higher id first
    // Fixed creation times take the wall clock out of the order: LAMA goes to 2020 and A and B tie
    // in 2030, so the tie is broken by id.
    Sql("UPDATE question_banks SET created_at = '2020-01-01 00:00:00' WHERE id = " + std::to_string(older));
    Sql("UPDATE question_banks SET created_at = '2030-01-01 00:00:00' WHERE code IN ('A', 'B')");
    // Two questions on A give it a QuestionsCount of 2; B and LAMA stay at zero.
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, first, {MakeQuestion(0, "1"), MakeQuestion(0, "2")}).has_value());
    AddExam(1, first, "Zeta");
    AddExam(2, first, "Alfa");
    AddExam(3, first, "Zeta");  // a title named twice is joined once, where it first came
    AddExam(4, second, "Beta");

    auto banks = banks_->GetBanks({});
    ASSERT_TRUE(banks.has_value());
    ASSERT_EQ(banks->size(), 3u);
    // Expected order is B, then A (same time, lower id), then LAMA (oldest).
    EXPECT_EQ((*banks)[0].ID, second);
    EXPECT_EQ((*banks)[1].ID, first);
    EXPECT_EQ((*banks)[2].ID, older);
    EXPECT_EQ((*banks)[1].QuestionsCount, 2);
    // ExamsCount counts exams, not distinct titles: exams 1, 2 and 3 give 3 although only two
    // titles differ.
    EXPECT_EQ((*banks)[1].ExamsCount, 3);
    // Titles Zeta, Alfa, Zeta join as "Zeta,Alfa": each distinct title once, in the order of its
    // first exam.
    EXPECT_EQ((*banks)[1].ExamTitles, "Zeta,Alfa");
    EXPECT_EQ((*banks)[0].ExamTitles, "Beta");
    EXPECT_EQ((*banks)[2].ExamsCount, 0);
    // A bank with no exams gets an empty title list, not a null.
    EXPECT_EQ((*banks)[2].ExamTitles, "");
}

// DeleteBank refuses while any exam refers to the bank and names how many do; a bank with no exams
// is removed together with its questions.
TEST_P(BankContract, ABankInUseIsKeptAndAFreeOneGoesWithItsQuestions) {
    const int64_t used = AddBank("DIPAKAI");
    const int64_t free_bank = AddBank("BEBAS");
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, used, {MakeQuestion(0, "u")}).has_value());
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, free_bank, {MakeQuestion(0, "b1"), MakeQuestion(0, "b2")}).has_value());
    AddExam(1, used, "Ujian 1");
    AddExam(2, used, "Ujian 2");

    auto refused = banks_->DeleteBank({}, used);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message, "bank soal tidak dapat dihapus karena masih digunakan dalam 2 jadwal ujian");
    // The refusal leaves the used bank's question in place.
    EXPECT_EQ(QuestionTexts(used), (std::vector<std::string>{"u"}));

    ASSERT_TRUE(banks_->DeleteBank({}, free_bank).has_value());
    EXPECT_FALSE(banks_->GetBankByID({}, free_bank)->has_value());
    // Counted with raw SQL so that questions left behind would show even though the bank is gone.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(free_bank)), "0");

    auto again = banks_->DeleteBank({}, free_bank);
    ASSERT_FALSE(again.has_value());
    // Deleting a bank twice is NotFound, unlike DeleteQuestion and DeleteExam, which accept a
    // missing id.
    EXPECT_EQ(again.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(again.error().message, "bank soal tidak ditemukan");

    // Clearing empties the bank of questions but keeps the bank itself, even one that exams still
    // use.
    ASSERT_TRUE(banks_->ClearBankQuestions({}, used).has_value());
    EXPECT_TRUE(QuestionTexts(used).empty());
    EXPECT_TRUE(banks_->GetBankByID({}, used)->has_value());
}

// Questions ----------------------------------------------------------------------

TEST_P(BankContract, AQuestionKeepsItsFieldsWithDefaultsForTypeAndWeight) {
    const int64_t bank = AddBank("Q");
    struct Case {
        std::string type;
        double weight;
        std::string stored_type;
        double stored_weight;
    };
    // An empty type is stored as "PG", and a weight of zero or below is stored as 1, as the first
    // two cases show; any other type and weight are kept as given.
    const Case cases[] = {
        {"", 0, "PG", 1},
        {"ESY", -2, "ESY", 1},
        {"PGX", 0.1 + 0.2, "PGX", 0.1 + 0.2},  // every bit of the double
        {"BNR", 1.0 / 3, "BNR", 1.0 / 3},
    };
    for (const Case& c : cases) {
        // The question text names the stored type, so the final list shows creation order and
        // which case made which row.
        Question q = MakeQuestion(bank, "Soal " + c.stored_type, c.type, c.weight);
        // Empty options must come back as an empty string on both engines.
        q.Options = "";
        ASSERT_TRUE(banks_->CreateQuestion({}, q).has_value()) << c.stored_type;
        // CreateQuestion writes the defaulted type back into the passed object, not only into the
        // row.
        EXPECT_EQ(q.QuestionType, c.stored_type);
        auto read = banks_->GetQuestionByID({}, q.ID);
        ASSERT_TRUE(read.has_value() && read->has_value());
        EXPECT_EQ((*read)->QuestionType, c.stored_type);
        // Exact equality on the weight: 0.1 + 0.2 is 0.30000000000000004, and the store must
        // round-trip the double without rounding.
        EXPECT_EQ((*read)->ScoreWeight, c.stored_weight) << c.stored_type;
        EXPECT_EQ((*read)->Options, "");
        EXPECT_EQ((*read)->BankID, bank);
        EXPECT_EQ((*read)->CorrectAnswer, "A");
        EXPECT_GT((*read)->CreatedAt.unix_seconds, 0);
    }
    // Questions of a bank come back in creation order.
    EXPECT_EQ(QuestionTexts(bank), (std::vector<std::string>{"Soal PG", "Soal ESY", "Soal PGX", "Soal BNR"}));
    // An unknown bank yields an empty list and an unknown question id an empty optional; neither
    // is an error.
    EXPECT_TRUE(QuestionTexts(99999).empty());
    EXPECT_FALSE(banks_->GetQuestionByID({}, 99999)->has_value());
}

TEST_P(BankContract, AQuestionIsUpdatedAndDeletedAndAMissingIdIsNoError) {
    const int64_t bank = AddBank("Q");
    Question q = MakeQuestion(bank, "Lama");
    ASSERT_TRUE(banks_->CreateQuestion({}, q).has_value());
    // Moving updated_at into the past makes the refresh by UpdateQuestion measurable against the
    // current clock.
    Sql("UPDATE questions SET updated_at = '2020-01-01 00:00:00'");

    q.QuestionText = "Baru <b>tebal</b>";
    q.QuestionType = "ESY";
    q.Options = R"({"x":1})";
    q.CorrectAnswer = "kunci";
    // A negative weight is defaulted on update as on create, and 1 is written back into q.
    q.ScoreWeight = -1;
    ASSERT_TRUE(banks_->UpdateQuestion({}, q).has_value());
    EXPECT_EQ(q.ScoreWeight, 1);
    auto read = *banks_->GetQuestionByID({}, q.ID);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->QuestionText, "Baru <b>tebal</b>");
    EXPECT_EQ(read->QuestionType, "ESY");
    EXPECT_EQ(read->Options, R"({"x":1})");
    EXPECT_EQ(read->CorrectAnswer, "kunci");
    EXPECT_EQ(read->ScoreWeight, 1);
    EXPECT_NEAR(static_cast<double>(read->UpdatedAt.unix_seconds), static_cast<double>(now_local().unix_seconds), 60)
        << "the change time is now";

    Question ghost = q;
    ghost.ID = 99999;
    // Updating or deleting an id that has no row succeeds silently.
    EXPECT_TRUE(banks_->UpdateQuestion({}, ghost).has_value());
    EXPECT_TRUE(banks_->DeleteQuestion({}, 99999).has_value());
    ASSERT_TRUE(banks_->DeleteQuestion({}, q.ID).has_value());
    EXPECT_FALSE(banks_->GetQuestionByID({}, q.ID)->has_value());
}

// CreateQuestionsBatch runs in one transaction: a failing row leaves none of its batch behind,
// while an earlier successful batch stays.
TEST_P(BankContract, ABatchIsWrittenWholeOrNotAtAll) {
    const int64_t bank = AddBank("BATCH");
    // An empty batch is a successful no-op.
    EXPECT_TRUE(banks_->CreateQuestionsBatch({}, bank, {}).has_value());
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, bank, {MakeQuestion(0, "satu", "", 0), MakeQuestion(0, "dua", "ESY", 2.5)})
                    .has_value());
    auto written = banks_->GetQuestionsByBankID({}, bank);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 2u);
    // In a batch an empty type becomes "multiple_choice", unlike CreateQuestion, which stores
    // "PG"; a zero weight still becomes 1.
    EXPECT_EQ((*written)[0].QuestionType, "multiple_choice");
    EXPECT_EQ((*written)[0].ScoreWeight, 1);
    EXPECT_EQ((*written)[0].BankID, bank);
    EXPECT_EQ((*written)[1].ScoreWeight, 2.5);

    // The middle question's type fails a CHECK constraint; "tiga", inserted before it, must be
    // rolled back with it.
    auto refused = banks_->CreateQuestionsBatch(
        {}, bank, {MakeQuestion(0, "tiga"), MakeQuestion(0, "empat", "TIDAK-ADA"), MakeQuestion(0, "lima")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message.rfind("failed to insert question: CHECK constraint failed", 0), 0u)
        << refused.error().message;
    // Bank 99999 does not exist, so the single question trips the foreign key.
    auto unknown_bank = banks_->CreateQuestionsBatch({}, 99999, {MakeQuestion(0, "enam")});
    ASSERT_FALSE(unknown_bank.has_value());
    EXPECT_EQ(unknown_bank.error().message.rfind("failed to insert question: FOREIGN KEY constraint failed", 0), 0u)
        << unknown_bank.error().message;
    // Only the first batch's two questions remain, in order.
    EXPECT_EQ(QuestionTexts(bank), (std::vector<std::string>{"satu", "dua"}));
    // Counting the whole table shows that neither refused batch left a row in any bank.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM questions"), "2");
}

// A list of questions is cached under the version read before it: every
// committed write must move it, and a read must not.
TEST_P(BankContract, TheQuestionsVersionMovesWithEveryWrite) {
    const int64_t bank = AddBank("V");
    Question q = MakeQuestion(bank, "Soal");
    // The writes run in this order on shared state: create fills q.ID, which update and delete
    // then use, and clear removes the question the batch added.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"create", [&] { ASSERT_TRUE(banks_->CreateQuestion({}, q).has_value()); }},
        {"update", [&] { ASSERT_TRUE(banks_->UpdateQuestion({}, q).has_value()); }},
        {"batch", [&] { ASSERT_TRUE(banks_->CreateQuestionsBatch({}, bank, {MakeQuestion(0, "x")}).has_value()); }},
        {"delete", [&] { ASSERT_TRUE(banks_->DeleteQuestion({}, q.ID).has_value()); }},
        {"clear", [&] { ASSERT_TRUE(banks_->ClearBankQuestions({}, bank).has_value()); }},
    };
    for (const auto& [what, write] : writes) {
        // Two reads between samples must leave the version alone; only a write may move it.
        const uint64_t before = banks_->QuestionsVersion();
        (void)banks_->GetQuestionsByBankID({}, bank);
        (void)banks_->GetBanks({});
        EXPECT_EQ(banks_->QuestionsVersion(), before) << what << ": a read";
        write();
        // The version only has to differ after a write; the test asks no direction or step size.
        EXPECT_NE(banks_->QuestionsVersion(), before) << what;
    }
}

// What `taruvo check` reads -------------------------------------------------

using IntegrityContract = BankContract;

// A freshly seeded store on either engine must report no integrity or foreign-key problems; an
// error message is shown when a read fails.
TEST_P(IntegrityContract, AWholeDatabaseHasNoProblems) {
    auto integrity = Integrity();
    auto problems = integrity->IntegrityProblems({});
    ASSERT_TRUE(problems.has_value()) << problems.error().message;
    EXPECT_TRUE(problems->empty());
    auto keys = integrity->ForeignKeyProblems({});
    ASSERT_TRUE(keys.has_value()) << keys.error().message;
    EXPECT_TRUE(keys->empty());
}

// PostgreSQL has no whole-file check: it reports the damage it has recorded
// itself, such as an index an interrupted build left unusable (marked so in
// the catalog here, as that build leaves it).
TEST_P(IntegrityContract, AnUnusableIndexIsReportedOnPostgres) {
    // On SQLite the integrity check reads the file itself, so marking a catalog entry has nothing
    // to test there.
    if (GetParam() != "postgres") GTEST_SKIP() << "SQLite's own check reads the whole file";
    // Clearing indisvalid in pg_index marks the index unusable without damaging anything else.
    Sql("UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'idx_exams_token'::regclass");
    auto problems = Integrity()->IntegrityProblems({});
    ASSERT_TRUE(problems.has_value()) << problems.error().message;
    EXPECT_EQ(*problems,
              (std::vector<std::string>{"indeks idx_exams_token tidak dapat dipakai; buat ulang dengan REINDEX"}));
}

TEST_P(IntegrityContract, ARowPointingAtNothingIsReportedOnce) {
    const int64_t bank = AddBank("FK");
    AddExam(1, bank, "Ujian");
    // User 99999 does not exist, so this row breaks the foreign key to users.
    const std::string orphan =
        "INSERT INTO exam_sessions (id, exam_id, user_id, token_used) VALUES (7, 1, 99999, 'T')";
    if (GetParam() == "sqlite") {
        // A connection of its own: SQLite checks foreign keys only where asked to.
        SQLite::Database file(dir_ + "/cbt.db", SQLite::OPEN_READWRITE);
        file.exec(orphan);
    } else {
        // Rows loaded as a replica skip PostgreSQL's key checks, as a restore may.
        Sql("DO $$ BEGIN PERFORM set_config('session_replication_role', 'replica', true); " + orphan + "; END $$");
    }
    auto keys = Integrity()->ForeignKeyProblems({});
    ASSERT_TRUE(keys.has_value()) << keys.error().message;
    // The orphan is reported as a single line naming its table, its row id and the table it refers
    // to.
    EXPECT_EQ(*keys, (std::vector<std::string>{"exam_sessions baris 7 merujuk users yang tidak ada"}));
}

TEST_P(IntegrityContract, TextsNamingUploadsAreListedWithTheirOwners) {
    const int64_t bank = AddBank("UP");
    Question plain = MakeQuestion(bank, "Tanpa gambar");
    // The upload path sits inside HTML in the text; the options of the same question name another
    // upload.
    Question pictured = MakeQuestion(bank, R"(<img src="/uploads/soal/a.png">)");
    pictured.Options = R"(["/uploads/opsi/b.png","C"])";
    // A bare path as the whole text is listed too; the plain question names no upload and is left
    // out.
    Question second = MakeQuestion(bank, "/uploads/soal/c.png");
    for (Question* q : {&plain, &pictured, &second}) ASSERT_TRUE(banks_->CreateQuestion({}, *q).has_value());
    AddExam(1, bank, "Ujian");
    // The session's user is taken from the seeded users by username, so no user id is hard-coded.
    Sql("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) "
        "SELECT 5, 1, id, 'T' FROM users WHERE username = 'siswa01'");
    Sql("INSERT INTO session_snapshots (id, session_id, snapshot_url) VALUES (3, 5, '/uploads/snapshots/s.jpg')");
    Sql("UPDATE settings SET value = '/uploads/logo.png' WHERE key = 'app_logo'");

    auto texts = Integrity()->TextsReferringToUploads({});
    ASSERT_TRUE(texts.has_value()) << texts.error().message;
    std::vector<std::string> owners;
    for (const auto& stored : *texts) owners.push_back(stored.owner + " = " + stored.text);
    const std::string p = std::to_string(pictured.ID);
    const std::string s = std::to_string(second.ID);
    // Expected order: question texts by id, then question options, then snapshots, then settings.
    // Each entry carries the full stored text, not only the path.
    EXPECT_EQ(owners, (std::vector<std::string>{
                          "soal #" + p + R"( = <img src="/uploads/soal/a.png">)",
                          "soal #" + s + " = /uploads/soal/c.png",
                          "opsi soal #" + p + R"( = ["/uploads/opsi/b.png","C"])",
                          "snapshot #3 = /uploads/snapshots/s.jpg",
                          "pengaturan app_logo = /uploads/logo.png",
                      }));
}

// Both suites run once per engine; EngineName turns the parameter into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, BankContract, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, IntegrityContract, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
