/*
 * Builds a terminal from an engine, a shared core and a backend, and carries out what the view
 * asks of it. The factories make the core and listener first, since the backend is built from them
 * and feeds the same core. Queries and edits run inside `with_term`, under the engine's lock;
 * scrolling, selection, resizing and clearing then call `note_change` after the lock is released.
 * Grid lines count from 0 at the top of the live screen and are negative in history, so viewport
 * rows are converted with the display offset.
 */
#include "terminal_ui/runtime/terminal.hpp"

#include <algorithm>

#include "terminal_ui/runtime/local_pty_backend.hpp"

namespace terminal_ui::runtime {

using terminal_engine::Point;
using terminal_engine::Side;
using terminal_engine::Term;
using terminal_engine::TermMode;

terminal_engine::Config engine_config(const TerminalRuntimeConfig& config) {
    terminal_engine::Config engine;
    engine.scrolling_history = config.scrollback_lines;
    engine.word_characters = config.word_characters;
    engine.default_cursor_style = terminal_engine::CursorStyle{
        config.block_cursor ? terminal_engine::CursorShape::Block : terminal_engine::CursorShape::Beam, false};
    // This setting and the next are fixed and do not come from the runtime configuration. OSC 52
    // is limited to copying, so a program can set the clipboard but not read it.
    engine.kitty_keyboard = true;
    engine.osc52 = terminal_engine::Osc52::OnlyCopy;
    return engine;
}

namespace {
// Takes the cell size from `size` but the counts from the arguments, since callers raise zero
// counts to 1 or keep the old height for a step. The product is computed in double, which holds
// the upper limit 4294967295 exactly; 80 columns of 8.5 pixels give 680.
terminal_engine::TerminalSize engine_size(const TerminalGeometry& size, std::size_t columns, std::size_t lines) {
    auto pixels = [](float cell, std::size_t count) {
        const double total = static_cast<double>(cell) * static_cast<double>(count);
        return static_cast<std::uint32_t>(std::clamp(total, 0.0, 4294967295.0));
    };
    return terminal_engine::TerminalSize{pixels(size.cell_width, columns), pixels(size.cell_height, lines),
                                         static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(lines)};
}
}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::create_with_core_backend(TerminalGeometry size,
                                                                     std::optional<WakeSender> wake,
                                                                     std::optional<TerminalRuntimeConfig> config,
                                                                     CoreBackendFactory factory) {
    const TerminalRuntimeConfig cfg = config ? std::move(*config) : TerminalRuntimeConfig{};
    // The two ends part here: the listener sends runtime events, and the terminal keeps the
    // receiver that the view reads.
    auto [sender, receiver] = ui::channel<RuntimeEvent>();
    JsonEventListener listener(std::move(sender), std::move(wake));
    // A geometry of 0 by 0 still gives a grid of 1 by 1. The terminal stores the size as it was
    // asked for, not the raised one.
    const std::size_t columns = std::max<std::size_t>(size.columns, 1);
    const std::size_t lines = std::max<std::size_t>(size.lines, 1);
    auto term =
        std::make_unique<Term>(engine_config(cfg), engine_size(size, columns, lines), listener.engine_listener());
    auto core = std::make_shared<TerminalCore>(std::move(term));
    // The factory gets copies of the core pointer and the listener, so a backend can feed output
    // before the `Terminal` object exists. If it fails, no terminal is made and its error is
    // passed on.
    auto backend = factory(core, listener);
    if (!backend) return std::unexpected(std::move(backend.error()));
    return std::unique_ptr<Terminal>(new Terminal(std::move(core), std::move(listener), std::move(*backend),
                                                  std::move(receiver), size, cfg.query_colors));
}

Result<std::unique_ptr<Terminal>> Terminal::create_with_backend(TerminalGeometry size, std::optional<WakeSender> wake,
                                                                std::optional<TerminalRuntimeConfig> config,
                                                                HostBackendFactory factory) {
    // Capturing `factory` by reference holds because the lambda is called before
    // `create_with_core_backend` returns and is not kept.
    return create_with_core_backend(size, std::move(wake), std::move(config),
                                    [&](std::shared_ptr<TerminalCore> core, JsonEventListener listener) {
                                        return factory(TerminalBackendHost(std::move(core), std::move(listener)));
                                    });
}

Result<std::unique_ptr<Terminal>> Terminal::create(TerminalGeometry size, std::optional<std::string> working_directory,
                                                   std::optional<WakeSender> wake,
                                                   std::optional<LocalShellOptions> options,
                                                   std::optional<TerminalRuntimeConfig> config,
                                                   std::optional<std::string> command) {
    // Resolved once here, because both the engine setup and the local backend read the same
    // configuration.
    const TerminalRuntimeConfig cfg = config ? std::move(*config) : TerminalRuntimeConfig{};
    return create_with_core_backend(
        size, std::move(wake), cfg, [&](std::shared_ptr<TerminalCore> core, JsonEventListener listener) {
            auto backend = LocalPtyBackend::create(std::move(core), std::move(listener), size, working_directory,
                                                   options, cfg, command);
            // The result is rebuilt around the base class, as the factory's signature requires.
            if (!backend) return Result<std::unique_ptr<TerminalBackend>>(std::unexpected(std::move(backend.error())));
            return Result<std::unique_ptr<TerminalBackend>>(std::move(*backend));
        });
}

Terminal::Terminal(std::shared_ptr<TerminalCore> core, JsonEventListener listener,
                   std::unique_ptr<TerminalBackend> backend, RuntimeEventReceiver events, TerminalGeometry size,
                   TerminalQueryColors query_colors)
    : core_(std::move(core)),
      listener_(std::move(listener)),
      backend_(std::move(backend)),
      events_(std::move(events)),
      size_(size),
      query_colors_(std::move(query_colors)) {}

Terminal::~Terminal() {
    if (backend_) backend_->shutdown();
}

Result<void> Terminal::replace_backend(HostBackendFactory factory, std::string_view marker) {
    if (backend_) backend_->shutdown();
    TerminalBackendHost host(core_, listener_);
    // The main screen, the default pen, no mouse or focus reports, no bracketed paste, normal cursor keys and a
    // visible cursor: the next program starts from what a new terminal offers, below what the last one left.
    std::string text =
        "\x1b[?1049l\x1b[0m\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1006l\x1b[?2004l"
        "\x1b[?1l\x1b[?25h\r\n";
    text += marker;
    text += "\r\n";
    // Fed before the factory runs, because a new backend may push output as soon as it exists;
    // this keeps the marker above that output.
    host.feed_output(text);
    auto made = factory(std::move(host));
    // The mode resets and the marker have already reached the screen by now and stay there after a
    // failure.
    if (!made) return std::unexpected(std::move(made.error()));
    backend_ = std::move(*made);
    // The factory is handed only the host, so this call gives the new backend the current
    // geometry.
    backend_->resize(size_);
    return {};
}

// ------------------------------------------------------------------ modes and cursor

MouseMode Terminal::mouse_mode() const {
    // The mode is read once under the lock, so all the flags below describe the same moment.
    const auto mode = with_term([](Term& t) { return t.mode(); });
    MouseMode m;
    m.click = contains(mode, TermMode::MouseReportClick);
    m.drag = contains(mode, TermMode::MouseDrag);
    m.motion = contains(mode, TermMode::MouseMotion);
    m.active = m.click || m.drag || m.motion;
    m.sgr = contains(mode, TermMode::SgrMouse);
    m.utf8 = contains(mode, TermMode::Utf8Mouse);
    return m;
}

KeyboardMode Terminal::keyboard_mode() const {
    const auto mode = with_term([](Term& t) { return t.mode(); });
    KeyboardMode k;
    k.app_cursor = contains(mode, TermMode::AppCursor);
    k.disambiguate_escape_codes = contains(mode, TermMode::DisambiguateEscCodes);
    k.report_event_types = contains(mode, TermMode::ReportEventTypes);
    k.report_alternate_keys = contains(mode, TermMode::ReportAlternateKeys);
    k.report_all_keys_as_escape_codes = contains(mode, TermMode::ReportAllKeysAsEsc);
    k.report_associated_text = contains(mode, TermMode::ReportAssociatedText);
    return k;
}

bool Terminal::bracketed_paste_mode() const {
    return with_term([](Term& t) { return contains(t.mode(), TermMode::BracketedPaste); });
}

bool Terminal::alternate_screen_mode() const {
    return with_term([](Term& t) { return contains(t.mode(), TermMode::AltScreen); });
}

bool Terminal::alternate_scroll_mode() const {
    return with_term([](Term& t) { return contains(t.mode(), TermMode::AltScreen | TermMode::AlternateScroll); });
}

CursorState Terminal::cursor_state() const {
    return with_term([](Term& t) {
        const auto& grid = t.grid();
        CursorState state;
        state.column = grid.cursor.point.column;
        state.line = grid.cursor.point.line + static_cast<std::int32_t>(grid.display_offset());
        const bool outside = state.line < 0 || state.line >= static_cast<std::int32_t>(grid.screen_lines());
        switch (t.cursor_style().shape) {
            case terminal_engine::CursorShape::Block:
                state.kind = CursorKind::Block;
                break;
            // `CursorKind` has no underline, so that shape is shown as a beam.
            case terminal_engine::CursorShape::Underline:
            case terminal_engine::CursorShape::Beam:
                state.kind = CursorKind::Beam;
                break;
            case terminal_engine::CursorShape::Hidden:
                state.kind = CursorKind::Hidden;
                break;
        }
        // Comes after the switch so that it overrides whatever shape the program chose.
        if (outside) state.kind = CursorKind::Hidden;
        return state;
    });
}

TerminalPoint Terminal::cursor_position() const {
    return with_term([](Term& t) {
        const TerminalPoint cursor = terminal_cursor_point(t);
        // Only the line is raised to 0; the column is passed on as it is.
        return TerminalPoint{std::max(cursor.line, 0), cursor.column};
    });
}

// ------------------------------------------------------------------ scrolling

ScrollState Terminal::scroll_state() const {
    return with_term([](Term& t) {
        const auto& grid = t.grid();
        // The counts are unsigned, so the comparison keeps the subtraction from wrapping. With
        // 1024 lines in all and 24 on screen the history is 1000.
        return ScrollState{grid.display_offset(),
                           grid.total_lines() > grid.screen_lines() ? grid.total_lines() - grid.screen_lines() : 0};
    });
}

bool Terminal::scroll_display(std::int32_t delta) {
    if (delta == 0) return false;
    const bool moved = with_term([&](Term& t) { return t.scroll_display(delta); });
    // A change is noted only if the view really moved, so scrolling against either end causes
    // none.
    if (moved) core_->note_change();
    return moved;
}

bool Terminal::scroll_to_bottom() {
    // At the bottom already, the first test fails and the engine is not asked to scroll.
    const bool moved = with_term([](Term& t) { return t.grid().display_offset() != 0 && t.scroll_to_bottom(); });
    if (moved) core_->note_change();
    return moved;
}

namespace {
Point point_from_cell(std::uint16_t column, std::uint16_t row, std::size_t display_offset) {
    const std::int32_t r = std::max<std::int32_t>(row - 1, 0);
    const std::size_t c = column > 0 ? column - 1u : 0u;
    return Point{r - static_cast<std::int32_t>(display_offset), c};
}
}  // namespace

TerminalPoint Terminal::point_from_viewport_cell(std::uint16_t column, std::uint16_t row) const {
    const auto offset = with_term([](Term& t) { return t.grid().display_offset(); });
    const auto p = point_from_cell(column, row, offset);
    return TerminalPoint{p.line, p.column};
}

// ------------------------------------------------------------------ selection

namespace {
// Picks the sides so that both end cells are included whichever way the selection runs. Dragging
// back from column 5 to column 2 starts on the right of 5 and ends on the left of 2, which covers
// columns 2 to 5.
void set_selection(Term& t, SelectionType type, Point start, Point end) {
    const bool reversed = end < start;
    terminal_engine::Selection selection(type, start, reversed ? Side::Right : Side::Left);
    selection.update(end, reversed ? Side::Left : Side::Right);
    t.selection = selection;
}
}  // namespace

std::u32string Terminal::word_characters() const {
    return with_term([](Term& t) { return t.config().word_characters; });
}

void Terminal::set_word_characters(std::u32string characters) {
    with_term([&](Term& t) { t.set_word_characters(std::move(characters)); });
}

bool Terminal::select_all() {
    const bool selected = with_term([](Term& t) {
        const auto& grid = t.grid();
        // An empty grid is refused because `columns() - 1` below would wrap around.
        if (grid.columns() == 0 || grid.screen_lines() == 0) return false;
        // Starts at the oldest history line, not at the top of the view.
        set_selection(t, SelectionType::Simple, Point{grid.topmost_line(), 0},
                      Point{grid.bottommost_line(), grid.columns() - 1});
        return true;
    });
    core_->note_change();
    return selected;
}

void Terminal::clear_selection() {
    with_term([](Term& t) { t.selection.reset(); });
    core_->note_change();
}

void Terminal::set_selection_with_points(SelectionType type, TerminalPoint start, TerminalPoint end) {
    with_term([&](Term& t) { set_selection(t, type, Point{start.line, start.column}, Point{end.line, end.column}); });
    core_->note_change();
}

void Terminal::set_viewport_selection_with_type(SelectionType type, std::uint16_t start_column, std::uint16_t start_row,
                                                std::uint16_t end_column, std::uint16_t end_row) {
    with_term([&](Term& t) {
        // The offset is read under the same lock that sets the selection, so scrolling cannot
        // shift the cells in between.
        const auto offset = t.grid().display_offset();
        set_selection(t, type, point_from_cell(start_column, start_row, offset),
                      point_from_cell(end_column, end_row, offset));
    });
    core_->note_change();
}

// Clips the engine's selection to the visible rows and returns it in 1-based cells, or nothing
// when no part of it is in view.
std::optional<ViewportSelection> Terminal::viewport_selection() const {
    return with_term([](Term& t) -> std::optional<ViewportSelection> {
        if (!t.selection) return std::nullopt;
        const auto range = t.selection_range();
        if (!range) return std::nullopt;
        const auto& grid = t.grid();
        const auto columns = grid.columns();
        const auto lines = grid.screen_lines();
        if (columns == 0 || lines == 0) return std::nullopt;
        const auto d = static_cast<std::int32_t>(grid.display_offset());
        // Visible grid lines run from -d to lines - 1 - d: with 24 rows and an offset of 10, from
        // -10 to 13.
        const std::int32_t first_visible = -d;
        const std::int32_t last_visible = static_cast<std::int32_t>(lines) - 1 - d;
        if (range->end.line < first_visible || range->start.line > last_visible) return std::nullopt;
        Point start = range->start;
        Point end = range->end;
        const bool clipped_above = start.line < first_visible;
        const bool clipped_below = end.line > last_visible;
        start.line = std::max(start.line, first_visible);
        end.line = std::min(end.line, last_visible);
        // A block keeps its own columns on every row, so clipping rows leaves them alone and only
        // the right edge is held inside the grid.
        if (range->is_block) {
            end.column = std::min(end.column, columns - 1);
            if (start.column > end.column) return std::nullopt;
        } else {
            // A running selection that goes on past the view fills its last visible row to the
            // end, and one that began above the view starts at column 0.
            if (clipped_below) end.column = columns - 1;
            if (clipped_above) start.column = 0;
            if ((clipped_above || clipped_below) && start.line == end.line && start.column > end.column)
                return std::nullopt;
        }
        // Back to viewport rows: line -6 with an offset of 10 is row 5, and column 4 becomes 5.
        return ViewportSelection{start.column + 1, static_cast<std::size_t>(start.line + d) + 1, end.column + 1,
                                 static_cast<std::size_t>(end.line + d) + 1};
    });
}

std::optional<std::string> Terminal::selection_text() const {
    return with_term([](Term& t) { return t.selection_text(); });
}

// ------------------------------------------------------------------ painting

TerminalDamage Terminal::take_damage_snapshot() {
    struct Shape {
        std::size_t columns, lines, offset;
    };
    const auto shape = with_term([](Term& t) {
        return Shape{t.grid().columns(), t.grid().screen_lines(), t.grid().display_offset()};
    });
    const auto report = with_term([](Term& t) {
        // Reading and resetting share one lock, so damage that arrives between the two cannot be
        // lost.
        auto damage = t.damage();
        t.reset_damage();
        return damage;
    });
    if (report.full) return FullDamage{};
    // While the view is scrolled back, damaged lines are not mapped to viewport rows: any damage
    // repaints everything, and none gives an empty list.
    if (shape.offset != 0) {
        if (!report.lines.empty()) return FullDamage{};
        return std::vector<DamagedLine>{};
    }
    std::vector<DamagedLine> lines;
    if (shape.columns == 0 || shape.lines == 0) return lines;
    const std::size_t last_column = shape.columns - 1;
    for (const auto& bounds : report.lines) {
        if (bounds.line >= shape.lines) continue;
        // Each span is widened by one cell on both sides and kept inside the row. In 80 columns, 3
        // to 7 becomes 2 to 8, while 0 to 79 stays as it is.
        const std::size_t first = std::min(bounds.left > 0 ? bounds.left - 1 : 0, last_column);
        const std::size_t last = std::min(bounds.right + 1, last_column);
        // Drops spans that are still reversed after widening, such as left 79 and right 0, which
        // give 78 and 1.
        if (last < first) continue;
        lines.push_back(DamagedLine{bounds.line, first, last});
    }
    return lines;
}

quorvane_core::terminal::TerminalSnapshot Terminal::snapshot() const {
    return with_term([](Term& t) { return quorvane_core::terminal::snapshot_from_term(t); });
}

// ------------------------------------------------------------------ edits

void Terminal::resize(TerminalGeometry size) {
    // Stored as given, zeros included; only the grid below is held to at least 1 by 1.
    size_ = size;
    // The shell side learns the size before the grid changes, so its redraw matches the new grid.
    backend_->resize(size);
    // Both resizing steps happen under one lock, so a reader cannot see the grid between them.
    with_term([&](Term& t) {
        const std::size_t columns = std::max<std::size_t>(size.columns, 1);
        const std::size_t lines = std::max<std::size_t>(size.lines, 1);
        const std::size_t current_lines = t.screen_lines();
        // Narrowing first at the old height keeps reflow from pulling history lines into the taller screen.
        if (columns < t.columns() && current_lines < lines) t.resize(engine_size(size, columns, current_lines));
        t.resize(engine_size(size, columns, lines));
    });
    core_->note_change();
}

void Terminal::clear_scrollback_and_screen() {
    with_term([](Term& t) { t.clear_scrollback_and_screen(); });
    core_->note_change();
}

}  // namespace terminal_ui::runtime
