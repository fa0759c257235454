// Reading requests off a connection: limits decided from the headers,
// pipelined requests kept apart, and bytes that arrive in any split.
#include <gtest/gtest.h>

#include "http/request_parser.hpp"

using namespace taruvo::http;

namespace {

// This is the body limit for every path except /upload, which gets 1000. The 413 message check in
// BodyLimitIsCheckedBeforeAnyBodyByte looks for this number.
constexpr size_t kSmallLimit = 100;

// The limit callback looks only at the path and ignores the method.
RequestParser make_parser(RequestLimits limits = {}) {
    return RequestParser(limits, [](std::string_view method, std::string_view path) -> size_t {
        return path == "/upload" ? 1000 : kSmallLimit;
    });
}

// Feeds the text in pieces of `step` bytes and collects complete requests.
struct FeedResult {
    std::vector<Request> requests;
    // This is the parser state after the last piece, or at the first failure. failure is filled
    // only in the Failed case.
    RequestParser::State state;
    RequestParser::Failure failure;
};

// Feed returns how many bytes it consumed. The inner loop keeps feeding the rest of the same piece
// after each completed request, because one piece can hold the end of one request and the start of
// the next.
FeedResult feed_all(std::string_view text, size_t step, RequestLimits limits = {}) {
    RequestParser parser = make_parser(limits);
    FeedResult out;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view piece = text.substr(pos, std::min(step, text.size() - pos));
        size_t offset = 0;
        while (offset < piece.size()) {
            offset += parser.Feed(piece.substr(offset));
            if (parser.state() == RequestParser::State::Complete) {
                out.requests.push_back(parser.Take());
                // The remainder of the piece is fed again; it may begin the next pipelined
                // request.
                continue;
            }
            if (parser.state() == RequestParser::State::Failed) {
                out.state = parser.state();
                out.failure = parser.failure();
                // Stops at the first failure and keeps the requests completed before it.
                return out;
            }
            // Neither complete nor failed: the loop moves on to the next piece.
            break;
        }
        pos += piece.size();
    }
    // Once a whole pipelined stream is read, this is NeedMore, as the parser waits for another
    // request.
    out.state = parser.state();
    return out;
}

}  // namespace

TEST(RequestParser, ReadsPipelinedRequestsInAnySplit) {
    // Three pipelined requests: a Content-Length body, a GET with a percent-encoded path, and a
    // chunked body to /upload whose chunks of 3 and 2 bytes join into "abcde".
    const std::string text =
        "POST /api/x?a=1&b=%20 HTTP/1.1\r\nHost: t\r\nX-Empty:\r\nContent-Length: 5\r\n\r\nhello"
        "GET /p%C3%A9 HTTP/1.1\r\nHost: t\r\n\r\n"
        "POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    // Steps of 1, 2, 7 and 64 bytes, plus the whole text, cut the input mid CRLF, mid header and
    // mid chunk size.
    for (size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, text.size()}) {
        SCOPED_TRACE(step);
        FeedResult result = feed_all(text, step);
        ASSERT_EQ(result.requests.size(), 3u);
        EXPECT_EQ(result.requests[0].method, "POST");
        EXPECT_EQ(result.requests[0].path, "/api/x");
        EXPECT_EQ(result.requests[0].raw_query, "a=1&b=%20");
        EXPECT_EQ(result.requests[0].body, "hello");
        EXPECT_EQ(result.requests[0].headers.value("Host"), "t");
        // An empty value does not swallow the next header's name.
        EXPECT_TRUE(result.requests[0].headers.get("X-Empty").has_value());
        EXPECT_EQ(result.requests[0].headers.value("Content-Length"), "5");
        EXPECT_EQ(result.requests[1].path, "/p\xC3\xA9");
        EXPECT_EQ(result.requests[2].body, "abcde");
        // No bytes follow the third request, so the parser is left waiting.
        EXPECT_EQ(result.state, RequestParser::State::NeedMore);
    }
}

TEST(RequestParser, RefusesWithTheRightAnswer) {
    // One 40 KiB header value, expected to give 431.
    const std::string big_header(40 * 1024, 'a');
    std::string many_headers = "GET / HTTP/1.1\r\nHost: t\r\n";
    // 150 extra headers on top of Host, expected to give 431 for too many fields.
    for (int i = 0; i < 150; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
    many_headers += "\r\n";
    struct Case {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"garbage request line", "HELLO WORLD\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"bad content length", "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 12a\r\n\r\n", 400},
        {"duplicated content length", "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"length and chunked", "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"bad chunk size", "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"header too large", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + big_header + "\r\n\r\n", 431},
        {"too many headers", many_headers, 431},
        {"announced body over the route limit", "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 101\r\n\r\n", 413},
        {"chunked body over the route limit",
         "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n" + std::string(101, 'x') + "\r\n0\r\n\r\n", 413},
        {"upload route over its own limit", "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 1001\r\n\r\n", 413},
    };
    // Each case is fed in 1024-byte pieces. The chunk size "65" is hex for 101, one past
    // kSmallLimit, so a chunked body is held to the same route limit as an announced one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedResult result = feed_all(c.text, 1024);
        EXPECT_EQ(result.state, RequestParser::State::Failed);
        EXPECT_EQ(result.failure.status, c.status);
        // Every refusal carries a non-empty message alongside its status.
        EXPECT_FALSE(result.failure.message.empty());
    }
}

TEST(RequestParser, BodyLimitIsCheckedBeforeAnyBodyByte) {
    RequestParser parser = make_parser();
    // Only the headers have arrived: the refusal must not wait for the body.
    parser.Feed("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 5000000000\r\n\r\n");
    ASSERT_EQ(parser.state(), RequestParser::State::Failed);
    EXPECT_EQ(parser.failure().status, 413);
    EXPECT_NE(parser.failure().message.find("100 byte"), std::string::npos) << parser.failure().message;
}

TEST(RequestParser, BodiesWithinTheirLimitsAreRead) {
    // Exactly 1000 bytes, fed in 333-byte pieces, is accepted on /upload, so a body equal to the
    // limit passes.
    FeedResult upload = feed_all("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'u'), 333);
    ASSERT_EQ(upload.requests.size(), 1u);
    EXPECT_EQ(upload.requests[0].body.size(), 1000u);
}

// HTTP/1.1 stays open unless it sends Connection: close; HTTP/1.0 closes unless it asks for
// keep-alive. keep_alive is read after Take, so it describes the request just taken.
TEST(RequestParser, KeepAliveFollowsTheClient) {
    struct Case {
        const char* text;
        bool keep_alive;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: t\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RequestParser parser = make_parser();
        parser.Feed(c.text);
        ASSERT_EQ(parser.state(), RequestParser::State::Complete);
        parser.Take();
        EXPECT_EQ(parser.keep_alive(), c.keep_alive);
    }
}

// With only the headers fed, the state is NeedMore. TakeContinue reports true once, so the caller
// answers 100 Continue a single time; after that it reports false.
TEST(RequestParser, ExpectContinueIsSignalledOnceBeforeTheBody) {
    RequestParser parser = make_parser();
    parser.Feed("POST /x HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(parser.state(), RequestParser::State::NeedMore);
    EXPECT_TRUE(parser.TakeContinue());
    EXPECT_FALSE(parser.TakeContinue());
    parser.Feed("abc");
    ASSERT_EQ(parser.state(), RequestParser::State::Complete);
    EXPECT_EQ(parser.Take().body, "abc");
}

// SplitTarget decodes the path, including %2F into "/". It keeps an invalid escape such as %zz
// verbatim, strips the scheme and authority from an absolute-form target, and drops a fragment.
TEST(RequestParser, TargetSplitsIntoDecodedPathAndRawQuery) {
    struct Case {
        const char* target;
        const char* path;
        const char* query;
    } cases[] = {
        {"/a/b?x=%41", "/a/b", "x=%41"},
        {"/a%2Fb", "/a/b", ""},
        {"/bad%zz?q", "/bad%zz", "q"},
        {"http://host:8080/api/health?x=1", "/api/health", "x=1"},
        {"/page#frag", "/page", ""},
    };
    for (const Case& c : cases) {
        std::string path, query;
        SplitTarget(c.target, path, query);
        EXPECT_EQ(path, c.path) << c.target;
        EXPECT_EQ(query, c.query) << c.target;
    }
}

// A route that spools its body gets it in a temporary file, whole and in
// order, whatever the split and the transfer coding; its limit still holds,
// and the head check refuses before any body byte is kept.
TEST(RequestParser, SpoolsTheBodyOfRoutesThatAskForIt) {
    // The 70000-byte body gets a letter every 997 bytes, so a lost, repeated or reordered piece
    // would change the comparison.
    const std::string body(70000, 'x');
    std::string patterned = body;
    for (size_t i = 0; i < patterned.size(); i += 997) patterned[i] = static_cast<char>('a' + i % 26);
    const std::string text = "POST /restore HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(patterned.size()) +
                             "\r\n\r\n" + patterned +
                             "POST /restore HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                             "POST /restore HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n"
                             "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nok";
    for (size_t step : {size_t{1000}, size_t{16384}, text.size()}) {
        SCOPED_TRACE(step);
        // The third callback picks the routes that spool. The /restore limit of 100000 leaves room
        // for the 70000-byte body, while every other path gets 1000.
        RequestParser parser(
            {}, [](std::string_view, std::string_view path) -> size_t { return path == "/restore" ? 100000 : 1000; },
            [](std::string_view, std::string_view path) { return path == "/restore"; });
        std::vector<Request> requests;
        for (size_t pos = 0; pos < text.size();) {
            std::string_view piece = std::string_view(text).substr(pos, std::min(step, text.size() - pos));
            size_t taken = parser.Feed(piece);
            // The position advances by the bytes actually taken, not by the piece size, so bytes
            // left after a completed request are fed again.
            pos += taken;
            if (parser.state() == RequestParser::State::Complete) requests.push_back(parser.Take());
            ASSERT_NE(parser.state(), RequestParser::State::Failed) << parser.failure().message;
            // No bytes taken while more are needed means this piece cannot move the parser
            // forward; without this check the same piece would be fed forever.
            if (taken == 0 && parser.state() == RequestParser::State::NeedMore) break;
        }
        ASSERT_EQ(requests.size(), 4u);
        ASSERT_TRUE(requests[0].spooled_body);
        // A spooled body leaves the in-memory body empty, and body_view reads it back from the
        // temporary file.
        EXPECT_TRUE(requests[0].body.empty());
        EXPECT_EQ(requests[0].body_view(), patterned);
        EXPECT_EQ(requests[1].body_view(), "abcde");
        EXPECT_TRUE(requests[2].body_view().empty());
        // /upload is not a spooling route, so its body stays in memory.
        EXPECT_FALSE(requests[3].spooled_body);
        EXPECT_EQ(requests[3].body_view(), "ok");
    }

    // Every route spools here with a limit of 4; the chunks total 6 bytes, so spooling does not
    // lift the limit and the result is 413.
    RequestParser limited(
        {}, [](std::string_view, std::string_view) -> size_t { return 4; },
        [](std::string_view, std::string_view) { return true; });
    limited.Feed("POST /restore HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
    ASSERT_EQ(limited.state(), RequestParser::State::Failed);
    EXPECT_EQ(limited.failure().status, 413);

    // The fourth callback checks the head before any body byte is kept. Its status and message
    // become the failure itself, here refusing a request without Authorization before the 900-byte
    // body arrives.
    RequestParser checked(
        {}, [](std::string_view, std::string_view) -> size_t { return 1000; },
        [](std::string_view, std::string_view) { return true; },
        [](const Request& head) -> std::optional<std::pair<int, std::string>> {
            if (head.headers.get("Authorization")) return std::nullopt;
            return std::make_pair(401, std::string("belum login"));
        });
    checked.Feed("POST /restore HTTP/1.1\r\nHost: t\r\nContent-Length: 900\r\n\r\n");
    ASSERT_EQ(checked.state(), RequestParser::State::Failed);
    EXPECT_EQ(checked.failure().status, 401);
    EXPECT_EQ(checked.failure().message, "belum login");
}

// Framing that a proxy in front could read differently from us is refused,
// never guessed at: that difference is how requests get smuggled.
TEST(RequestParser, RefusesAmbiguousFraming) {
    struct Case {
        const char* name;
        std::string bytes;
        // A zero status means the bytes must be read as one request instead of refused.
        int status;  // 0: read as a request
    } cases[] = {
        {"space before the colon of a length", "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length : 5\r\n\r\nhello", 400},
        {"space before the colon of a coding",
         "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400},
        {"tab in a header name", "GET / HTTP/1.1\r\nHost: t\r\nX-A\t: 1\r\n\r\n", 400},
        {"no Host on HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"no Host on HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
        {"identity before chunked", "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity, chunked\r\n\r\n0\r\n\r\n", 501},
        {"gzip before chunked", "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"chunked twice in one field", "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked in two fields",
         "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked alone, any case", "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        // Each case is fed whole in one piece. The cases refuse a space before a colon, a missing
        // or doubled Host on HTTP/1.1, and a repeated chunked with 400, and a coding listed before
        // chunked with 501; HTTP/1.0 without Host is accepted.
        FeedResult result = feed_all(c.bytes, c.bytes.size());
        if (c.status == 0) {
            EXPECT_EQ(result.requests.size(), 1u) << c.name;
            continue;
        }
        EXPECT_EQ(result.state, RequestParser::State::Failed) << c.name;
        EXPECT_EQ(result.failure.status, c.status) << c.name;
    }
}

TEST(RequestParser, TrailerFieldsNeverBecomeHeaders) {
    // The trailer fields after the zero-size chunk carry credentials that must not reach the
    // request's headers. The request that follows must still be parsed.
    const std::string text =
        "POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n0\r\nAuthorization: Bearer stolen\r\nCookie: taruvo_session=stolen\r\nX-Last: 1\r\n\r\n"
        "GET /next HTTP/1.1\r\nHost: t\r\n\r\n";
    for (size_t step : {size_t{1}, size_t{5}, text.size()}) {
        SCOPED_TRACE(step);
        FeedResult result = feed_all(text, step);
        ASSERT_EQ(result.requests.size(), 2u);
        const Request& posted = result.requests[0];
        EXPECT_EQ(posted.body, "abc");
        // The trailer section is consumed and discarded: none of its fields reach the request.
        EXPECT_FALSE(posted.headers.get("Authorization"));
        EXPECT_FALSE(posted.headers.get("Cookie"));
        EXPECT_FALSE(posted.headers.get("X-Last"));
        EXPECT_EQ(result.requests[1].path, "/next");
    }
}

TEST(RequestParser, TheAccessCheckRunsOnTheHeadersOfEveryBody) {
    int checks = 0;
    // Each call builds a fresh parser that shares the checks counter by reference. The empty third
    // argument leaves spooling off.
    auto parser_with_check = [&checks] {
        return RequestParser(
            {}, [](std::string_view, std::string_view) -> size_t { return 1000; }, {},
            [&checks](Request& head) -> std::optional<std::pair<int, std::string>> {
                ++checks;
                if (head.headers.get("Authorization")) return std::nullopt;
                return std::make_pair(401, std::string("belum login"));
            });
    };
    // Refused before a single body byte arrives.
    RequestParser anonymous = parser_with_check();
    anonymous.Feed("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 900\r\n\r\n");
    ASSERT_EQ(anonymous.state(), RequestParser::State::Failed);
    EXPECT_EQ(anonymous.failure().status, 401);

    RequestParser chunked = parser_with_check();
    // A chunked head is refused as well, with no chunk size sent yet.
    chunked.Feed("POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
    ASSERT_EQ(chunked.state(), RequestParser::State::Failed);
    EXPECT_EQ(chunked.failure().status, 401);

    RequestParser admitted = parser_with_check();
    admitted.Feed("POST /x HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer a\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(admitted.state(), RequestParser::State::Complete);

    // Requests without a body are the router's to check, once.
    checks = 0;
    RequestParser plain = parser_with_check();
    plain.Feed("GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(plain.state(), RequestParser::State::Complete);
    // The counter stays 0 because the parser runs no check for a bodiless GET.
    EXPECT_EQ(checks, 0);
}

TEST(RequestParser, BodiesInMemoryShareOneBudget) {
    // One BodyBudget of 10 bytes is shared through a pointer by every parser built below. held
    // counts the body bytes of requests that are still alive.
    BodyBudget budget(10);
    auto parser_on_budget = [&budget] {
        return RequestParser({}, [](std::string_view, std::string_view) -> size_t { return 1000; }, {}, {}, &budget);
    };
    RequestParser first = parser_on_budget();
    first.Feed("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 8\r\n\r\n12345678");
    ASSERT_EQ(first.state(), RequestParser::State::Complete);
    Request held = first.Take();
    // The taken request keeps its 8 bytes charged to the budget while it lives.
    EXPECT_EQ(budget.held(), 8u);

    // No room while the first body is held: 503, and the client is told when to return.
    RequestParser second = parser_on_budget();
    // 8 held plus 5 announced exceeds 10, so the request is refused with 503 and a positive
    // retry_after.
    second.Feed("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\n");
    ASSERT_EQ(second.state(), RequestParser::State::Failed);
    EXPECT_EQ(second.failure().status, 503);
    EXPECT_GT(second.failure().retry_after, 0);

    {
        RequestParser growing = parser_on_budget();
        // The chunks add 2 bytes each; by the second chunk the total would reach 8 + 4 = 12, over
        // the 10-byte budget.
        growing.Feed("POST /x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n");
        ASSERT_EQ(growing.state(), RequestParser::State::Failed);
        EXPECT_EQ(growing.failure().status, 503);
    }

    // The memory comes back with the request.
    held = Request{};
    EXPECT_EQ(budget.held(), 0u);
    RequestParser third = parser_on_budget();
    // With the budget empty, 5 bytes fit and the request completes.
    third.Feed("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(third.state(), RequestParser::State::Complete);
}
