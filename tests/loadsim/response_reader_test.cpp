// The simulator's reading of HTTP responses on a keep-alive connection.
#include <gtest/gtest.h>

#include <string>

#include "response_reader.hpp"

using taruvo::loadsim::ResponseReader;

TEST(ResponseReader, ReadsAResponseArrivingByteByByte) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Set-Cookie: taruvo_session=abc123; HttpOnly; SameSite=Strict; Path=/\r\n"
        "Content-Length: 11\r\n\r\n{\"ok\":true}";
    ResponseReader reader;
    // One byte per feed: each feed succeeds, and complete stays false until the last byte of the
    // 11-byte body.
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_FALSE(reader.complete());
        ASSERT_TRUE(reader.feed(std::string_view(text).substr(i, 1))) << i;
    }
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(reader.response().status, 200);
    EXPECT_EQ(reader.response().body, "{\"ok\":true}");
    // Only the name=value pair before the first ';' is kept from Set-Cookie.
    EXPECT_EQ(reader.response().session_cookie, "taruvo_session=abc123");
    EXPECT_TRUE(reader.response().keep_alive);
    // bytes counts the whole response, status line and headers included, not just the body.
    EXPECT_EQ(reader.response().bytes, text.size());
}

TEST(ResponseReader, ChunkedBodiesCloseAndReuse) {
    ResponseReader reader;
    // The chunks of 4 and 3 bytes join into "abcdefg", and the zero-size chunk ends the body.
    ASSERT_TRUE(reader.feed("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"));
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(reader.response().status, 400);
    EXPECT_EQ(reader.response().body, "abcdefg");
    // A 400 status still completes normally; "Connection: close" turns keep_alive off.
    EXPECT_FALSE(reader.response().keep_alive) << "Connection: close";
    EXPECT_EQ(reader.response().session_cookie, "");

    // After reset, the same reader takes the next response. A 204 with no length completes at the
    // blank line with an empty body.
    reader.reset();
    ASSERT_TRUE(reader.feed("HTTP/1.1 204 No Content\r\n\r\n"));
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(reader.response().status, 204);
    EXPECT_EQ(reader.response().body, "");
}

TEST(ResponseReader, ABodyEndedByTheCloseCompletesOnFinish) {
    ResponseReader reader;
    // Without Content-Length or chunked encoding, the body runs until the connection closes, so
    // only finish can complete it.
    ASSERT_TRUE(reader.feed("HTTP/1.1 200 OK\r\n\r\npartial"));
    EXPECT_FALSE(reader.complete());
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(reader.response().body, "partial");
}

TEST(ResponseReader, RefusesGarbageTruncationAndExtraBytes) {
    {
        ResponseReader reader;
        // A first line that is not an HTTP status line is refused, with the reason kept in error.
        EXPECT_FALSE(reader.feed("SMTP ready\r\n\r\n"));
        EXPECT_FALSE(reader.error().empty());
    }
    {
        ResponseReader reader;
        // Only 3 of the 10 announced bytes arrived, so finish fails instead of accepting a short
        // body.
        ASSERT_TRUE(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
        EXPECT_FALSE(reader.finish()) << "a body cut short by the close";
    }
    {
        ResponseReader reader;
        // The response ends after "ok"; any byte past it makes feed fail.
        EXPECT_FALSE(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n"))
            << "this client never pipelines: bytes after the response are a fault";
    }
}

TEST(ResponseReader, RetryAfterInSeconds) {
    struct Case {
        const char* header;
        int seconds;
    };
    // Only a non-negative whole number of seconds is read, with the header name matched in any
    // case. The date form, a negative value or no header each give 0.
    for (const auto& c : {Case{"Retry-After: 2\r\n", 2}, Case{"retry-after: 15\r\n", 15}, Case{"", 0},
                          Case{"Retry-After: Wed, 16 Dec 2026 05:00:00 GMT\r\n", 0}, Case{"Retry-After: -3\r\n", 0}}) {
        ResponseReader reader;
        ASSERT_TRUE(reader.feed(std::string("HTTP/1.1 503 Service Unavailable\r\n") + c.header + "Content-Length: 0\r\n\r\n"));
        ASSERT_TRUE(reader.complete()) << c.header;
        EXPECT_EQ(reader.response().retry_after_seconds, c.seconds) << c.header;
    }
}
