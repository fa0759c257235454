// The exam-day load simulator: many students and a proctor against a running
// Taruvo server, one keep-alive connection each, as their browsers would
// hold them. Runs on one thread so the server keeps the other cores.
//
// Latencies are measured from the moment a request was due, not from when
// it could be sent: when the previous request of a student is still waiting,
// the delay counts against the server as the student would feel it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answer_ledger.hpp"
#include "answer_queue.hpp"
#include "cadence.hpp"
#include "connection.hpp"
#include "options.hpp"
#include "outage.hpp"
#include "route_table.hpp"
#include "server_process.hpp"

namespace taruvo::loadsim {
namespace {

using Clock = std::chrono::steady_clock;
using asio::awaitable;
using asio::ip::tcp;
using json = nlohmann::json;

// Route names used as keys of the per-route statistics and as the rows of the final table.
constexpr const char* kLogin = "POST /api/auth/login";
constexpr const char* kStart = "POST /api/student/exams/start";
constexpr const char* kState = "GET /api/student/sessions/{id}";
constexpr const char* kSave = "POST /api/student/answers/save";
constexpr const char* kViolation = "POST /api/student/sessions/violation";
constexpr const char* kMonitoring = "GET /api/admin/monitoring";
// The proctor login has its own key so its waits on 503 do not mix with the students' login
// latencies.
constexpr const char* kProctorLogin = "POST /api/auth/login (pengawas)";
constexpr int kProctorLoginAttempts = 30;  // 503 "busy" answers waited out, per proctor
constexpr auto kProctorEvery = std::chrono::seconds(5);
constexpr auto kProgressEvery = std::chrono::seconds(5);
constexpr int kAttempts = 3;  // a student presses "Masuk" again after a failure
// Number of check_worker coroutines that read sessions back in parallel after the simulation.
constexpr int kCheckWorkers = 16;

// A failure while preparing the run: the message says what to fix.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Question {
    int64_t id = 0;
    std::vector<std::string> keys;  // option keys; empty for a free-text question
};

// During the simulation a Student is used by its own play coroutine; it owns its connections, so
// the students vector must outlive the io.run() calls that use them.
struct Student {
    int number = 0;
    std::string username;
    StudentCadence cadence;
    // Draws the student's answer choices, from a seed separate from the cadence's stream, so
    // answering does not shift the timing plan.
    PlanRandom random;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Connection> second_connection{};  // saves and reports, when a browser keeps two
    std::string cookie{};
    int64_t session_id = 0;
    std::vector<Question> questions{};
    std::map<int64_t, std::string> answers{};  // what the student has chosen
    AnswerQueue queue{};                        // with --retry-busy: answers not yet acknowledged
};

// State shared by every coroutine of the run; they all run on the single io thread, so the
// counters and maps are changed without locks.
struct Run {
    asio::io_context& io;
    // A copy of the options: prepare() may fill in the prefix, and later code reads it through
    // run.options, never through the caller's copy.
    Options options;
    tcp::endpoint endpoint;
    std::string host;
    asio::ssl::context* tls = nullptr;  // set for HTTPS
    std::chrono::milliseconds timeout;
    Clock::time_point start{};
    Clock::time_point end{};
    // Keyed by the route constants; operator[] creates a route's entry on its first request.
    std::map<std::string, RouteStats> routes{};
    // progress() resets this after each line, so it covers one progress interval.
    RouteStats interval{};  // since the last progress line
    AnswerLedger ledger{};
    std::string admin_cookie{};
    int64_t exam_id = 0;
    // Sent by students to start: either returned by the server when this run creates the exam, or
    // the token given in the options.
    std::string token{};
    // What this run made, so it can remove it again.
    int64_t created_bank_id = 0;
    // Zero or empty when this run reused an existing exam or existing students; clean_up() then
    // leaves those alone.
    int64_t created_exam_id = 0;
    std::vector<int64_t> created_student_ids{};
    int started = 0;  // students whose session is running
    // How late the simulator's own timers fired at worst: when it is large,
    // the simulator could not keep up and its latencies include its own delay.
    Clock::duration worst_lag{};
    // Keeps progress() looping; simulate() sets it before the simulation and clears it after.
    bool simulating = false;
    // The server's process, when it runs on this machine (--server-pid).
    std::optional<ServerSample> server_before{};  // before the students came
    ServerSample server_peak{};                   // the largest of each figure sampled
    bool server_sampled = false;
    int proctors_in = 0;
    uint64_t proctor_login_waits = 0;  // 503 answers waited out
    // Fed with the success or failure of every measured request and of every proctor login,
    // stamped with system-clock time so the report can print it as UTC.
    OutageClock outage{};              // the students' and proctors' time without service
};

// Prefers the JSON "message" field of an error body; when the body is not such an object, its
// first 120 characters are shown instead.
std::string message_of(const std::string& body) {
    auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string())
        return parsed["message"].get<std::string>();
    return body.substr(0, 120);
}

// What went wrong with an exchange, or empty for a 2xx answer.
std::string failure_of(const Exchange& exchange) {
    // A transport error (timeout, connect, broken response) comes first, since such an exchange
    // has no meaningful status.
    if (!exchange.ok()) return exchange.error;
    int status = exchange.response.status;
    if (status >= 200 && status < 300) return "";
    return fmt::format("HTTP {}: {}", status, message_of(exchange.response.body));
}

// The wait's error is ignored; a time already in the past completes at once.
awaitable<void> sleep_until(Clock::time_point when) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(when);
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// A request of the simulation, counted under its route.
// A browser's request that takes a compressed answer.
std::string accepting_gzip(std::string request) {
    // Inserts the header before the blank line that ends the headers: "GET / HTTP/1.1\r\nHost:
    // h\r\n\r\n" becomes "...Host: h\r\nAccept-Encoding: gzip\r\n\r\n", and any body stays after
    // it.
    request.insert(request.find("\r\n\r\n") + 2, "Accept-Encoding: gzip\r\n");
    return request;
}

awaitable<Exchange> measured(Run& run, Connection& connection, const char* route, const std::string& method,
                             const std::string& target, const std::string& cookie, const std::string& body,
                             Clock::time_point due, bool gzip = false) {
    std::string request = http_request(method, target, run.host, cookie, body);
    // No conditional expression around the argument: g++ 12 frees its
    // temporaries twice inside a coroutine.
    if (gzip) request = accepting_gzip(std::move(request));
    Exchange exchange = co_await connection.send(std::move(request), run.timeout);
    // The clamp below keeps the value unsigned when due lies ahead of now.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
    std::string failure = failure_of(exchange);
    uint64_t bytes = exchange.response.bytes;
    // With --retry-busy a moment of "busy" is something the page rides out,
    // not an error: it is counted apart.
    const bool busy = !failure.empty() && run.options.retry_busy && is_busy(exchange.response.status, exchange.ok());
    // The same result goes both to the route's totals and to the current progress interval.
    run.routes[route].record(static_cast<uint64_t>(std::max<int64_t>(micros, 0)), bytes, failure, exchange.resent, busy);
    run.interval.record(static_cast<uint64_t>(std::max<int64_t>(micros, 0)), bytes, failure, exchange.resent, busy);
    run.outage.record(failure.empty(), std::chrono::system_clock::now());
    co_return exchange;
}

// A request of the preparation or the final check: not counted, and a
// failure stops the run.
awaitable<json> setup_call(Run& run, Connection& connection, const std::string& method, const std::string& target,
                           const std::string& cookie, const json& body, const std::string& what,
                           std::string* cookie_out = nullptr) {
    // A null body means no body at all; anything else is serialised as JSON.
    std::string text = body.is_null() ? "" : body.dump();
    Exchange exchange = co_await connection.send(http_request(method, target, run.host, cookie, text), run.timeout);
    if (std::string failure = failure_of(exchange); !failure.empty())
        throw SetupError(fmt::format("{} gagal: {}", what, failure));
    // Only the administrator login asks for the cookie the server set.
    if (cookie_out) *cookie_out = exchange.response.session_cookie;
    auto parsed = json::parse(exchange.response.body, nullptr, false);
    if (parsed.is_discarded()) throw SetupError(what + " gagal: jawaban server bukan JSON");
    co_return parsed;
}

awaitable<void> wait_for_server(Run& run, Connection& connection) {
    // Polls /api/health every 200 ms until it answers 200 or wait_seconds have passed; the last
    // failure goes into the error message.
    const auto give_up = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(run.options.wait_seconds * 1000));
    for (;;) {
        Exchange exchange = co_await connection.send(http_request("GET", "/api/health", run.host, ""), run.timeout);
        if (exchange.ok() && exchange.response.status == 200) co_return;
        if (Clock::now() >= give_up)
            throw SetupError(fmt::format("server {}:{} tidak menjawab: {}", run.options.host, run.options.port,
                                         failure_of(exchange)));
        co_await sleep_until(Clock::now() + std::chrono::milliseconds(200));
    }
}

std::string run_tag() {
    // Base 36 of the time, so repeated runs on one server get new names.
    auto value = static_cast<uint64_t>(std::time(nullptr));
    std::string tag;
    // Six base-36 digits, most significant first, from the low end of the seconds count: a time of
    // 36 seconds gives "000010".
    for (int i = 0; i < 6; ++i, value /= 36) tag.insert(tag.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    return tag;
}

// Zero-padded to four digits: prefix "sim" and number 7 give "sim0007".
std::string username_of(const Options& options, int number) { return fmt::format("{}{:04}", options.prefix, number); }

// Request bodies are built outside the coroutines: g++ 12 cannot keep a
// braced list of string literals in a coroutine frame.
json login_body(const std::string& username, const std::string& password) {
    return {{"username", username}, {"password", password}};
}

json bank_body(const std::string& tag) { return {{"code", "SIM" + tag}, {"title", "Bank simulasi beban " + tag}}; }

// Every question has options A to E with C as the correct one; the options go out as a JSON string
// inside the JSON, not as an array.
json question_body(int number) {
    json options = json::array();
    for (char key : std::string("ABCDE"))
        options.push_back({{"key", std::string(1, key)}, {"text", fmt::format("<p>Pilihan {} untuk soal simulasi</p>", key)}});
    return {{"question_text", fmt::format("<p>Soal simulasi {}: pilih jawaban yang paling tepat.</p>", number)},
            {"question_type", "PG"},
            {"options", options.dump()},
            {"correct_answer", "C"},
            {"score_weight", 1}};
}

json exam_body(int64_t bank_id, const std::string& tag, const Options& options) {
    // Long enough that no session runs out of time during the run.
    int minutes = static_cast<int>(std::ceil((options.ramp_seconds + options.duration_seconds) / 60)) + 60;
    return {{"bank_id", bank_id},
            {"title", "Simulasi beban " + tag},
            {"duration_minutes", minutes},
            {"randomize_questions", 1},
            {"randomize_options", 1}};
}

json student_body(const Options& options, int number) {
    return {{"username", username_of(options, number)},
            {"full_name", fmt::format("Siswa Simulasi {}", number)},
            {"class_name", "SIMULASI"},
            {"password_hash", options.student_password}};
}

json start_body(const std::string& token) { return {{"token", token}}; }

// Items are sent in the order given; a batch from the answer queue comes in ascending question id.
json save_body(int64_t session_id, const std::vector<std::pair<int64_t, std::string>>& items) {
    json answers = json::array();
    for (const auto& [question, answer] : items) answers.push_back({{"question_id", question}, {"selected_answer", answer}});
    return {{"session_id", session_id}, {"answers", std::move(answers)}};
}

json selected_students_body(const std::vector<int64_t>& ids) { return {{"mode", "selected"}, {"ids", ids}}; }

json violation_body(int64_t session_id) {
    return {{"session_id", session_id}, {"violation_type", "tab_switch"}, {"details", "Simulasi: siswa berpindah tab"}};
}

// Creates the bank, then the configured number of questions one request at a time, then the exam;
// the exam's id and token come from the server's answer to its creation.
awaitable<void> create_exam(Run& run, Connection& admin, const std::string& tag) {
    json bank = co_await setup_call(run, admin, "POST", "/api/admin/banks", run.admin_cookie, bank_body(tag),
                                    "Membuat bank soal");
    const int64_t bank_id = bank["data"]["id"].get<int64_t>();
    for (int i = 1; i <= run.options.questions; ++i) {
        co_await setup_call(run, admin, "POST", fmt::format("/api/admin/banks/{}/questions", bank_id), run.admin_cookie,
                            question_body(i), "Membuat soal");
    }
    json exam = co_await setup_call(run, admin, "POST", "/api/admin/exams", run.admin_cookie,
                                    exam_body(bank_id, tag, run.options), "Membuat ujian");
    run.exam_id = exam["data"]["id"].get<int64_t>();
    run.created_bank_id = bank_id;
    run.created_exam_id = run.exam_id;
    run.token = exam["data"]["token"].get<std::string>();
}

awaitable<void> find_exam(Run& run, Connection& admin) {
    // Takes the first exam whose token equals the given one; an exam without a token field
    // compares as an empty string.
    json exams = co_await setup_call(run, admin, "GET", "/api/admin/exams", run.admin_cookie, nullptr, "Membaca daftar ujian");
    for (const auto& exam : exams["data"]) {
        if (exam.value("token", "") == run.options.token) {
            run.exam_id = exam["id"].get<int64_t>();
            run.token = run.options.token;
            co_return;
        }
    }
    throw SetupError("tidak ada ujian dengan token " + run.options.token);
}

// Students are created one request at a time, numbered from 1 to match username_of.
awaitable<void> create_students(Run& run, Connection& admin) {
    for (int n = 1; n <= run.options.students; ++n) {
        json created = co_await setup_call(run, admin, "POST", "/api/admin/students", run.admin_cookie,
                                           student_body(run.options, n), "Membuat siswa " + username_of(run.options, n));
        run.created_student_ids.push_back(created["data"]["id"].get<int64_t>());
    }
}

// The administrator connection lives only for this preparation; the cookie it got stays in run for
// clean_up().
awaitable<void> prepare(Run& run) {
    Connection admin(run.io.get_executor(), run.endpoint, run.tls, run.options.host);
    co_await wait_for_server(run, admin);
    co_await setup_call(run, admin, "POST", "/api/auth/login", "",
                        login_body(run.options.admin_user, run.options.admin_password), "Masuk sebagai administrator",
                        &run.admin_cookie);
    if (run.admin_cookie.empty()) throw SetupError("server tidak memberi cookie login administrator");
    const std::string tag = run_tag();
    // The prefix comes from the same tag as the bank and exam names, so all data of one run shares
    // one name.
    if (run.options.prefix.empty()) run.options.prefix = "sim" + tag + "_";
    if (run.options.token.empty())
        co_await create_exam(run, admin, tag);
    else
        co_await find_exam(run, admin);
    if (!run.options.existing_students) co_await create_students(run, admin);
}

// ---- the students ----------------------------------------------------------

// The session and its questions from the start answer; false when the
// answer does not have their shape.
bool take_questions(Student& student, const json& data) {
    // Everything is checked before anything is taken, so a malformed answer leaves the student
    // unchanged and enter() tries the start again.
    if (!data.is_object() || !data.contains("session_id") || !data["session_id"].is_number_integer()) return false;
    std::vector<Question> questions;
    if (data.contains("questions") && data["questions"].is_array()) {
        for (const auto& q : data["questions"]) {
            // One malformed question rejects the whole answer; options without a string key are
            // skipped, and a question left with no keys is answered as free text.
            if (!q.is_object() || !q.contains("id") || !q["id"].is_number_integer()) return false;
            Question question{q["id"].get<int64_t>(), {}};
            if (q.contains("options") && q["options"].is_array())
                for (const auto& o : q["options"])
                    if (o.is_object() && o.contains("key") && o["key"].is_string()) question.keys.push_back(o["key"].get<std::string>());
            questions.push_back(std::move(question));
        }
    }
    // session_id is set last: enter() treats a non-zero session_id as started, so it changes only
    // when the whole answer was usable.
    student.questions = std::move(questions);
    student.session_id = data["session_id"].get<int64_t>();
    return true;
}

// How a student waits after a failed login or start. With --retry-busy, a
// "busy" answer before the end of the run is waited out as long as asked,
// without using up one of the student's attempts; anything else costs an
// attempt and a second.
struct Retry {
    std::chrono::seconds delay;
    bool uses_attempt;
};
// Example: a 503 with Retry-After 4 under --retry-busy before run.end waits 4 s without spending
// an attempt; with no Retry-After (0) it waits 1 s; past run.end every failure spends an attempt.
Retry retry_after(const Run& run, const Exchange& ex) {
    if (run.options.retry_busy && is_busy(ex.response.status, ex.ok()) && Clock::now() < run.end)
        return {std::chrono::seconds(std::max(1, ex.response.retry_after_seconds)), false};
    return {std::chrono::seconds(1), true};
}

// Logs in and starts the exam, trying again after a failure as a student
// would. False when the student never got in.
awaitable<bool> enter(Run& run, Student& student, Clock::time_point due) {
    const std::string login = login_body(student.username, run.options.student_password).dump();
    // Ends after kAttempts counted attempts or once a cookie is held; a busy wait gives its
    // attempt back through the decrement below, so before run.end a student under --retry-busy
    // keeps trying.
    for (int attempt = 0; attempt < kAttempts && student.cookie.empty(); ++attempt) {
        // Only the first attempt is measured from the planned start; each retry is measured from
        // the moment it is sent.
        if (attempt > 0) due = Clock::now();
        Exchange ex = co_await measured(run, *student.connection, kLogin, "POST", "/api/auth/login", "", login, due);
        // A 2xx ends the loop even when it set no cookie; the student then counts as not entered.
        if (failure_of(ex).empty()) {
            student.cookie = ex.response.session_cookie;
            break;
        }
        const Retry retry = retry_after(run, ex);
        if (!retry.uses_attempt) --attempt;
        co_await sleep_until(Clock::now() + retry.delay);
    }
    if (student.cookie.empty()) co_return false;
    const std::string start = start_body(run.token).dump();
    for (int attempt = 0; attempt < kAttempts && student.session_id == 0; ++attempt) {
        // The start is measured from now, since the login already carried any delay behind the
        // planned start.
        Exchange ex = co_await measured(run, *student.connection, kStart, "POST", "/api/student/exams/start",
                                        student.cookie, start, Clock::now());
        // Parsed even on failure; the questions are taken only when the exchange succeeded and the
        // body is an object.
        auto parsed = json::parse(ex.response.body, nullptr, false);
        if (failure_of(ex).empty() && parsed.is_object() && take_questions(student, parsed["data"])) break;
        const Retry retry = retry_after(run, ex);
        if (!retry.uses_attempt) --attempt;
        co_await sleep_until(Clock::now() + retry.delay);
    }
    co_return student.session_id != 0;
}

// The connection that carries a student's saves and reports.
Connection& writer_of(Student& student) {
    // With a second connection, saves and violation reports do not wait behind reads on the first
    // connection.
    return student.second_connection ? *student.second_connection : *student.connection;
}

// A different answer to one question, as a student changing their mind.
std::pair<int64_t, std::string> changed_answer(Student& student) {
    // play() returns before any save when the student has no questions, so the list is never empty
    // here.
    const Question& q = student.questions[static_cast<size_t>(student.random.below(static_cast<int64_t>(student.questions.size())))];
    const std::string current = student.answers.count(q.id) ? student.answers[q.id] : "";
    // A free-text answer carries a random number, so each save is a new value.
    if (q.keys.empty()) return {q.id, fmt::format("Jawaban uraian ke-{}", student.random.below(1'000'000))};
    std::string choice = q.keys[static_cast<size_t>(student.random.below(static_cast<int64_t>(q.keys.size())))];
    // A draw equal to the current answer moves to the next key, wrapping around: keys A to E,
    // current "E" and a draw of "E" give "A".
    if (choice == current && q.keys.size() > 1) {
        auto at = std::find(q.keys.begin(), q.keys.end(), choice) - q.keys.begin();
        choice = q.keys[static_cast<size_t>(at + 1) % q.keys.size()];
    }
    return {q.id, choice};
}

// As the exam page does: every answer not yet acknowledged goes in one
// batch; a batch turned away for a moment waits, whole, for the next round.
awaitable<void> save_queued(Run& run, Student& student, Clock::time_point due) {
    // The student's choice and the queue are updated before sending, so the batch always holds the
    // newest answer to each question.
    auto [question, answer] = changed_answer(student);
    student.answers[question] = answer;
    student.queue.change(question, answer);
    const auto items = student.queue.batch();
    Exchange ex = co_await measured(run, writer_of(student), kSave, "POST", "/api/student/answers/save", student.cookie,
                                    save_body(student.session_id, items).dump(), due);
    // Only 200 counts as acknowledged, even though any 2xx is a success in the route statistics.
    const bool acknowledged = ex.ok() && ex.response.status == 200;
    // Every item of the batch goes to the ledger: acknowledged on 200, otherwise as a possible
    // value, because a save without a clear answer may still have been applied.
    for (const auto& [q, a] : items) {
        if (acknowledged) run.ledger.acknowledged(student.session_id, q, a);
        else run.ledger.unconfirmed(student.session_id, q, a);
    }
    if (acknowledged) student.queue.acknowledged();
    else if (is_busy(ex.response.status, ex.ok())) student.queue.turned_away();
    else student.queue.acknowledged();  // refused for good: counted as an error, not sent again
}

awaitable<void> save(Run& run, Student& student, Clock::time_point due) {
    if (run.options.retry_busy) {
        co_await save_queued(run, student, due);
        co_return;
    }
    // Without --retry-busy each save sends only the newly changed answer, and a failed save is
    // never sent again.
    auto [question, answer] = changed_answer(student);
    const std::string body = save_body(student.session_id, {{question, answer}}).dump();
    Exchange ex = co_await measured(run, writer_of(student), kSave, "POST", "/api/student/answers/save", student.cookie,
                                    body, due);
    // Kept as the student's choice whatever the outcome, so the next change differs from what the
    // student last picked.
    student.answers[question] = answer;
    if (ex.ok() && ex.response.status == 200)
        run.ledger.acknowledged(student.session_id, question, answer);
    else
        run.ledger.unconfirmed(student.session_id, question, answer);
}

awaitable<void> play(Run& run, Student& student) {
    // Turns a plan time in milliseconds into a point on the steady clock, counted from run.start.
    const auto at = [&run](int64_t ms) { return run.start + std::chrono::milliseconds(ms); };
    co_await sleep_until(at(student.cadence.start_ms()));
    if (!co_await enter(run, student, at(student.cadence.start_ms()))) co_return;
    ++run.started;
    // A session with no questions has nothing to save, so the student stops right after starting.
    if (student.questions.empty()) co_return;
    // next() returns the same step until advance(), so a step is taken only after the previous
    // request finished; a step whose time passed meanwhile runs at once and is still measured from
    // its own due time.
    for (Step step = student.cadence.next(); step.action != Action::Done; step = student.cadence.next()) {
        co_await sleep_until(at(step.at_ms));
        if (step.action == Action::Read) {
            // As a browser reads it: compressed.
            co_await measured(run, *student.connection, kState, "GET", fmt::format("/api/student/sessions/{}", student.session_id),
                              student.cookie, "", at(step.at_ms), true);
        } else if (step.action == Action::Save) {
            co_await save(run, student, at(step.at_ms));
        } else {
            // A violation report goes on the writer connection, like the saves.
            co_await measured(run, writer_of(student), kViolation, "POST", "/api/student/sessions/violation",
                              student.cookie, violation_body(student.session_id).dump(), at(step.at_ms));
        }
        student.cadence.advance();
    }
}

// Logs a proctor in as the administrator. Staff logins hash their password
// and the server lets only a few run at once per address, answering 503
// with Retry-After beyond: the proctor waits as long as asked and tries
// again, so the whole wait counts as the login's time.
awaitable<std::string> proctor_login(Run& run, Connection& connection, Clock::time_point due) {
    // Built once and reused for every attempt.
    const std::string body = login_body(run.options.admin_user, run.options.admin_password).dump();
    Exchange exchange;
    // Waits only on a 503 with a positive Retry-After; any other answer, a transport failure or
    // kProctorLoginAttempts waits end the loop, and the last exchange is the result.
    for (int attempt = 0; attempt < kProctorLoginAttempts; ++attempt) {
        exchange = co_await connection.send(http_request("POST", "/api/auth/login", run.host, "", body), run.timeout);
        if (!exchange.ok() || exchange.response.status != 503 || exchange.response.retry_after_seconds <= 0) break;
        ++run.proctor_login_waits;
        co_await sleep_until(Clock::now() + std::chrono::seconds(exchange.response.retry_after_seconds));
    }
    // Measured once, from the due time to the final answer, so every wait counts toward the login.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
    std::string failure = failure_of(exchange);
    run.routes[kProctorLogin].record(static_cast<uint64_t>(std::max<int64_t>(micros, 0)), exchange.response.bytes, failure);
    run.outage.record(failure.empty(), std::chrono::system_clock::now());
    std::string cookie;
    if (failure.empty()) cookie = exchange.response.session_cookie;
    co_return cookie;
}

// One proctor: logs in at the start, then opens the monitoring list of the
// whole exam every 5 seconds; the proctors' polls are spread over those
// 5 seconds, as consoles opened at different moments are.
awaitable<void> proctor(Run& run, int index) {
    Connection connection(run.io.get_executor(), run.endpoint, run.tls, run.options.host);
    // Every proctor's login is due at the run's start.
    const std::string cookie = co_await proctor_login(run, connection, run.start);
    // A proctor who never got in stops here, is missing from proctors_in, and so fails the run.
    if (cookie.empty()) co_return;
    ++run.proctors_in;
    const std::string target = fmt::format("/api/admin/monitoring?exam_id={}", run.exam_id);
    // The first poll is due once the console is open: a login that waited
    // is counted as the login's time, not again as the first poll's.
    const auto offset = std::chrono::duration_cast<Clock::duration>(kProctorEvery * index / std::max(1, run.options.proctors));
    // When the login ended after the offset, the first poll is due at once; later polls keep a 5 s
    // step from there until run.end.
    for (auto due = std::max(Clock::now(), run.start + offset); due < run.end; due += kProctorEvery) {
        co_await sleep_until(due);
        co_await measured(run, connection, kMonitoring, "GET", target, cookie, "", due, true);
    }
}

// Samples the server's process and keeps the peaks; nullopt when there is
// no process to read.
std::optional<ServerSample> sample_server_into(Run& run) {
    // A server_pid of 0 means there is no local process to watch.
    if (run.options.server_pid == 0) return std::nullopt;
    auto sample = sample_server(run.options.server_pid);
    if (!sample) return std::nullopt;
    run.server_sampled = true;
    // Each figure keeps its own peak, so the three peaks may come from different samples.
    run.server_peak.memory.resident_kb = std::max(run.server_peak.memory.resident_kb, sample->memory.resident_kb);
    run.server_peak.memory.peak_kb = std::max(run.server_peak.memory.peak_kb, sample->memory.peak_kb);
    run.server_peak.sockets = std::max(run.server_peak.sockets, sample->sockets);
    return sample;
}

awaitable<void> progress(Run& run) {
    uint64_t total = 0, errors = 0;
    // Each line covers the requests since the previous line; totals across lines are kept in the
    // locals above.
    for (auto tick = run.start + kProgressEvery; run.simulating; tick += kProgressEvery) {
        // The last tick is clamped to run.end, so a final, shorter interval is printed at the end
        // and the coroutine then returns.
        co_await sleep_until(std::min(tick, run.end));
        // Lag is how late the timer resumed this coroutine; on one thread a large lag means other
        // work held the thread.
        run.worst_lag = std::max(run.worst_lag, Clock::now() - std::min(tick, run.end));
        total += run.interval.requests;
        errors += run.interval.errors;
        double seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
        std::string server;
        if (auto sample = sample_server_into(run))
            server = fmt::format(" | server {:.0f} MB, {} soket", static_cast<double>(sample->memory.resident_kb) / 1024.0,
                                 sample->sockets);
        // p99 comes from the interval's own histogram in microseconds and is shown in
        // milliseconds.
        std::fprintf(stderr, "[%5.0f dtk] siswa mulai %d/%d | permintaan %llu (%.0f/dtk) | galat %llu | p99 %.1f ms%s\n",
                     seconds, run.started, run.options.students, static_cast<unsigned long long>(total),
                     static_cast<double>(run.interval.requests) / std::chrono::duration<double>(kProgressEvery).count(),
                     static_cast<unsigned long long>(errors), static_cast<double>(run.interval.latency.percentile(99)) / 1000.0,
                     server.c_str());
        run.interval = RouteStats{};
        if (tick >= run.end) co_return;
    }
}

// ---- the final check -------------------------------------------------------

struct CheckOutcome {
    // Sessions that were read back, counted before the read is known to succeed.
    size_t sessions = 0;
    std::vector<std::string> unreadable;  // sessions whose answers could not be read
    std::vector<LostAnswer> lost;
};

// The workers share one index and all run on the io thread; the check and the increment happen
// with no await between them, so each student is taken by exactly one worker.
awaitable<void> check_worker(Run& run, std::vector<Student>& students, size_t& next, CheckOutcome& outcome) {
    Connection connection(run.io.get_executor(), run.endpoint, run.tls, run.options.host);
    while (next < students.size()) {
        Student& student = students[next++];
        // Students who never got a session have nothing to check.
        if (student.session_id == 0) continue;
        ++outcome.sessions;
        Exchange ex = co_await connection.send(
            http_request("GET", fmt::format("/api/student/sessions/{}", student.session_id), run.host, student.cookie), run.timeout);
        auto parsed = json::parse(ex.response.body, nullptr, false);
        // On any failure or unexpected shape the session goes into the unreadable list and its
        // answers are not compared.
        if (!failure_of(ex).empty() || !parsed.is_object() || !parsed["data"].is_object()) {
            outcome.unreadable.push_back(fmt::format("sesi {}: {}", student.session_id, failure_of(ex)));
            continue;
        }
        std::map<int64_t, std::string> stored;
        const json& saved = parsed["data"]["saved_answers"];
        if (saved.is_object())
            for (const auto& [question, answer] : saved.items())
                if (answer.is_string()) stored[std::stoll(question)] = answer.get<std::string>();
        for (auto& lost : run.ledger.check(student.session_id, stored)) outcome.lost.push_back(std::move(lost));
    }
}

// Removes the exam, students and bank this run made (sessions and answers go
// with the exam and the students).
awaitable<void> clean_up(Run& run) {
    // The exam is removed before the bank it was built on; each step runs only for what this run
    // created.
    Connection admin(run.io.get_executor(), run.endpoint, run.tls, run.options.host);
    if (run.created_exam_id != 0)
        co_await setup_call(run, admin, "DELETE", fmt::format("/api/admin/exams/{}", run.created_exam_id), run.admin_cookie,
                            nullptr, "Menghapus ujian simulasi");
    if (!run.created_student_ids.empty())
        co_await setup_call(run, admin, "POST", "/api/admin/students/bulk-delete", run.admin_cookie,
                            selected_students_body(run.created_student_ids), "Menghapus siswa simulasi");
    if (run.created_bank_id != 0)
        co_await setup_call(run, admin, "DELETE", fmt::format("/api/admin/banks/{}", run.created_bank_id), run.admin_cookie,
                            nullptr, "Menghapus bank soal simulasi");
}

// Runs one preparation-like step to its end; the failure's message, or empty.
template <typename Step>
std::string run_step(asio::io_context& io, Step step) {
    std::string failure;
    // The previous run() returned after running out of work, which leaves the context stopped;
    // restart() makes it runnable again.
    io.restart();
    // The completion handler turns an escaped exception into its message; a SetupError's message
    // says what to fix.
    asio::co_spawn(io, std::move(step), [&failure](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    io.run();
    return failure;
}

// ---- the program -----------------------------------------------------------

void raise_descriptor_limit() {
    rlimit limit{};
    // Each student holds one or two sockets, so the soft limit on open files is raised to the hard
    // limit; a failure is ignored and the old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void print_errors(const std::map<std::string, RouteStats>& routes) {
    for (const auto& [route, stats] : routes) {
        if (stats.resent > 0)
            std::printf("  dikirim ulang %s: %llu x (sambungan keep-alive ditutup server tanpa jawaban)\n", route.c_str(),
                        static_cast<unsigned long long>(stats.resent));
        for (const auto& [kind, count] : stats.error_kinds)
            std::printf("  galat %s: %llu x %s\n", route.c_str(), static_cast<unsigned long long>(count), kind.c_str());
        for (const auto& [kind, count] : stats.busy_kinds)
            std::printf("  menunggu server %s: %llu x %s\n", route.c_str(), static_cast<unsigned long long>(count),
                        kind.c_str());
    }
}

// The server's memory and sockets, when its process could be read.
void print_server(const Run& run) {
    if (run.options.server_pid == 0) return;
    // Without a sample before the run and at least one during it, no memory difference can be
    // given.
    if (!run.server_sampled || !run.server_before) {
        std::printf("Server (pid %d): /proc tidak dapat dibaca, memori tidak dilaporkan\n", run.options.server_pid);
        return;
    }
    const auto& peak = run.server_peak;
    const double before_mb = static_cast<double>(run.server_before->memory.resident_kb) / 1024.0;
    // Example: 200 MB before, a 260 MB peak and 600 started students give 61440 KB / 600 = 102.4
    // KB per student; with no student started it divides by 1.
    const double per_student_kb =
        (static_cast<double>(peak.memory.resident_kb) - static_cast<double>(run.server_before->memory.resident_kb)) /
        std::max(1, run.started);
    std::printf("Server (pid %d): memori VmRSS %.0f MB sebelum, paling tinggi %.0f MB dalam sampel (VmHWM %.0f MB); "
                "%.1f KB per siswa yang mulai; soket terbuka paling banyak %llu\n",
                run.options.server_pid, before_mb, static_cast<double>(peak.memory.resident_kb) / 1024.0,
                static_cast<double>(peak.memory.peak_kb) / 1024.0, per_student_kb,
                static_cast<unsigned long long>(peak.sockets));
}

std::string wall_clock(std::chrono::system_clock::time_point at) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Example: 1000123 ms since the epoch prints as "00:16:40.123 UTC (epoch 1000.123)".
    return fmt::format("{:02}:{:02}:{:02}.{:03} UTC (epoch {}.{:03})", utc.tm_hour, utc.tm_min, utc.tm_sec, millis % 1000,
                       millis / 1000, millis % 1000);
}

// The longest time without service and, with --retry-busy, the answers that
// waited for the server. True when the run ended with the server still away.
bool print_outage(const Run& run, const std::vector<Student>& students) {
    if (auto longest = run.outage.longest()) {
        std::printf("Tanpa layanan paling lama: %.3f dtk, dari galat pertama %s sampai jawaban berhasil berikutnya %s "
                    "(%llu kali ada galat beruntun)\n",
                    std::chrono::duration<double>(longest->length()).count(), wall_clock(longest->first_failure).c_str(),
                    wall_clock(longest->first_success_after).c_str(), static_cast<unsigned long long>(run.outage.outages()));
    }
    for (const auto& span : run.outage.first_outages())
        std::printf("  tanpa layanan %.3f dtk: galat pertama %s, berhasil lagi %s\n",
                    std::chrono::duration<double>(span.length()).count(), wall_clock(span.first_failure).c_str(),
                    wall_clock(span.first_success_after).c_str());
    if (auto since = run.outage.unresolved())
        std::printf("Server belum melayani lagi saat simulasi berakhir: galat sejak %s\n", wall_clock(*since).c_str());
    if (run.options.retry_busy) {
        uint64_t waited = 0, still_waiting = 0;
        for (const auto& student : students) {
            // still_waiting is the size of each queue's final batch: answers that were never sent
            // again after the run ended.
            waited += student.queue.answers_that_waited();
            still_waiting += student.queue.batch().size();
        }
        std::printf("Jawaban yang menunggu server (503/429/tanpa jawaban, dikirim lagi pada putaran berikutnya): %llu; "
                    "masih menunggu saat simulasi berakhir: %llu\n",
                    static_cast<unsigned long long>(waited), static_cast<unsigned long long>(still_waiting));
    }
    return run.outage.unresolved().has_value();
}

int simulate(Options options) {
    raise_descriptor_limit();
    // The hint of 1 tells asio that only one thread runs this context; every coroutine of the run
    // shares it.
    asio::io_context io(1);
    asio::error_code ec;
    // A literal IP address is used as it is; otherwise the name is resolved once and its first
    // address is used for every connection.
    auto address = asio::ip::make_address(options.host, ec);
    if (ec) {
        tcp::resolver resolver(io);
        auto found = resolver.resolve(options.host, std::to_string(options.port), ec);
        if (ec || found.empty()) {
            std::fprintf(stderr, "Alamat server tidak dikenal: %s\n", options.host.c_str());
            return 2;
        }
        address = found.begin()->endpoint().address();
    }
    std::unique_ptr<asio::ssl::context> tls;
    if (options.tls) {
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        if (options.ca_file.empty()) {
            tls->set_verify_mode(asio::ssl::verify_none);
        } else {
            asio::error_code loaded;
            tls->load_verify_file(options.ca_file, loaded);
            if (loaded) {
                std::fprintf(stderr, "Berkas CA tidak dapat dibaca: %s\n", options.ca_file.c_str());
                return 2;
            }
            tls->set_verify_mode(asio::ssl::verify_peer);
        }
    }
    Run run{.io = io,
            .options = options,
            .endpoint = tcp::endpoint(address, options.port),
            .host = fmt::format("{}:{}", options.host, options.port),
            .tls = tls.get(),
            .timeout = std::chrono::milliseconds(static_cast<int64_t>(options.timeout_seconds * 1000))};

    // prepare() runs to its end on the io context before any student exists; its failure ends the
    // program with exit code 2.
    if (std::string setup_failure = run_step(io, prepare(run)); !setup_failure.empty()) {
        std::fprintf(stderr, "Persiapan gagal: %s\n", setup_failure.c_str());
        return 2;
    }
    std::fprintf(stderr, "Ujian %lld (token %s), %d siswa %s*, mulai dalam %.0f dtk, lalu %.0f dtk ujian\n",
                 static_cast<long long>(run.exam_id), run.token.c_str(), options.students, run.options.prefix.c_str(),
                 options.ramp_seconds, options.duration_seconds);

    // Read and save intervals are fixed at 6 s and 5 s; the ramp and the duration come from the
    // options in seconds.
    CadenceSettings cadence{static_cast<int64_t>(options.ramp_seconds * 1000), static_cast<int64_t>(options.duration_seconds * 1000),
                            6'000, 5'000, options.violation_share, options.seed};
    std::vector<Student> students;
    students.reserve(static_cast<size_t>(options.students));
    for (int i = 0; i < options.students; ++i) {
        students.push_back(Student{.number = i + 1,
                                   .username = username_of(run.options, i + 1),
                                   .cadence = StudentCadence(cadence, i, options.students),
                                   .random = PlanRandom(options.seed ^ (0xA5A5ULL + static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ULL)),
                                   .connection = std::make_unique<Connection>(io.get_executor(), run.endpoint, run.tls, options.host)});
        if (options.connections_per_student == 2)
            students.back().second_connection = std::make_unique<Connection>(io.get_executor(), run.endpoint, run.tls, options.host);
    }
    // The "before" sample is taken while no student is connected yet.
    if (options.server_pid != 0) run.server_before = sample_server(options.server_pid);
    // The 100 ms lead leaves time to spawn every coroutine before the first planned times.
    run.start = Clock::now() + std::chrono::milliseconds(100);
    // run.end is the common end of all cadences: ramp plus duration.
    run.end = run.start + std::chrono::milliseconds(cadence.ramp_ms + cadence.duration_ms);
    run.simulating = true;
    io.restart();
    for (auto& student : students) asio::co_spawn(io, play(run, student), asio::detached);
    for (int i = 0; i < options.proctors; ++i) asio::co_spawn(io, proctor(run, i), asio::detached);
    asio::co_spawn(io, progress(run), asio::detached);
    // Returns once every student, proctor and progress coroutine has finished.
    io.run();
    run.simulating = false;
    // Elapsed time from run.start, used for the rates in the table.
    double seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
    (void)sample_server_into(run);
    // Closed before the check, which opens its own connections.
    for (auto& student : students) {
        student.connection->close();
        if (student.second_connection) student.second_connection->close();
    }

    std::fprintf(stderr, "Memeriksa jawaban yang tersimpan...\n");
    CheckOutcome outcome;
    size_t next = 0;
    io.restart();
    // All workers share next and outcome by reference; these locals outlive them because run()
    // returns only after every worker has ended.
    for (int i = 0; i < kCheckWorkers; ++i) asio::co_spawn(io, check_worker(run, students, next, outcome), asio::detached);
    io.run();

    std::vector<RouteRow> rows;
    // Fixed row order for the table; operator[] adds an empty entry for a route that had no
    // requests.
    for (const char* route : {kLogin, kStart, kState, kSave, kViolation, kProctorLogin, kMonitoring})
        rows.push_back({route, &run.routes[route]});
    uint64_t errors = 0;
    // Counted over every route, the proctor login included.
    for (const auto& row : rows) errors += row.stats->errors;

    std::printf("\nSimulasi: %d siswa, mulai dalam %.0f dtk, %.0f dtk ujian, benih %llu, server %s\n", options.students,
                options.ramp_seconds, options.duration_seconds, static_cast<unsigned long long>(options.seed), run.host.c_str());
    std::printf("%s", format_table(rows, seconds).c_str());
    print_errors(run.routes);
    std::printf("Siswa yang berhasil mulai: %d dari %d\n", run.started, options.students);
    std::printf("Pengawas yang berhasil masuk: %d dari %d (%llu kali menunggu Retry-After)\n", run.proctors_in,
                options.proctors, static_cast<unsigned long long>(run.proctor_login_waits));
    print_server(run);
    const bool outage_unresolved = print_outage(run, students);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system CPU time of this process, with the seconds and the microseconds summed
    // separately.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double lag_ms = std::chrono::duration<double, std::milli>(run.worst_lag).count();
    // Above 100 ms of lag, the simulator's own delay is part of its latencies, and the line says
    // so.
    std::printf("Simulator sendiri: %.1f dtk CPU untuk seluruh jalannya, pewaktunya terlambat paling lama %.0f ms%s\n", cpu, lag_ms,
                lag_ms > 100 ? " (simulator kewalahan: jalankan di komputer lain atau kurangi siswa)" : "");
    std::printf("Jawaban diakui server (200): %zu soal pada %zu sesi; diperiksa kembali lewat API: %zu hilang",
                run.ledger.acknowledged_questions(), outcome.sessions, outcome.lost.size());
    if (!outcome.unreadable.empty()) std::printf(", %zu sesi tidak dapat dibaca", outcome.unreadable.size());
    std::printf("\n");
    // At most 20 lost answers and 20 unreadable sessions are listed.
    for (size_t i = 0; i < outcome.lost.size() && i < 20; ++i) {
        const auto& lost = outcome.lost[i];
        // The quoted temporary string lives until the end of the full expression, so its c_str()
        // stays valid during printf.
        std::printf("  hilang: sesi %lld soal %lld, diakui \"%s\", tersimpan %s\n", static_cast<long long>(lost.session_id),
                    static_cast<long long>(lost.question_id), lost.acknowledged.c_str(),
                    lost.found ? ("\"" + *lost.found + "\"").c_str() : "(tidak ada)");
    }
    for (size_t i = 0; i < outcome.unreadable.size() && i < 20; ++i) std::printf("  %s\n", outcome.unreadable[i].c_str());

    // Clean-up runs unless the data is to be kept; a clean-up failure only prints a warning and
    // does not change the result.
    if (!options.keep) {
        std::string failure = run_step(io, clean_up(run));
        if (failure.empty())
            std::printf("Data simulasi (ujian, siswa, bank soal yang dibuat) sudah dihapus.\n");
        else
            std::printf("Peringatan: data simulasi tidak terhapus seluruhnya: %s\n", failure.c_str());
    }

    // The run passes only with no counted error, nothing lost or unreadable, every student
    // started, every proctor in, and no outage still open at the end.
    bool clean = errors == 0 && outcome.lost.empty() && outcome.unreadable.empty() && run.started == options.students &&
                 run.proctors_in == options.proctors && !outage_unresolved;
    std::printf("%s\n", clean ? "HASIL: lulus (tanpa galat, tanpa jawaban hilang)" : "HASIL: GAGAL");
    return clean ? 0 : 1;
}

}  // namespace
}  // namespace taruvo::loadsim

int main(int argc, char** argv) {
    using namespace taruvo::loadsim;
    auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    // Bad arguments and a missing administrator password both exit with 2, the same code as a
    // failed preparation.
    if (!options) {
        std::fprintf(stderr, "%s\nLihat: loadsim --help\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::printf("%s", usage_text().c_str());
        return 0;
    }
    if (options->admin_password.empty()) {
        std::fprintf(stderr, "Kata sandi administrator belum diberikan: --admin-password atau LOADSIM_ADMIN_PASSWORD\n");
        return 2;
    }
    return simulate(*options);
}
