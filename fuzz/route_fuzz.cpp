// The request target as the transport and the router read it: the path is
// percent-decoded and split into segments, the query is split into decoded
// pairs. Checks the invariants the router relies on.
#include <string>
#include <string_view>

#include "common/strings.hpp"
#include "fuzz_targets.hpp"
#include "http/types.hpp"

namespace taruvo::fuzz {

void Route(const uint8_t* data, size_t size) {
    std::string_view target(reinterpret_cast<const char*>(data), size);
    size_t question = target.find('?');
    std::string_view raw_path = target.substr(0, question);
    std::string_view raw_query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    // As the transport does: an undecodable path is kept as received.
    std::string path;
    if (text::percent_decode(raw_path, path, false)) {
        FUZZ_CHECK(path.size() <= raw_path.size());
        if (raw_path.find('%') == std::string_view::npos) FUZZ_CHECK(path == raw_path);
    } else {
        path = std::string(raw_path);
    }

    // Splitting keeps every piece: joined again they are the path.
    auto segments = text::split(path, '/');
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) joined += '/';
        joined += segments[i];
    }
    FUZZ_CHECK(joined == path);

    http::Query query = http::Query::parse(raw_query);
    for (const char* key : {"session_id", "cabang", "exam_id", ""}) FUZZ_CHECK(query.has(key) || query.get(key).empty());
    // The officer rule overwrites a query value; it must read back as set.
    query.set("cabang", "Kab. Pati");
    FUZZ_CHECK(query.get("cabang") == "Kab. Pati");
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Route)
