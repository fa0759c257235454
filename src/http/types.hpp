#pragma once
// Plain request and response records. Only server.cpp knows asio; every
// other piece of the HTTP layer works on these, so it compiles fast and can
// be tested without a socket.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taruvo::repository {
struct User;
}

namespace taruvo::http {

class BodyReservation;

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

// A request body the server wrote to an unlinked temporary file as it
// arrived, mapped read-only: pages stay backed by the file, so a body of a
// gigabyte does not need a gigabyte of memory.
class SpooledBody {
public:
    SpooledBody(int fd, const char* data, size_t size) : fd_(fd), data_(data), size_(size) {}
    ~SpooledBody();
    SpooledBody(const SpooledBody&) = delete;
    SpooledBody& operator=(const SpooledBody&) = delete;

    std::string_view view() const { return {data_, size_}; }
    int fd() const { return fd_; }
    // Drops the pages read so far from this process's resident memory; the
    // view stays valid and reads them from the file again when used.
    void release_pages() const;

private:
    int fd_;             // owned
    const char* data_;   // the mapping, or null for an empty body
    size_t size_;
};

struct Request {
    std::string method;          // upper case, e.g. "GET"
    std::string path;            // decoded path, e.g. "/api/health"
    std::string raw_query;       // as received, without '?'
    Headers headers;
    std::string body;            // empty when the body was spooled
    std::shared_ptr<const SpooledBody> spooled_body;  // set on routes that spool their body
    std::string remote_address;  // "host:port", IPv6 hosts in brackets
    // The share of the server's body memory that `body` holds; given back
    // when the request goes.
    std::shared_ptr<BodyReservation> body_reservation;
    // The account whose login was checked on the headers, before the body
    // was read; the access rules take it instead of looking it up again.
    std::shared_ptr<const repository::User> checked_user;

    // The body, wherever it was kept.
    std::string_view body_view() const { return spooled_body ? spooled_body->view() : std::string_view(body); }
};

// A part of an open file sent as the body: the server reads it in pieces
// while writing, so a large file never sits in memory whole.
struct FileBody {
    explicit FileBody(int fd) : fd(fd) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    int fd;  // owned: closed with the body
    int64_t offset = 0;
    int64_t length = 0;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    // When set, the body is this part of a file instead of `body`.
    std::shared_ptr<FileBody> file;

    size_t body_size() const { return file ? static_cast<size_t>(file->length) : body.size(); }
};

std::string_view ReasonPhrase(int status);

}  // namespace taruvo::http
