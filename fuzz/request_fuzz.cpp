// Requests as a connection reads them: the bytes arrive in two reads split
// at a point the input chooses, with a small body limit on one route. Checks
// what the transport relies on: each call takes bytes only while it can use
// them, refusals carry an answer, and a body never passes its limit.
#include <string>
#include <string_view>

#include "fuzz_targets.hpp"
#include "http/request_parser.hpp"

namespace taruvo::fuzz {

namespace {

constexpr size_t kSmallLimit = 64;
constexpr size_t kUploadLimit = 4096;

size_t limit_for(std::string_view, std::string_view path) { return path == "/upload" ? kUploadLimit : kSmallLimit; }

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
