/*
 * Draws a terminal and keeps the drawing in step with its runtime. A wake message reaches the view
 * through a task started in `finish_init`; `render` then applies the providers, drains the events,
 * lays out the grid, resizes the terminal to it and builds the elements. Two shortcuts repaint
 * parts of the last frame instead: `show_cursor_phase` for the blinking cursor and
 * `repaint_changed_rows` for changed cells. Both depend on `last_drawn_frame_` matching the
 * window's frame count. Building the grid's inputs takes the terminal's damage, so damage that was
 * taken but not painted must be followed by a reset of the render cache.
 */
#include "terminal_ui/view/terminal_view.hpp"

#include <algorithm>
#include <cmath>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/grid/terminal_grid.hpp"
#include "terminal_ui/view/context_menu.hpp"
#include "terminal_ui/view/line_text.hpp"
#include "terminal_ui/view/terminal_bounds_element.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/cursor_blink/cursor_blink.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"

namespace terminal_ui::view {

namespace {

namespace scrollbar = ui_primitives::vertical_scrollbar;

// The terminal's thumb: wider set in than the kit's default, and fainter when no theme gives its colours.
constexpr float kScrollbarWidth = 8;
// Together with the thumb's width this takes 12 of the 16 pixels in `kScrollbarLaneWidth`; larger
// values need a wider lane in the layout as well.
constexpr float kScrollbarInset = 4;
constexpr float kScrollbarMinThumb = 24;

// Takes colours alone from the theme. The theme's width, inset and minimum thumb height are
// ignored, so the bar keeps fitting the lane the layout reserves.
scrollbar::VerticalScrollbarStyle terminal_scrollbar_style(
    const std::optional<scrollbar::VerticalScrollbarStyle>& theme, ui::Hsla background) {
    scrollbar::VerticalScrollbarStyle style;
    style.width = kScrollbarWidth;
    style.inset = kScrollbarInset;
    style.min_thumb_height = kScrollbarMinThumb;
    if (theme) {
        style.thumb_color = theme->thumb_color;
        style.thumb_hover_color = theme->thumb_hover_color;
        style.thumb_active_color = theme->thumb_active_color;
    } else {
        // Lightness 1 makes these white, and only the opacity rises from resting to hovered to
        // dragged, so the thumb shows on a dark background.
        style.thumb_color = {0, 0, 1, 0.18f};
        style.thumb_hover_color = {0, 0, 1, 0.30f};
        style.thumb_active_color = {0, 0, 1, 0.42f};
    }
    // Rows slide under the edges in the terminal's own background unless the theme names a fade colour.
    style.edge_fade_color = theme && theme->edge_fade_color ? theme->edge_fade_color : std::optional(background);
    return style;
}

}  // namespace

namespace {

// One instance per action type gives the key table a plain function pointer to store. The context
// is the one `render` sets on the root element, which ties these keys to a terminal.
template <typename A>
ui::KeyBinding terminal_binding(std::string_view key) {
    return ui::KeyBinding::of<A>(key, kTerminalKeyContext, ui::SecondaryKey::ctrl_shift);
}

}  // namespace

std::span<const TerminalOwnKey> terminal_own_keys() {
    // Static storage keeps the returned span valid after the call. Font size up appears twice
    // because `=` and `+` are separate key names, though many keyboards have both on one key.
    static constexpr TerminalOwnKey kKeys[] = {
        {"secondary-c", "Terminal copy", &terminal_binding<Copy>},
        {"secondary-v", "Terminal paste", &terminal_binding<Paste>},
        {"secondary-a", "Terminal select all", &terminal_binding<SelectAll>},
        {"secondary-f", "Terminal find", &terminal_binding<OpenFind>},
        {"shift-pageup", "Terminal scroll up a page", &terminal_binding<ScrollPageUp>},
        {"shift-pagedown", "Terminal scroll down a page", &terminal_binding<ScrollPageDown>},
        {"ctrl-=", "Terminal font size up", &terminal_binding<IncreaseFontSize>},
        {"ctrl-+", "Terminal font size up", &terminal_binding<IncreaseFontSize>},
        {"ctrl--", "Terminal font size down", &terminal_binding<DecreaseFontSize>},
        {"ctrl-0", "Terminal font size reset", &terminal_binding<ResetFontSize>},
    };
    return kKeys;
}

// Puts the terminal's own keys first and then one `Clear` binding for each entry of `clear_keys`;
// an empty span leaves `Clear` without a key.
std::vector<ui::KeyBinding> terminal_key_bindings(std::span<const std::string_view> clear_keys) {
    std::vector<ui::KeyBinding> bindings;
    for (const TerminalOwnKey& key : terminal_own_keys()) bindings.push_back(key.binding(key.key));
    for (std::string_view key : clear_keys) bindings.push_back(terminal_binding<Clear>(key));
    return bindings;
}

std::vector<ui::KeyBinding> terminal_key_bindings() {
    const std::string_view clear[] = {kDefaultClearKey};
    return terminal_key_bindings(clear);
}

// Builds the view around a running terminal and starts the task that listens for its wake
// messages. That task holds the view weakly, so it does not keep a closed terminal alive.
TerminalView TerminalView::finish_init(std::unique_ptr<runtime::Terminal> terminal, runtime::WakeReceiver wake,
                                       ui::Context<TerminalView>& cx) {
    TerminalView view;
    // Read before the terminal is moved into the view, after which the local pointer is null.
    view.working_directory_ = terminal->backend().autocomplete_working_directory();
    view.terminal_ = std::move(terminal);
    // Starts without a provider; `set_autocomplete_provider` later replaces the whole cycle and
    // reuses the stored directory.
    view.autocomplete_ = AutocompleteCycle(std::nullopt, view.working_directory_);
    view.paint_cache_ = std::make_shared<grid::TerminalGridPaintCache>();
    // The first change of phase comes a full interval after creation, not at the first tick.
    view.cursor_blink_deadline_ = cx.now() + view.cursor_blink_interval_;

    // One wake message follows every runtime event; a burst is folded into one drain.
    cx.spawn([wake = std::move(wake)](ui::WeakEntity<TerminalView> self, ui::App& app) mutable -> ui::Task<void> {
          // The task ends when `recv` yields false. The inner loop discards messages already
          // queued, which loses nothing because a single call of `on_wake` serves them all.
          while (co_await wake.recv()) {
              while (wake.try_recv()) {
              }
              // A failed update means the view is gone, so there is nobody left to wake.
              if (!self.update(app, [](TerminalView& v, ui::Context<TerminalView>& c) { v.on_wake(c); })) co_return;
          }
      }).detach();
    return view;
}

TerminalView::~TerminalView() = default;

// Joins the visible rows with line breaks, without the blanks at each row's end and without a
// final break. Empty rows still count: rows holding "ab", nothing and "c" give "ab", an empty line
// and "c".
std::string TerminalView::screen_text() const {
    const GridSize size = terminal_grid_size(*terminal_);
    std::string out;
    for (std::size_t row = 0; row < size.rows; ++row) {
        if (row > 0) out.push_back('\n');
        const RowText text = row_text_from_terminal(*terminal_, static_cast<std::int64_t>(row), size.columns);
        std::size_t end = text.size();
        while (end > 0 && is_blank(text[end - 1])) --end;
        out += row_text_utf8(text, 0, end);
    }
    return out;
}

// The terminal's own selection comes first. The view's viewport selection is read from the cells
// only when the terminal reports none, and the result is empty when neither exists.
std::optional<std::string> TerminalView::selected_text() const {
    if (auto text = terminal_->selection_text()) return text;
    if (auto painted = selection_.selection_for_paint(*terminal_))
        return selected_text_from_viewport_selection(*terminal_, *painted);
    return std::nullopt;
}

// The backend is prepared before the new cycle can ask it for anything, and not at all when the
// provider is removed. Replacing the cycle also drops a completion in progress.
void TerminalView::set_autocomplete_provider(std::optional<TerminalAutocompleteProvider> provider) {
    if (provider) terminal_->backend().prepare_autocomplete();
    autocomplete_ = AutocompleteCycle(std::move(provider), working_directory_);
}

// ---- Render.

ui::Font TerminalView::current_font(ui::App& app) const {
    // A provider's font replaces the configured one entirely, but its weight is overridden either
    // way, so the cell width is measured and the grid drawn from the same normal weight.
    ui::Font font = font_provider_ ? font_provider_(app) : config_.font;
    font.weight = ui::FontWeight::normal();
    return font;
}

// Resolves rems against the window before adding the zoom, which is in pixels: 14 configured with
// a zoom of 2 gives 16, if the limits admit it.
float TerminalView::current_font_size(ui::Window& window, ui::App& app) const {
    const FontSize size = font_size_provider_ ? font_size_provider_(app) : config_.font_size;
    const float configured = size.to_pixels(window.rem_size());
    // Without zoom the limits do not apply, so a configured size outside them is kept as it is.
    if (font_zoom_ == 0) return configured;
    return std::clamp(configured + font_zoom_, kMinZoomedFontSize, kMaxZoomedFontSize);
}

std::optional<TerminalLayout> TerminalView::terminal_layout(ui::Window& window, ui::App& app) const {
    // Before the view's bounds are known there is no layout, and `render` leaves out the grid and
    // its scrollbar.
    if (!grid_bounds_) return std::nullopt;
    const float font_size = current_font_size(window, app);
    ui::TextSystem& text = window.text_system();
    const float advance = text.advance(text.font_id(current_font(app)), font_size, U'M');
    // The row height follows from the font size, not from font metrics: 14 pixels at a factor of
    // 1.2 make rows of 16.8. Since the zoomed size is used, zooming changes the number of columns
    // and rows.
    return layout_terminal(grid_bounds_->size, config_.padding, advance, font_size * config_.line_height);
}

// Needed when cells must look different without the terminal reporting damage, as after a palette
// change, and when damage was taken but could not be painted.
void TerminalView::reset_render_cache() { render_cache_.reset(); }

// Pulls the current settings from the installed providers. Each value is compared with the one in
// use first, because this runs on every render and an unconditional cache reset would rebuild all
// rows each time.
void TerminalView::apply_providers(ui::App& app) {
    if (palette_provider_) {
        const TerminalPalette palette = palette_provider_(app);
        if (config_.palette_differs(palette)) {
            config_.set_palette(palette);
            // The terminal answers colour queries from its own set, so programs would be told the
            // old colours if this were left out.
            terminal_->set_query_colors(config_.query_colors());
            reset_render_cache();
        }
    }
    if (bold_is_bright_provider_) {
        const bool bright = bold_is_bright_provider_(app);
        if (bright != config_.bold_is_bright) {
            config_.bold_is_bright = bright;
            reset_render_cache();
        }
    }
    // Word characters do not change how cells are drawn, so the cache stays. The last applied
    // value is remembered to avoid passing the same set to the terminal on every render.
    if (word_characters_provider_) {
        std::u32string characters = word_characters_provider_(app);
        if (characters != applied_word_characters_) {
            terminal_->set_word_characters(characters);
            applied_word_characters_ = std::move(characters);
        }
    }
}

// Starts the blink task unless one is running. The first callback gives the time left until the
// next phase, the second acts when that time has passed. Either can end the task, and whichever
// does must clear `cursor_blink_task_started_`, or no later render could start a new one.
void TerminalView::ensure_cursor_blink_task(ui::Context<TerminalView>& cx) {
    if (cursor_blink_task_started_ || !config_.cursor_blink) return;
    cursor_blink_task_started_ = true;
    ui_primitives::cursor_blink::spawn_cursor_blink_task<TerminalView>(
        cx,
        [](TerminalView& v, ui::Context<TerminalView>& c) -> std::optional<ui::Duration> {
            // Blinking may be switched off while the task runs; the cursor is then left visible,
            // not frozen in the hidden phase.
            if (!v.config_.cursor_blink) {
                v.cursor_visible_ = true;
                v.cursor_blink_task_started_ = false;
                return std::nullopt;
            }
            return v.cursor_blink_deadline_ - c.now();
        },
        [](TerminalView& v, ui::Context<TerminalView>& c) {
            if (!v.config_.cursor_blink) {
                // A redraw is needed only if the cursor was in its hidden phase at that moment.
                if (!v.cursor_visible_) c.notify();
                v.cursor_visible_ = true;
                v.cursor_blink_task_started_ = false;
                return false;
            }
            // `restart_cursor_blink` may have moved the deadline during the wait. With an interval
            // of 500 ms restarted after 300 ms, the task wakes at 500, finds the deadline at 800,
            // changes nothing and waits the remaining 300.
            if (c.now() >= v.cursor_blink_deadline_) {
                v.cursor_visible_ = !v.cursor_visible_;
                v.cursor_blink_deadline_ = c.now() + v.cursor_blink_interval_;
                if (!v.show_cursor_phase(c)) {
                    // Hidden: shown solid when drawn again, which starts the blinking anew.
                    v.cursor_visible_ = true;
                    v.cursor_blink_task_started_ = false;
                    return false;
                }
            }
            return true;
        });
}

// Shows the new phase by repainting just the cursor's part of the last frame, and asks for a whole
// frame when that is not possible. Returns false when the view was not in the last frame, which
// tells the blink task to stop until the view is rendered again.
bool TerminalView::show_cursor_phase(ui::Context<TerminalView>& cx) {
    enum class Phase { hidden, painted, needs_frame };
    grid::GridParts& parts = *grid_parts_;
    const std::optional<Phase> phase = parts.window.update(cx, [&](ui::Window& window, ui::App& app) {
        if (last_drawn_frame_ != window.frame_count()) return Phase::hidden;  // not in the last frame
        // Unfocused, the cursor is drawn the same in either phase.
        if (!window.is_focused(focus_handle_)) return Phase::painted;
        // The last frame may hold no cursor part to repaint; a new frame then settles what is
        // drawn.
        const std::optional<ui::Window::PartId> part = parts.cursor_part();
        if (!part) return Phase::needs_frame;
        // The part must have its new state before it is repainted. A cursor held visible stays on
        // through the hidden phase.
        parts.set_cursor_active(cursor_visible_ || ui::cursor_held_visible(app));
        return window.repaint_part(*part) ? Phase::painted : Phase::needs_frame;
    });
    // If the window could not be updated, `phase` is empty and equals neither value: a frame is
    // requested and the blinking goes on.
    if (phase == Phase::hidden) return false;
    if (phase != Phase::painted) cx.notify();
    return true;
}

// Tries to bring the last frame up to date by repainting single rows; false means the caller still
// needs a full frame. The tests that can refuse cheaply come before `grid_inputs`, because that
// call takes the damage and a refusal after it costs a rebuild of all rows.
bool TerminalView::repaint_changed_rows(ui::Context<TerminalView>& cx) {
    // Only cells and the cursor may have changed since the frame drawn last: anything else the view draws
    // (history and its scrollbar, the selection, find matches, a hovered link, completion, the fade, the bell,
    // the title) needs the frame built.
    if (find_.open || hovered_link_ || autocomplete_.state().visible || bell_flash_until_ || bell_pending_ ||
        fade_opacity_ != 1 || (startup_fade_enabled_ && !startup_fade_completed_) || !drawn_grid_ ||
        selection_.selection_for_paint(*terminal_) || title_ != window_title_)
        return false;
    grid::GridParts& parts = *grid_parts_;
    const std::optional<bool> painted = parts.window.update(cx, [&](ui::Window& window, ui::App&) {
        // A dirty window is going to build a frame anyway, and the view must be part of the frame
        // being patched.
        if (last_drawn_frame_ != window.frame_count() || window.is_dirty()) return false;
        const std::optional<TerminalLayout> layout = terminal_layout(window, cx);
        // Rows can be patched in place only if cell sizes, counts and scroll position are those
        // that `grid_element` recorded for the drawn frame.
        if (!layout || *layout != drawn_grid_->layout || terminal_->scroll_state() != drawn_grid_->scroll) return false;
        const std::optional<std::vector<std::size_t>> rows = parts.update(grid_inputs(*layout, window, cx));
        if (!rows) {
            // The damage is in the inputs the parts refused: the next frame rebuilds every row instead.
            reset_render_cache();
            return false;
        }
        for (std::size_t row : *rows) {
            // Some rows may already be repainted when one fails. Their damage cannot be taken a
            // second time, so the cache is reset instead of trying the rest.
            if (!window.repaint_part(parts.rows[row])) {
                reset_render_cache();
                return false;
            }
        }
        // The frame's automation tree holds the screen's text.
        if (!rows->empty()) window.mark_automation_stale();
        return true;
    });
    // An empty result, when the window could not be updated, counts as not painted.
    return painted.value_or(false);
}

// Begins a full visible phase. A running task reads the moved deadline by itself, so none is
// started here, and a cursor that is already visible needs no redraw.
void TerminalView::restart_cursor_blink(ui::Context<TerminalView>& cx) {
    cursor_blink_deadline_ = cx.now() + cursor_blink_interval_;
    if (!cursor_visible_) {
        cursor_visible_ = true;
        cx.notify();
    }
}

// The first caller wins and later ones return early; `source` serves the log alone. This just sets
// the flag and requests a frame, in which `startup_fade` begins the transition.
void TerminalView::mark_startup_fade_ready(std::string_view source, ui::Context<TerminalView>& cx) {
    if (!startup_fade_enabled_ || startup_fade_ready_) return;
    QLOG_DEBUG("terminal_ui::view", "terminal startup fade ready: source={}", source);
    startup_fade_ready_ = true;
    cx.notify();
}

// Limits how long the terminal can stay invisible: until it is marked ready its opacity target is
// 0, so without this timer a terminal that is never marked would not appear. The started flag
// keeps repeated renders from adding timers.
void TerminalView::ensure_startup_fade_timeout(ui::Context<TerminalView>& cx) {
    if (!startup_fade_enabled_ || startup_fade_completed_ || startup_fade_ready_ || startup_fade_timeout_started_)
        return;
    startup_fade_timeout_started_ = true;
    cx.spawn([](ui::WeakEntity<TerminalView> self, ui::App& app) -> ui::Task<void> {
          co_await ui::Timer::after(kStartupFadeFallback);
          self.update(app, [](TerminalView& v, ui::Context<TerminalView>& c) {
              if (v.startup_fade_enabled_) v.mark_startup_fade_ready("fallback", c);
          });
      }).detach();
}

// Gives the opacity of the root for this frame, 1 when there is no fade or it is over. The target
// stays 0 until the terminal is marked ready and then becomes 1, which sets the transition going.
float TerminalView::startup_fade(ui::Window& window, ui::Context<TerminalView>& cx) {
    if (!startup_fade_enabled_ || startup_fade_completed_) return 1;
    ensure_startup_fade_timeout(cx);
    const float target = startup_fade_ready_ ? 1.0f : 0.0f;
    const float value = std::clamp(window.use_transition(ui::ElementId("terminal-startup-fade"), target, target,
                                                         kStartupFadeDuration, ui::ease_out_quint),
                                   0.0f, 1.0f);
    // Ending at exactly 1 matters beyond the look, since `repaint_changed_rows` refuses to work
    // while the opacity differs from 1 or the fade is not completed.
    if (value >= 0.999f && startup_fade_ready_) {
        QLOG_DEBUG("terminal_ui::view", "terminal startup fade completed");
        startup_fade_completed_ = true;
        return 1;
    }
    return value;
}

// Resizes the terminal when the cell size or the counts differ from the last geometry; the first
// layout has nothing to compare with and goes through. The resize is made through the selection
// object, which thereby learns of the new grid.
void TerminalView::sync_terminal_size(const TerminalLayout& layout) {
    const runtime::TerminalGeometry geometry = layout.geometry();
    if (grid_metrics_ && *grid_metrics_ == geometry) return;
    selection_.resize_terminal(*terminal_, geometry);
    grid_metrics_ = geometry;
    autocomplete_.on_resize();
    // The pointer has not moved, but another cell may lie under it now, so the link is looked up
    // again.
    update_hovered_link_at_position(last_mouse_position_);
}

// Collects what the grid needs for one paint. This is not a plain getter: it takes the terminal's
// damage and refreshes the row cache, so a caller must either paint the result or reset the cache.
grid::TerminalGridInputs TerminalView::grid_inputs(const TerminalLayout& layout, ui::Window& window, ui::App& app) {
    const runtime::ScrollState scroll = terminal_->scroll_state();
    const runtime::TerminalDamage damage = terminal_->take_damage_snapshot();
    const RenderCacheInputs inputs{*terminal_,     config_,     selection_,           find_,
                                   layout.columns, layout.rows, scroll.display_offset};
    grid::TerminalGridInputs grid;
    // The refresh has to come before the rows are read on the next line, as it is what brings them
    // up to date.
    grid.damage = render_cache_.refresh(inputs, damage);
    grid.rows = render_cache_.render_rows;
    grid.font = current_font(app);
    grid.font_size = current_font_size(window, app);
    grid.cell_width = layout.cell_width;
    grid.line_height = layout.cell_height;
    grid.columns = layout.columns;
    grid.row_count = layout.rows;
    const runtime::CursorState cursor = terminal_->cursor_state();
    // A view scrolled back into history shows no cursor, and neither does one whose cursor lies
    // outside the laid-out cells.
    grid.cursor_shown = cursor.kind != runtime::CursorKind::Hidden && scroll.display_offset == 0 && cursor.line >= 0 &&
                        static_cast<std::size_t>(cursor.line) < layout.rows && cursor.column < layout.columns;
    grid.cursor_column = cursor.column;
    // A negative line is raised to 0 so that the unsigned cast cannot wrap; `cursor_shown` is
    // already false in that case.
    grid.cursor_row = static_cast<std::size_t>(std::max(cursor.line, 0));
    grid.cursor_block = cursor.kind == runtime::CursorKind::Block;
    // Without focus the cursor is inactive. With focus it is active when blinking is off, in the
    // visible phase, or while it is held visible.
    grid.cursor_active =
        window.is_focused(focus_handle_) && (!config_.cursor_blink || cursor_visible_ || ui::cursor_held_visible(app));
    if (hovered_link_) grid.link_ranges = hovered_link_->ranges;
    if (config_.selection_corner_radius_provider)
        grid.selection_corner_radius = (*config_.selection_corner_radius_provider)(app);
    apply_grid_colors(config_, grid);
    return grid;
}

ui::AnyElement TerminalView::grid_element(const TerminalLayout& layout, ui::Window& window,
                                          ui::Context<TerminalView>& cx) {
    // Recorded for `repaint_changed_rows`, which may patch this frame only while layout and scroll
    // position stay the same.
    drawn_grid_ = DrawnGrid{layout, terminal_->scroll_state()};
    grid::TerminalGridInputs grid = grid_inputs(layout, window, cx);
    // Reading the text of the whole screen on every frame is worth its cost only while automation
    // is there to use it.
    if (ui::automation_running(cx)) grid.automation_text = screen_text();

    return ui::div()
        .id(ui::ElementId("terminal-grid"))
        .absolute()
        .left(ui::px(layout.origin.x))
        .top(ui::px(layout.origin.y))
        .text_color(config_.foreground.to_hsla())
        .bg(config_.background.to_hsla())
        .cursor(hovered_link_ ? ui::Cursor::pointing_hand : ui::Cursor::ibeam)
        .child(grid::TerminalGrid(std::move(grid), paint_cache_, grid_parts_));
}

// Updates the shared scroll metrics from the terminal and builds the bar with its edge fades, or
// nothing when there is no history to scroll.
std::optional<ui::AnyElement> TerminalView::scrollbar_element(const TerminalLayout& layout,
                                                              ui::Context<TerminalView>& cx) {
    const runtime::ScrollState scroll = terminal_->scroll_state();
    const float line_height = std::max(layout.cell_height, 1.0f);
    const float viewport = static_cast<float>(layout.rows) * line_height;
    // With 24 rows of 20 pixels and 100 lines of history, the viewport is 480 and the content
    // 2480. Scrolled back by 30 lines, the offset from the top is 70 lines, or 1400 pixels.
    const float content = viewport + static_cast<float>(scroll.history_size) * line_height;
    // The terminal counts its offset up from the newest line and the scrollbar down from the
    // oldest, hence the subtraction; the test keeps the unsigned result from wrapping.
    const std::size_t scrolled_lines =
        scroll.history_size > scroll.display_offset ? scroll.history_size - scroll.display_offset : 0;
    *scrollbar_metrics_ = {content, viewport, static_cast<float>(scrolled_lines) * line_height};
    // The metrics are stored before this return, so whoever shares them sees current values even
    // when no bar is drawn.
    if (!(content > viewport)) return std::nullopt;

    std::optional<scrollbar::VerticalScrollbarStyle> theme;
    if (scrollbar_style_provider_) theme = scrollbar_style_provider_(cx);
    const scrollbar::VerticalScrollbarStyle style = terminal_scrollbar_style(theme, config_.background.to_hsla());

    // The bar's callback outlives this call, so it holds the view weakly and does nothing once the
    // view is gone.
    auto weak = cx.weak_entity();
    scrollbar::VerticalScrollbar bar(
        ui::ElementId(kTerminalScrollbarId),
        [weak](float offset, ui::Window&, ui::App& app) {
            weak.update(app,
                        [offset](TerminalView& v, ui::Context<TerminalView>& c) { v.scroll_to_offset(offset, c); });
        },
        scrollbar_metrics_, std::nullopt, {}, style);

    // The lane the layout keeps free at the right edge of the padded area, level with the rows.
    const float view_width = grid_bounds_ ? grid_bounds_->size.width : 0;
    // For a view 900 wide with 8 of padding on each side the lane runs from 876 to 892, and 876 is
    // also where the space `layout_terminal` gives to the cells ends.
    const float right =
        grid_bounds_ ? std::max(view_width - static_cast<float>(config_.padding.right), 0.0f)
                     : layout.origin.x + static_cast<float>(layout.columns) * layout.cell_width + kScrollbarLaneWidth;
    const float left = std::max(right - kScrollbarLaneWidth, 0.0f);
    ui::Div fades =
        scrollbar::attach_edge_fades(ui::div().absolute().inset(ui::px(0)).size_full(), style, scrollbar_metrics_);
    return ui::AnyElement(ui::div()
                              .absolute()
                              .inset(ui::px(0))
                              .size_full()
                              .child(std::move(fades))
                              .child(ui::div()
                                         .id(ui::ElementId("terminal-scrollbar-strip"))
                                         .absolute()
                                         .left(ui::px(left))
                                         .top(ui::px(layout.origin.y))
                                         .w(ui::px(kScrollbarLaneWidth))
                                         .h(ui::px(viewport))
                                         .child(std::move(bar))));
}

// Gathers the link, selection and focus as they stand in this frame. An installed builder replaces
// the default menu entirely and receives the same state.
ui::AnyElement TerminalView::context_menu_element(ui::Window& window, ui::Context<TerminalView>& cx) {
    TerminalContextMenuState state;
    if (hovered_link_) state.link_text = hovered_link_->url;
    state.has_selected_text = selected_text().has_value();
    state.terminal_focus = focus_handle_.downgrade();
    if (config_.context_menu_builder) return (*config_.context_menu_builder)(state, context_menu_, window, cx);
    return ui::AnyElement(terminal_context_menu(state, context_menu_, cx));
}

// Asking for attention and flashing are decided separately, and a missing provider counts as yes
// for both.
void TerminalView::ring_bell(ui::Window& window, ui::Context<TerminalView>& cx) {
    if (!bell_urgency_provider_ || bell_urgency_provider_(cx)) window.platform_window().request_attention();
    if (visual_bell_provider_ && !visual_bell_provider_(cx)) return;
    const bool started = !bell_flash_until_;
    bell_flash_until_ = cx.now() + kBellFlashDuration;
    // A bell during a flash merely extends it. With a flash of 100 ms and a second bell at 60, the
    // end moves to 160; the running task wakes at 100, finds 60 left and waits again.
    if (!started) return;
    bell_flash_task_ = cx.spawn([](ui::WeakEntity<TerminalView> self, ui::App& app) -> ui::Task<void> {
        for (;;) {
            // Stays empty if the view is gone, since the update then does not run, and that ends
            // the loop just as a finished flash does.
            std::optional<ui::Duration> left;
            self.update(app, [&](TerminalView& v, ui::Context<TerminalView>& c) {
                if (v.bell_flash_until_ && c.now() < *v.bell_flash_until_) {
                    left = *v.bell_flash_until_ - c.now();
                } else {
                    v.bell_flash_until_.reset();
                    // Requests the frame that is drawn without the wash.
                    c.notify();
                }
            });
            if (!left) co_return;
            co_await ui::Timer::after(*left);
        }
    });
}

// Builds a frame, and the order matters: settings and events come first, then the terminal is
// resized to the layout, and only then are the elements built from its contents.
ui::AnyElement TerminalView::render(ui::Window& window, ui::Context<TerminalView>& cx) {
    apply_providers(cx);
    ensure_cursor_blink_task(cx);
    if (drain_runtime_events(cx)) cx.notify();
    frame_event_pending_ = false;
    // `window_title_` remembers what the window was given, so the platform is called on a change
    // only and `repaint_changed_rows` can tell when a title is still waiting.
    if (title_ && title_ != window_title_) {
        window.platform_window().set_title(*title_);
        window_title_ = title_;
    }
    fade_opacity_ = startup_fade(window, cx);
    // The flag is cleared as it is read, so one pending bell rings in one frame; the flash it
    // starts is already drawn further down.
    if (std::exchange(bell_pending_, false)) ring_bell(window, cx);

    const std::optional<TerminalLayout> layout = terminal_layout(window, cx);
    if (layout) sync_terminal_size(*layout);
    // A shown terminal has the keys: at its first frame, and when it is shown again (its tab chosen with a key,
    // the tab in front of it closed) while the focus is on nothing drawn, such as the terminal of the tab left.
    if (last_drawn_frame_ + 1 < window.frame_count()) focus_when_laid_out_ = true;
    // Must follow the test above, which it would otherwise defeat. Drawn in frame 10 and next in
    // 12, the view missed frame 11 and wants the focus; drawn in 10 and 11, it does not.
    last_drawn_frame_ = window.frame_count();
    // Without a layout the flag stays set, and the focus is settled in the first frame that has
    // one.
    if (layout && focus_when_laid_out_) {
        focus_when_laid_out_ = false;
        if (!initial_focus_done_) {
            initial_focus_done_ = true;
            window.focus(focus_handle_);
        } else {
            // Whether the focus is on something drawn is known once this frame is drawn: the terminal of the tab
            // left holds it until then.
            window.on_next_frame([handle = focus_handle_](ui::Window& w, ui::App&) {
                if (!w.focus_is_drawn()) w.focus(handle);
            });
        }
    }

    auto weak = cx.weak_entity();
    // Wraps a handler so that the element tree holds the view weakly: an event that arrives after
    // the view is gone does nothing.
    auto listener = [weak](auto method) {
        return [weak, method](const auto& event, ui::Window& w, ui::App& a) {
            weak.update(a, [&](TerminalView& v, ui::Context<TerminalView>& c) { method(v, event, w, c); });
        };
    };
    // The same for actions, whose event object carries nothing the handlers use and is dropped.
    auto action = [weak](auto method) {
        return [weak, method](const auto&, ui::Window& w, ui::App& a) {
            weak.update(a, [&](TerminalView& v, ui::Context<TerminalView>& c) { method(v, w, c); });
        };
    };

    ui::Div root = ui::div();
    // The opacity sits on the root, so grid, scrollbar, bell wash and overlays fade in together.
    root.id(ui::ElementId("terminal"))
        .size_full()
        .relative()
        .bg(config_.background.to_hsla())
        .opacity(fade_opacity_)
        .key_context(kTerminalKeyContext)
        .track_focus(focus_handle_)
        .on_action<Copy>(action([](TerminalView& v, ui::Window& w, auto& c) { v.copy(w, c); }))
        .on_action<Paste>(action([](TerminalView& v, ui::Window&, auto& c) { v.paste(c); }))
        .on_action<SelectAll>(action([](TerminalView& v, ui::Window&, auto& c) { v.select_all(c); }))
        .on_action<Clear>(action([](TerminalView& v, ui::Window&, auto& c) { v.on_clear(c); }))
        .on_action<OpenFind>(action([](TerminalView& v, ui::Window&, auto& c) { v.open_find(c); }))
        .on_action<CloseFind>(action([](TerminalView& v, ui::Window& w, auto& c) { v.close_find(w, c); }))
        .on_action<FindNext>(action([](TerminalView& v, ui::Window&, auto& c) { v.find_next(c); }))
        .on_action<FindPrevious>(action([](TerminalView& v, ui::Window&, auto& c) { v.find_previous(c); }))
        .on_action<ScrollPageUp>(action([](TerminalView& v, ui::Window&, auto& c) { v.scroll_page(true, c); }))
        .on_action<ScrollPageDown>(action([](TerminalView& v, ui::Window&, auto& c) { v.scroll_page(false, c); }))
        .on_action<IncreaseFontSize>(action([](TerminalView& v, ui::Window& w, auto& c) { v.zoom_font(1, w, c); }))
        .on_action<DecreaseFontSize>(action([](TerminalView& v, ui::Window& w, auto& c) { v.zoom_font(-1, w, c); }))
        .on_action<ResetFontSize>(action([](TerminalView& v, ui::Window&, auto& c) { v.reset_font_zoom(c); }))
        .on_key_down(listener(
            [](TerminalView& v, const ui::KeyDownEvent& e, ui::Window& w, auto& c) { v.on_key_down(e, w, c); }))
        .on_modifiers_changed(listener([](TerminalView& v, const ui::ModifiersChangedEvent&, ui::Window& w, auto& c) {
            v.on_modifiers_changed(w, c);
        }))
        .on_scroll_wheel(listener(
            [](TerminalView& v, const ui::ScrollWheelEvent& e, ui::Window&, auto& c) { v.on_scroll_wheel(e, c); }))
        .on_mouse_move(listener(
            [](TerminalView& v, const ui::MouseMoveEvent& e, ui::Window&, auto& c) { v.on_mouse_move(e, c); }));
    // Handlers are registered per button, so the loop gives all three the same one, and the event
    // is passed on with each.
    for (ui::MouseButton button : {ui::MouseButton::left, ui::MouseButton::middle, ui::MouseButton::right}) {
        root.on_mouse_down(button, listener([](TerminalView& v, const ui::MouseDownEvent& e, ui::Window& w, auto& c) {
                               v.on_mouse_down(e, w, c);
                           }));
    }
    for (ui::MouseButton button : {ui::MouseButton::left, ui::MouseButton::middle, ui::MouseButton::right}) {
        root.on_mouse_up(button, listener([](TerminalView& v, const ui::MouseUpEvent& e, ui::Window&, auto& c) {
                             v.on_mouse_up(e, c);
                         }));
    }

    root.child(context_menu_element(window, cx));
    // Stands outside the layout test, so it is in the tree even in a frame that has no bounds and
    // therefore no grid yet.
    root.child(ui::div().absolute().inset(ui::px(0)).size_full().child(TerminalBoundsElement(cx.entity())));
    if (layout) {
        root.child(grid_element(*layout, window, cx));
        const AutocompleteState& completion = autocomplete_.state();
        if (completion.visible && !completion.suggestions.empty() && autocomplete_overlay_renderer_) {
            const runtime::CursorState cursor = terminal_->cursor_state();
            // The cursor may lie outside the layout, for instance on a negative line, so the
            // anchor is held to the nearest cell.
            const std::size_t column = std::min<std::size_t>(cursor.column, layout->columns - 1u);
            const std::size_t row =
                std::min<std::size_t>(static_cast<std::size_t>(std::max(cursor.line, 0)), layout->rows - 1u);
            TerminalAutocompleteOverlayState state;
            state.suggestions = completion.suggestions;
            // In window coordinates, unlike `layout->origin`, which is relative to the view's own
            // bounds.
            state.grid_origin = grid_origin(grid_bounds_, config_.padding);
            state.cell_size = {layout->cell_width, layout->cell_height};
            // The lower left corner of the cursor's cell: with the grid at (8, 8) and cells of 9
            // by 20, a cursor in column 5 of row 2 gives (53, 68). In the last row this is the
            // grid's lower edge.
            state.anchor = {state.grid_origin.x + static_cast<float>(column) * layout->cell_width,
                            state.grid_origin.y + static_cast<float>(row + 1) * layout->cell_height};
            state.grid_size = {static_cast<float>(layout->columns) * layout->cell_width,
                               static_cast<float>(layout->rows) * layout->cell_height};
            state.selected_index = completion.selected_index;
            root.child(autocomplete_overlay_renderer_(state, window, cx));
        }
        if (auto bar = scrollbar_element(*layout, cx)) root.child(std::move(*bar));
    }
    if (bell_flash_until_) {
        // The visual bell: the whole terminal washed in its text colour for a moment.
        root.child(ui::div()
                       .id(ui::ElementId("terminal-bell-flash"))
                       .absolute()
                       .inset(ui::px(0))
                       .size_full()
                       .bg(config_.foreground.to_hsla().opacity(0.18f)));
    }
    // Does not depend on the layout, and the renderer may decline by returning nothing.
    if (find_.open && find_overlay_renderer_) {
        if (auto bar = find_overlay_renderer_(find_overlay_state(cx), window, cx)) root.child(std::move(*bar));
    }
    return root;
}

}  // namespace terminal_ui::view
