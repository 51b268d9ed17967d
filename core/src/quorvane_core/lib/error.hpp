#pragma once
// Errors as values: a message plus the chain of causes that led to it.
//
// `Error::context` wraps an error in an outer message, so a failure reads from the most general step down to the
// root cause. Formatting with "{}" gives the outermost message only (the text a screen shows); "{:#}" gives the
// whole chain joined with ": " (the text a log line wants), e.g. "a: b: c".

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_core {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    template <typename... Args>
    static Error format(fmt::format_string<Args...> text, Args&&... args) {
        return Error(fmt::format(text, std::forward<Args>(args)...));
    }

    // The outermost message: the text the failing operation defines.
    const std::string& message() const noexcept { return message_; }

    // The error this one wraps, or null at the root of the chain.
    const Error* cause() const noexcept { return cause_.get(); }

    // The innermost error of the chain (this one when it has no cause).
    const Error& root_cause() const noexcept;

    // A new error whose message is `outer` and whose cause is this error.
    Error context(std::string outer) const&;
    Error context(std::string outer) &&;

    // Every message from the outermost to the root.
    std::vector<std::string> chain() const;

    // The messages of the chain joined with ": ".
    std::string chain_text() const;

    friend bool operator==(const Error& a, const Error& b) noexcept;

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// `return fail("...")` from a function returning Result<T>.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

template <typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> text, Args&&... args) {
    return std::unexpected<Error>(Error::format(text, std::forward<Args>(args)...));
}

// Wraps the error of a failed result in `outer`; a success passes through unchanged.
template <typename T>
Result<T> with_context(Result<T> result, std::string_view outer) {
    if (result) {
        return result;
    }
    return std::unexpected<Error>(std::move(result.error()).context(std::string(outer)));
}

}  // namespace quorvane_core

template <>
struct fmt::formatter<quorvane_core::Error> {
    bool alternate = false;

    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        if (it != ctx.end() && *it != '}') {
            throw fmt::format_error("invalid format for Error: use {} or {:#}");
        }
        return it;
    }

    auto format(const quorvane_core::Error& error, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "{}", alternate ? error.chain_text() : error.message());
    }
};
