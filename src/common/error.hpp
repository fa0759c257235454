#pragma once
// Error values and Result<T>: every layer returns these instead of throwing.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace taruvo {

// What kind of failure an error is, so a handler can pick the status code
// without parsing message texts.
enum class ErrorKind {
    Internal,   // storage or file system failed
    NotFound,   // the record asked for does not exist ("no rows")
    Invalid,    // a rule refused the input; the message is for the user
    Unauthorized,
    Forbidden,
    TooManyRequests,  // refused for now; try again after retry_after
    Unavailable,      // the server is too busy for this now; try again after retry_after
};

// Said whenever the server is too busy for a request right now.
inline constexpr const char* kServerBusy = "Server sedang sibuk, silakan coba lagi sebentar.";

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;
    // For a refusal that lifts by itself: how long until trying again helps.
    std::chrono::seconds retry_after{0};

    static Error internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }
    static Error not_found(std::string message = "no rows") { return {ErrorKind::NotFound, std::move(message)}; }
    static Error invalid(std::string message) { return {ErrorKind::Invalid, std::move(message)}; }
    static Error busy(std::chrono::seconds retry_after) { return {ErrorKind::Unavailable, kServerBusy, retry_after}; }

    // Go-style wrapping: "prefix: cause", keeping the cause's kind.
    static Error wrap(std::string_view prefix, const Error& cause) {
        std::string text(prefix);
        text += ": ";
        text += cause.message;
        return {cause.kind, std::move(text), cause.retry_after};
    }
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace taruvo
