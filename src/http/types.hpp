#pragma once
// Plain request and response records. Only server.cpp knows RESTinio; every
// other piece of the HTTP layer works on these, so it compiles fast and can
// be tested without a socket.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taruvo::http {

class Headers {
public:
    // First value of a header, matched without regard to case.
    std::optional<std::string_view> get(std::string_view name) const;
    std::string value(std::string_view name) const { return std::string(get(name).value_or("")); }
    void add(std::string name, std::string value);
    // Replaces every value of the header.
    void set(std::string name, std::string value);
    void remove(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Decoded query parameters; a key may repeat, get() gives the first value.
class Query {
public:
    static Query parse(std::string_view raw);
    std::string get(std::string_view key) const;
    bool has(std::string_view key) const;
    void set(std::string key, std::string value);

private:
    std::vector<std::pair<std::string, std::string>> values_;
};

struct Request {
    std::string method;          // upper case, e.g. "GET"
    std::string path;            // decoded path, e.g. "/api/health"
    std::string raw_query;       // as received, without '?'
    Headers headers;
    std::string body;
    std::string remote_address;  // "host:port", IPv6 hosts in brackets
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
};

std::string_view ReasonPhrase(int status);

}  // namespace taruvo::http
