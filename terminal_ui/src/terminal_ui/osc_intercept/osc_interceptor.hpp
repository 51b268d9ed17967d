#pragma once
// Takes the shell reports (OSC 7, 9, 9;4, 133, 777 notify) out of a terminal's output before the engine sees it and
// passes every other byte on, other OSC sequences included. State is kept between chunks, so a report split across
// reads is handled as one: the result never depends on where the reads split the stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"
#include "terminal_engine/parser.hpp"

namespace terminal_ui::osc_intercept {

namespace osc_event {
struct WorkingDirectory {
    std::string path;
    friend bool operator==(const WorkingDirectory&, const WorkingDirectory&) = default;
};
struct Notification {
    std::string text;
    friend bool operator==(const Notification&, const Notification&) = default;
};
struct Progress {
    std::uint8_t state = 0;
    std::uint8_t value = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};
struct PromptStart {
    friend bool operator==(const PromptStart&, const PromptStart&) = default;
};
struct CommandStart {
    friend bool operator==(const CommandStart&, const CommandStart&) = default;
};
struct CommandExecuted {
    friend bool operator==(const CommandExecuted&, const CommandExecuted&) = default;
};
struct CommandFinished {
    std::optional<std::int32_t> exit_code;
    friend bool operator==(const CommandFinished&, const CommandFinished&) = default;
};
struct TitledNotification {
    std::string title;
    std::string body;
    friend bool operator==(const TitledNotification&, const TitledNotification&) = default;
};
}  // namespace osc_event

using OscEvent = std::variant<osc_event::WorkingDirectory, osc_event::Notification, osc_event::Progress,
                              osc_event::PromptStart, osc_event::CommandStart, osc_event::CommandExecuted,
                              osc_event::CommandFinished, osc_event::TitledNotification>;

class OscInterceptor {
public:
    // Longest payload collected; a longer sequence is dropped up to its terminator. The engine's own limit, so that
    // every sequence the engine would take (a clipboard store of up to that size) reaches it.
    static constexpr std::size_t kPayloadLimit = terminal_engine::Parser::kDefaultStringCap;

    struct Output {
        std::vector<std::uint8_t> bytes;  // for the engine, in stream order
        std::vector<OscEvent> events;     // taken out of this chunk, in stream order
        // For each event, how many of `bytes` stood before it in the stream.
        std::vector<std::size_t> event_offsets;
    };

    // The same as Output without copies: `bytes` is the chunk itself (or its start) when nothing was taken out of
    // it, which is the common case, and this interceptor's own buffer otherwise; `events` is its own list, which
    // the caller may move from. Both stay valid until the next call.
    struct Pass {
        std::span<const std::uint8_t> bytes;
        std::span<OscEvent> events;
        std::span<const std::size_t> event_offsets;  // as in Output
    };

    Pass pass(std::span<const std::uint8_t> chunk);
    Output process(std::span<const std::uint8_t> chunk);
    Output process(std::string_view chunk) { return process(quorvane_core::as_bytes(chunk)); }

    // One complete payload (without ESC ] and terminator); none when it is not a report this interceptor takes.
    static std::optional<OscEvent> parse_osc_payload(std::span<const std::uint8_t> payload);
    static std::optional<OscEvent> parse_osc_payload(std::string_view payload) {
        return parse_osc_payload(quorvane_core::as_bytes(payload));
    }
    // Appends ESC ] payload BEL.
    static void emit_osc_to_output(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& output);

private:
    enum class State : std::uint8_t { Ground, Escape, OscStart, OscBody, OscEscape, Discard, DiscardEscape };

    void finish();
    // CAN or SUB inside a sequence: it ends there, and none of it reaches the engine.
    void abort_sequence();

    // Bytes of the current chunk that go on as they are: while they continue the chunk's untouched start, only
    // that start's length grows; the first byte that does not (a report taken out, a held ESC given back) copies
    // the start into the buffer, and from there on everything is appended.
    void pass_run(const std::uint8_t* from, const std::uint8_t* to);
    std::vector<std::uint8_t>& copied_output();

    State state_ = State::Ground;
    std::vector<std::uint8_t> payload_;
    // Scratch of one call.
    const std::uint8_t* chunk_ = nullptr;
    std::size_t untouched_ = 0;
    bool copied_ = false;
    std::vector<std::uint8_t> output_;
    std::vector<OscEvent> events_;
    std::vector<std::size_t> event_offsets_;
};

// Decodes %XX escapes; the input unchanged when the decoded bytes are not UTF-8.
std::string percent_decode_path(std::string_view text);

}  // namespace terminal_ui::osc_intercept
