#pragma once
// The runtime handle of one terminal tab: the shared core over the engine, the backend of the shell side and the
// receiving end of the runtime events. The view never touches the engine directly; it asks and tells through the
// operations below, each of which holds the engine's lock for its own duration only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/terminal/snapshot.hpp"
#include "quorvane_core/terminal/terminal_core.hpp"
#include "terminal_engine/selection.hpp"
#include "terminal_ui/runtime/backend.hpp"
#include "terminal_ui/runtime/config.hpp"
#include "terminal_ui/runtime/events.hpp"

namespace terminal_ui::runtime {

using quorvane_core::Result;
using terminal_engine::SelectionType;

struct MouseMode {
    bool active = false;  // any of click, drag and motion reporting
    bool click = false;
    bool drag = false;
    bool motion = false;
    bool sgr = false;
    bool utf8 = false;
    friend bool operator==(const MouseMode&, const MouseMode&) = default;
};

struct KeyboardMode {
    bool app_cursor = false;
    bool disambiguate_escape_codes = false;
    bool report_event_types = false;
    bool report_alternate_keys = false;
    bool report_all_keys_as_escape_codes = false;
    bool report_associated_text = false;
    friend bool operator==(const KeyboardMode&, const KeyboardMode&) = default;
};

enum class CursorKind : std::uint8_t { Beam, Block, Hidden };

struct CursorState {
    std::size_t column = 0;
    std::int32_t line = 0;  // viewport line
    CursorKind kind = CursorKind::Block;
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct ScrollState {
    std::size_t display_offset = 0;
    std::size_t history_size = 0;
    friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

// 1-based viewport cells.
struct ViewportSelection {
    std::size_t start_column = 0;
    std::size_t start_row = 0;
    std::size_t end_column = 0;
    std::size_t end_row = 0;
    friend bool operator==(const ViewportSelection&, const ViewportSelection&) = default;
};

struct DamagedLine {
    std::size_t line = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const DamagedLine&, const DamagedLine&) = default;
};
struct FullDamage {
    friend bool operator==(const FullDamage&, const FullDamage&) = default;
};
using TerminalDamage = std::variant<FullDamage, std::vector<DamagedLine>>;

class Terminal {
public:
    // Builds the backend from the terminal's core and listener; used for the local shell.
    using CoreBackendFactory = std::function<Result<std::unique_ptr<TerminalBackend>>(
        std::shared_ptr<TerminalCore> core, JsonEventListener listener)>;
    // Builds a backend that pushes output through a host from a thread of its own (SSH).
    using HostBackendFactory = std::function<Result<std::unique_ptr<TerminalBackend>>(TerminalBackendHost host)>;

    // A local-shell terminal (a one-off command instead of the shell when `command` is given).
    static Result<std::unique_ptr<Terminal>> create(TerminalGeometry size, std::optional<std::string> working_directory,
                                                    std::optional<WakeSender> wake,
                                                    std::optional<LocalShellOptions> options,
                                                    std::optional<TerminalRuntimeConfig> config,
                                                    std::optional<std::string> command);

    static Result<std::unique_ptr<Terminal>> create_with_backend(TerminalGeometry size, std::optional<WakeSender> wake,
                                                                 std::optional<TerminalRuntimeConfig> config,
                                                                 HostBackendFactory factory);

    static Result<std::unique_ptr<Terminal>> create_with_core_backend(TerminalGeometry size,
                                                                      std::optional<WakeSender> wake,
                                                                      std::optional<TerminalRuntimeConfig> config,
                                                                      CoreBackendFactory factory);

    // Shuts the backend down first.
    ~Terminal();

    // Puts a new backend behind the same screen and history (an SSH session connected again): the old backend is shut
    // down, the modes its program left on are reset, `marker` is written on a line of its own below what is shown,
    // and the new backend's output follows it. When the factory fails the terminal keeps the old, shut-down backend.
    Result<void> replace_backend(HostBackendFactory factory, std::string_view marker);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::shared_ptr<TerminalCore>& core() const { return core_; }
    const TerminalBackend& backend() const { return *backend_; }
    RuntimeEventReceiver& events() { return events_; }
    const std::shared_ptr<std::atomic<bool>>& wake_pending() const { return listener_.wake_pending(); }
    const JsonEventListener& listener() const { return listener_; }
    const TerminalGeometry& size() const { return size_; }
    const TerminalQueryColors& query_colors() const { return query_colors_; }
    void set_query_colors(TerminalQueryColors colors) { query_colors_ = std::move(colors); }
    // The characters a double click takes as part of a word besides letters and digits.
    std::u32string word_characters() const;
    void set_word_characters(std::u32string characters);

    // --- Modes and cursor ---
    MouseMode mouse_mode() const;
    KeyboardMode keyboard_mode() const;
    bool bracketed_paste_mode() const;
    bool alternate_screen_mode() const;
    // On the alternate screen with alternate scroll (1007, on unless the program turned it off): the wheel sends
    // cursor keys there, as the screen has no history of its own.
    bool alternate_scroll_mode() const;
    CursorState cursor_state() const;
    TerminalPoint cursor_position() const;

    // --- Scrolling ---
    ScrollState scroll_state() const;
    bool scroll_display(std::int32_t delta);
    bool scroll_to_bottom();
    TerminalPoint point_from_viewport_cell(std::uint16_t column, std::uint16_t row) const;

    // --- Selection ---
    bool select_all();
    void clear_selection();
    void set_selection_with_points(SelectionType type, TerminalPoint start, TerminalPoint end);
    void set_viewport_selection_with_type(SelectionType type, std::uint16_t start_column, std::uint16_t start_row,
                                          std::uint16_t end_column, std::uint16_t end_row);
    std::optional<ViewportSelection> viewport_selection() const;
    std::optional<std::string> selection_text() const;

    // --- Painting ---
    TerminalDamage take_damage_snapshot();
    quorvane_core::terminal::TerminalSnapshot snapshot() const;

    // --- Edits ---
    void resize(TerminalGeometry size);
    void clear_scrollback_and_screen();

private:
    Terminal(std::shared_ptr<TerminalCore> core, JsonEventListener listener, std::unique_ptr<TerminalBackend> backend,
             RuntimeEventReceiver events, TerminalGeometry size, TerminalQueryColors query_colors);

    template <typename F>
    decltype(auto) with_term(F&& f) const {
        return core_->with_term(std::forward<F>(f));
    }

    std::shared_ptr<TerminalCore> core_;
    JsonEventListener listener_;
    std::unique_ptr<TerminalBackend> backend_;
    RuntimeEventReceiver events_;
    TerminalGeometry size_;
    TerminalQueryColors query_colors_;
};

// The engine configuration of a new terminal.
terminal_engine::Config engine_config(const TerminalRuntimeConfig& config);

}  // namespace terminal_ui::runtime
