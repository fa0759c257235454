// Requests as a connection reads them: the bytes arrive in two reads split
// at a point the input chooses, with a small body limit on one route. Checks
// what the transport relies on: each call takes bytes only while it can use
// them, refusals carry an answer, and a body never passes its limit. Each
// request is also sent on to HTTPS as the server does with plain HTTP where
// it speaks TLS: whatever the request holds, the address stays an https://
// address on this server's port, in characters a header line can carry.
#include <string>
#include <string_view>

#include "fuzz_targets.hpp"
#include "http/https_redirect.hpp"
#include "http/request_parser.hpp"

namespace taruvo::fuzz {

namespace {

constexpr size_t kSmallLimit = 64;
constexpr size_t kUploadLimit = 4096;

constexpr uint16_t kHttpsPort = 8443;

size_t limit_for(std::string_view, std::string_view path) { return path == "/upload" ? kUploadLimit : kSmallLimit; }

void check_https_location(const http::Request& request) {
    std::optional<std::string> location = http::HttpsLocation(request, kHttpsPort);
    if (!location) return;
    FUZZ_CHECK(location->starts_with("https://"));
    for (unsigned char c : *location) FUZZ_CHECK(c > 0x20 && c < 0x7f);
    // The authority ends at the first '/', and names the HTTPS port.
    const size_t path_start = location->find('/', 8);
    FUZZ_CHECK(path_start != std::string::npos);
    const std::string_view authority = std::string_view(*location).substr(8, path_start - 8);
    FUZZ_CHECK(authority.ends_with(":8443"));
    FUZZ_CHECK(authority.find_first_of("@?#\\") == std::string_view::npos);
}

}  // namespace

void Request(const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);

    http::RequestParser parser(http::RequestLimits{2048, 20}, limit_for);
    for (std::string_view piece : {input.substr(0, split), input.substr(split)}) {
        while (!piece.empty()) {
            size_t taken = parser.Feed(piece);
            FUZZ_CHECK(taken <= piece.size());
            piece.remove_prefix(taken);
            if (parser.state() == http::RequestParser::State::Complete) {
                http::Request request = parser.Take();
                FUZZ_CHECK(request.body.size() <= (request.path == "/upload" ? kUploadLimit : kSmallLimit));
                FUZZ_CHECK(!request.method.empty());
                FUZZ_CHECK(!request.path.empty() && request.path.front() == '/');
                check_https_location(request);
                continue;
            }
            if (parser.state() == http::RequestParser::State::Failed) {
                int status = parser.failure().status;
                FUZZ_CHECK(status == 400 || status == 413 || status == 431);
                FUZZ_CHECK(!parser.failure().message.empty());
                return;
            }
            // Needing more means every byte given was taken.
            FUZZ_CHECK(piece.empty() || taken == 0);
            break;
        }
    }
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Request)
