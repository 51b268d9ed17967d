#pragma once
// The view of one terminal: it owns the runtime handle, drains the terminal's events (answering its queries),
// lays the grid out in its bounds, keeps the render and paint caches, and turns keys, input-method text, pointer
// gestures, the wheel, find, paste and the clipboard actions into bytes for the terminal's backend.
//
// A view is made with `TerminalView::finish_init` inside the entity's creation; its owner then installs the
// providers (theme palette, font, find bar, completion) and the exit callback. Everything runs on the UI thread;
// other threads reach the view only through the terminal's event and wake channels. The wake loop drains the
// events of views that are not drawn (background tabs) too, so their queries are answered and their queue stays
// short, while rendering stays lazy.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal_ui/grid/paint_cache.hpp"
#include "terminal_ui/grid/terminal_grid.hpp"
#include "terminal_ui/mouse_protocol/mouse_protocol.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/autocomplete_cycle.hpp"
#include "terminal_ui/view/click_to_move.hpp"
#include "terminal_ui/view/find.hpp"
#include "terminal_ui/view/hovered_link.hpp"
#include "terminal_ui/view/render_cache.hpp"
#include "terminal_ui/view/selection.hpp"
#include "terminal_ui/view/terminal_config.hpp"
#include "terminal_ui/view/terminal_layout.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/action.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace terminal_ui::view {

// The view's actions, bound in the key context "Terminal".
UI_ACTION(Copy, "terminal_ui_terminal::Copy");
UI_ACTION(Paste, "terminal_ui_terminal::Paste");
UI_ACTION(SelectAll, "terminal_ui_terminal::SelectAll");
UI_ACTION(Clear, "terminal_ui_terminal::Clear");
UI_ACTION(OpenFind, "terminal_ui_terminal::OpenFind");
UI_ACTION(CloseFind, "terminal_ui_terminal::CloseFind");
UI_ACTION(FindNext, "terminal_ui_terminal::FindNext");
UI_ACTION(FindPrevious, "terminal_ui_terminal::FindPrevious");
UI_ACTION(ScrollPageUp, "terminal_ui_terminal::ScrollPageUp");
UI_ACTION(ScrollPageDown, "terminal_ui_terminal::ScrollPageDown");
UI_ACTION(IncreaseFontSize, "terminal_ui_terminal::IncreaseFontSize");
UI_ACTION(DecreaseFontSize, "terminal_ui_terminal::DecreaseFontSize");
UI_ACTION(ResetFontSize, "terminal_ui_terminal::ResetFontSize");

inline constexpr const char* kTerminalKeyContext = "Terminal";
inline constexpr const char* kTerminalScrollbarId = "terminal-vertical-scrollbar";

// One of the terminal's own fixed keys: its text (`secondary` read as Ctrl+Shift, so that every Ctrl+letter still
// reaches the shell), the name the keymap editor gives it when another command asks for it, and its binding.
struct TerminalOwnKey {
    std::string_view key;
    std::string_view title;
    ui::KeyBinding (*binding)(std::string_view key);
};

// The one table of the terminal's own keys: copy, paste, select all and find on Ctrl+Shift (C, V, A, F), the history
// a page at a time on Shift+PageUp/PageDown, the font size on Ctrl+= / Ctrl+- / Ctrl+0. The keymap binds them and
// the keymap editor refuses them to the clear command; the view sends a key the keymap binds to no program.
std::span<const TerminalOwnKey> terminal_own_keys();

// The clear command's key where no one changed it.
inline constexpr std::string_view kDefaultClearKey = "secondary-k";

// The bindings of the table in the key context "Terminal", and the clear action on `clear_keys` (texts of the
// table's form that the caller knows to parse; the program passes none and binds the user's own keys itself).
std::vector<ui::KeyBinding> terminal_key_bindings(std::span<const std::string_view> clear_keys);
// With the clear action on its default key.
std::vector<ui::KeyBinding> terminal_key_bindings();

// What the find bar is drawn from; the callbacks hold the view weakly.
struct TerminalFindOverlayState {
    std::string query;
    std::shared_ptr<std::optional<ui::WeakFocusHandle>> input_focus;  // the bar stores its input's handle here
    std::function<void(std::string, ui::Window&, ui::App&)> on_query_change;
    std::function<void(ui::Window&, ui::App&)> on_toggle_case_sensitive;
    std::function<void(ui::Window&, ui::App&)> on_toggle_whole_word;
    std::uint64_t current_match_number = 0;  // 1-based, 0 without a current match
    std::uint64_t match_count = 0;
    std::uint64_t revision = 0;
    std::uint64_t focus_revision = 0;
    std::optional<ui::Bounds> grid_bounds;
    bool case_sensitive = false;
    bool whole_word = false;
};

// What the suggestion list is drawn from.
struct TerminalAutocompleteOverlayState {
    std::vector<TerminalAutocompleteSuggestion> suggestions;
    ui::Point<float> anchor;  // bottom-left corner of the cursor cell
    ui::Size<float> cell_size;
    ui::Point<float> grid_origin;
    ui::Size<float> grid_size;
    std::size_t selected_index = 0;
    std::size_t max_visible_rows = 8;  // the view always passes 8
};

using PaletteProvider = std::function<TerminalPalette(ui::App&)>;
using FontProvider = std::function<ui::Font(ui::App&)>;
using FontSizeProvider = std::function<FontSize(ui::App&)>;
using BoolProvider = std::function<bool(ui::App&)>;
using WordCharactersProvider = std::function<std::u32string(ui::App&)>;
using ScrollbarStyleProvider = std::function<ui_primitives::vertical_scrollbar::VerticalScrollbarStyle(ui::App&)>;
using FindOverlayRenderer =
    std::function<std::optional<ui::AnyElement>(const TerminalFindOverlayState&, ui::Window&, ui::App&)>;
using AutocompleteOverlayRenderer =
    std::function<ui::AnyElement(const TerminalAutocompleteOverlayState&, ui::Window&, ui::App&)>;

// Startup-fade timings and the blink period.
inline constexpr ui::Duration kCursorBlinkInterval = std::chrono::milliseconds(500);
// How long the visual bell's flash shows.
inline constexpr ui::Duration kBellFlashDuration = std::chrono::milliseconds(150);
// The font sizes, in pixels, the font-size keys stay between.
inline constexpr float kMinZoomedFontSize = 6;
inline constexpr float kMaxZoomedFontSize = 72;
inline constexpr ui::Duration kStartupFadeFallback = std::chrono::milliseconds(900);
inline constexpr ui::Duration kStartupFadeDuration = std::chrono::milliseconds(180);
inline constexpr ui::Duration kFindRefreshDelay = std::chrono::milliseconds(150);
// Runtime events drained per render (and per wake-loop batch).
inline constexpr std::size_t kMaxEventsPerDrain = 2048;

class TerminalView : public ui::EntityInputHandler<TerminalView> {
public:
    // The view of `terminal`, with its wake loop spawned. Call inside the entity's creation:
    //     app.make_entity<TerminalView>([&](ui::Context<TerminalView>& cx) {
    //         return TerminalView::finish_init(std::move(terminal), std::move(wake), cx); });
    static TerminalView finish_init(std::unique_ptr<runtime::Terminal> terminal, runtime::WakeReceiver wake,
                                    ui::Context<TerminalView>& cx);

    TerminalView(TerminalView&&) noexcept = default;
    TerminalView& operator=(TerminalView&&) noexcept = default;
    ~TerminalView() override;

    ui::AnyElement render(ui::Window& window, ui::Context<TerminalView>& cx);

    // ---- Read access (queries, tests, automation).
    runtime::Terminal& terminal() { return *terminal_; }
    const runtime::Terminal& terminal() const { return *terminal_; }
    const TerminalConfig& config() const { return config_; }
    TerminalConfig& config_mut() { return config_; }
    const ui::FocusHandle& focus_handle() const { return focus_handle_; }
    const TerminalViewSelection& selection() const { return selection_; }
    const FindState& find() const { return find_; }
    const std::optional<HoveredLink>& hovered_link() const { return hovered_link_; }
    const std::optional<runtime::TerminalGeometry>& grid_metrics() const { return grid_metrics_; }
    const std::optional<ui::Bounds>& grid_bounds() const { return grid_bounds_; }
    const std::optional<std::string>& working_directory() const { return working_directory_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::int32_t>& last_exit_status() const { return last_exit_status_; }
    PromptPhase prompt_phase() const { return prompt_phase_; }
    bool cursor_visible() const { return cursor_visible_; }
    float scroll_remainder() const { return scroll_remainder_; }
    const std::optional<ui::Utf16Range>& marked_text_range() const { return marked_text_range_; }
    const AutocompleteCycle& autocomplete() const { return autocomplete_; }
    float startup_fade_opacity() const { return fade_opacity_; }
    // The handle of the right-click menu: every right-click (without mouse reporting) opens it at the pointer.
    const ui_primitives::context_menu::MenuHandle& context_menu() const { return context_menu_; }
    // What the scrollbar was last given: the whole history and screen, the rows shown and the distance scrolled
    // from the oldest line, in pixels.
    const ui_primitives::vertical_scrollbar::VerticalScrollbarMetricsCell& scrollbar_metrics() const {
        return scrollbar_metrics_;
    }
    bool startup_fade_ready() const { return startup_fade_ready_; }
    bool startup_fade_completed() const { return startup_fade_completed_; }
    // The text of the visible rows, trailing blanks removed, joined by "\n" (automation and tests).
    std::string screen_text() const;
    // The selected text: the emulator's selection, else the selection the view paints.
    std::optional<std::string> selected_text() const;

    // ---- What the owner installs.
    void set_palette_provider(PaletteProvider f) { palette_provider_ = std::move(f); }
    void set_font_provider(FontProvider f) { font_provider_ = std::move(f); }
    void set_font_size_provider(FontSizeProvider f) { font_size_provider_ = std::move(f); }
    void set_bold_is_bright_provider(BoolProvider f) { bold_is_bright_provider_ = std::move(f); }
    // What a double click takes as part of a word besides letters and digits; handed to the emulator when it changes.
    void set_word_characters_provider(WordCharactersProvider f) { word_characters_provider_ = std::move(f); }
    // Whether the application holds sensitive text on the clipboard (a copied password); clipboard reads of the
    // program in the terminal are never answered while it says so.
    void set_sensitive_clipboard_provider(BoolProvider f) { sensitive_clipboard_provider_ = std::move(f); }
    // What the bell does (both when unset): a short flash of the terminal, and the window's urgency hint while the
    // window is not active.
    void set_visual_bell_provider(BoolProvider f) { visual_bell_provider_ = std::move(f); }
    void set_bell_urgency_provider(BoolProvider f) { bell_urgency_provider_ = std::move(f); }
    // The visual bell's flash is showing.
    bool bell_flashing() const { return bell_flash_until_.has_value(); }
    // The themed scrollbar colours; only its three thumb colours and edge-fade colour are taken.
    void set_scrollbar_style_provider(ScrollbarStyleProvider f) { scrollbar_style_provider_ = std::move(f); }
    void set_find_overlay_renderer(FindOverlayRenderer f) { find_overlay_renderer_ = std::move(f); }
    void set_autocomplete_overlay_renderer(AutocompleteOverlayRenderer f) {
        autocomplete_overlay_renderer_ = std::move(f);
    }
    void set_autocomplete_provider(std::optional<TerminalAutocompleteProvider> provider);
    // Run once, when the terminal reports that it exited.
    void set_on_exit(std::function<void(ui::App&)> f) { on_exit_ = std::move(f); }
    void set_startup_fade_enabled(bool enabled) { startup_fade_enabled_ = enabled; }

    // ---- Runtime events.
    // Drains at most `kMaxEventsPerDrain` events: replies go to the backend, the rest is applied to the view.
    // True when the limit stopped the drain (more events are queued).
    bool drain_runtime_events(ui::Context<TerminalView>& cx);
    // The wake loop's step: drains everything queued, moves completion along, asks for the deferred find
    // refresh and repaints.
    void on_wake(ui::Context<TerminalView>& cx);

    // ---- Keyboard and modifiers.
    void on_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<TerminalView>& cx);
    void on_modifiers_changed(ui::Window& window, ui::Context<TerminalView>& cx);

    // ---- Pointer.
    void on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<TerminalView>& cx);
    void on_mouse_up(const ui::MouseUpEvent& event, ui::Context<TerminalView>& cx);
    void on_mouse_move(const ui::MouseMoveEvent& event, ui::Context<TerminalView>& cx);
    void on_scroll_wheel(const ui::ScrollWheelEvent& event, ui::Context<TerminalView>& cx);
    void on_mouse_exit(ui::Context<TerminalView>& cx);
    // The scrollbar's callback: `offset` pixels from the top of the whole history.
    void scroll_to_offset(float offset, ui::Context<TerminalView>& cx);
    // Recomputes `hovered_link` at `position`; true when it changed.
    bool update_hovered_link_at_position(std::optional<ui::Point<float>> position);

    // ---- Clipboard, paste and text.
    void copy(ui::Window& window, ui::Context<TerminalView>& cx);
    void paste(ui::Context<TerminalView>& cx);
    void select_all(ui::Context<TerminalView>& cx);
    void on_clear(ui::Context<TerminalView>& cx);
    // A finished selection becomes the primary selection, for a middle click here or in another program.
    void own_primary_selection(ui::App& app) const;
    // The bell rang: the window marked (unless turned off) and the flash started or lengthened.
    void ring_bell(ui::Window& window, ui::Context<TerminalView>& cx);
    // Shift+PageUp / Shift+PageDown: the history a screen at a time (on the alternate screen, which has none, the
    // key goes to the program).
    void scroll_page(bool up, ui::Context<TerminalView>& cx);
    // Ctrl+= / Ctrl+- / Ctrl+0: this terminal's font a pixel larger, smaller, or back to the configured size.
    void zoom_font(int step, ui::Window& window, ui::Context<TerminalView>& cx);
    void reset_font_zoom(ui::Context<TerminalView>& cx);
    float font_zoom() const { return font_zoom_; }
    void paste_text(std::string_view text, ui::Context<TerminalView>& cx);
    void send_text(std::string_view text, ui::Context<TerminalView>& cx);
    void run_text(std::string_view text, ui::Context<TerminalView>& cx);

    // ---- Find (the bar itself is drawn by the owner through `find_overlay_renderer`).
    void open_find(ui::Context<TerminalView>& cx);
    void find_next(ui::Context<TerminalView>& cx);
    void find_previous(ui::Context<TerminalView>& cx);
    void close_find(ui::Window& window, ui::Context<TerminalView>& cx);
    void set_find_query(std::string query, ui::Context<TerminalView>& cx);
    void toggle_find_case_sensitive(ui::Context<TerminalView>& cx);
    void toggle_find_whole_word(ui::Context<TerminalView>& cx);
    TerminalFindOverlayState find_overlay_state(ui::Context<TerminalView>& cx) const;
    // Called for each wake while the bar is open: recomputes the matches at most once per 150 ms.
    void request_deferred_find_refresh(ui::Context<TerminalView>& cx);

    // ---- Text input (the input method's client).
    std::optional<ui::Utf16Selection> selected_text_range(ui::Window&, ui::Context<TerminalView>&) override;
    std::optional<ui::Utf16Range> marked_text_range(ui::Window&, ui::Context<TerminalView>&) override;
    std::optional<std::string> text_for_range(ui::Utf16Range, std::optional<ui::Utf16Range>&, ui::Window&,
                                              ui::Context<TerminalView>&) override;
    void replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window& window,
                               ui::Context<TerminalView>& cx) override;
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                        std::optional<ui::Utf16Range> selected, ui::Window& window,
                                        ui::Context<TerminalView>& cx) override;
    void unmark_text(ui::Window& window, ui::Context<TerminalView>& cx) override;
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds, ui::Window& window,
                                               ui::Context<TerminalView>& cx) override;
    std::optional<std::size_t> character_index_for_point(ui::Point<float>, ui::Window&,
                                                         ui::Context<TerminalView>&) override;

    // The bounds element's report: where the view's content lay in this frame; repaints when they moved.
    void set_grid_bounds(ui::Bounds bounds, ui::Context<TerminalView>& cx);
    // The layout of the current bounds with the current font, or none before the first frame laid the view out.
    std::optional<TerminalLayout> terminal_layout(ui::Window& window, ui::App& app) const;
    // Input keeps the cursor solid: the next blink is one interval away.
    void restart_cursor_blink(ui::Context<TerminalView>& cx);

private:
    TerminalView() = default;

    // Render steps.
    void apply_providers(ui::App& app);
    void ensure_cursor_blink_task(ui::Context<TerminalView>& cx);
    // Shows the cursor's new phase: its row painted again in the frame drawn last, or a new frame when there is
    // none to paint into. False when the view was not in the window's last frame (a hidden tab): it stops blinking
    // until it is drawn again.
    bool show_cursor_phase(ui::Context<TerminalView>& cx);
    // Paints the rows the program changed again in the frame drawn last, when nothing but cells and the cursor
    // changed since; false when the frame must be built instead.
    bool repaint_changed_rows(ui::Context<TerminalView>& cx);
    float startup_fade(ui::Window& window, ui::Context<TerminalView>& cx);
    void ensure_startup_fade_timeout(ui::Context<TerminalView>& cx);
    void sync_terminal_size(const TerminalLayout& layout);
    // The grid's inputs for the terminal's state now; takes the terminal's damage into the render cache.
    grid::TerminalGridInputs grid_inputs(const TerminalLayout& layout, ui::Window& window, ui::App& app);
    ui::AnyElement grid_element(const TerminalLayout& layout, ui::Window& window, ui::Context<TerminalView>& cx);
    // The scrollbar strip and its edge fades, or none while the history is empty.
    std::optional<ui::AnyElement> scrollbar_element(const TerminalLayout& layout, ui::Context<TerminalView>& cx);
    ui::AnyElement context_menu_element(ui::Window& window, ui::Context<TerminalView>& cx);
    ui::Font current_font(ui::App& app) const;
    float current_font_size(ui::Window& window, ui::App& app) const;
    void reset_render_cache();

    // Event application.
    void apply_terminal_event(const runtime::TerminalEvent& event, ui::Context<TerminalView>& cx);
    void mark_startup_fade_ready(std::string_view source, ui::Context<TerminalView>& cx);
    std::optional<std::string> read_clipboard_for_program(ui::App& app) const;
    void send_autocomplete_request(std::optional<SentAutocompleteRequest> sent, ui::Context<TerminalView>& cx);

    // Input helpers.
    // Clears the selection, zeroes the wheel remainder and returns to the live screen; true when the view changed.
    bool input_preamble();
    void write_to_backend(std::string_view bytes);
    void send_mouse_event(mouse_protocol::MouseReportKind kind, std::uint8_t button, ViewportCell cell,
                          ui::Modifiers modifiers, ui::Context<TerminalView>& cx);
    std::optional<ViewportCell> cell_at(ui::Point<float> position) const;
    void finalize_viewport_scroll();
    void open_link(const HoveredLink& link, ui::App& app);
    bool move_cursor_to_clicked_cell(ViewportCell cell, ui::Context<TerminalView>& cx);
    links::LinkContext link_context() const;

    // Find helpers.
    void refresh_and_reveal(bool clear_selection_on_move);
    void open_find_bar();
    // Next (previous) match, opening the bar first when it is closed.
    void step_find(bool forward, ui::Context<TerminalView>& cx);

    std::unique_ptr<runtime::Terminal> terminal_;
    TerminalConfig config_;
    std::optional<std::string> working_directory_;
    std::optional<std::string> title_;
    std::optional<std::string> window_title_;  // the title last given to the window

    PaletteProvider palette_provider_;
    FontProvider font_provider_;
    FontSizeProvider font_size_provider_;
    BoolProvider bold_is_bright_provider_;
    BoolProvider sensitive_clipboard_provider_;
    BoolProvider visual_bell_provider_;
    BoolProvider bell_urgency_provider_;
    WordCharactersProvider word_characters_provider_;
    std::optional<std::u32string> applied_word_characters_;  // what the provider last gave the emulator
    // A bell rang since the last render (which has the window to mark), and until when its flash shows.
    bool bell_pending_ = false;
    std::optional<ui::Instant> bell_flash_until_;
    std::optional<ui::Task<void>> bell_flash_task_;
    ScrollbarStyleProvider scrollbar_style_provider_;
    FindOverlayRenderer find_overlay_renderer_;
    AutocompleteOverlayRenderer autocomplete_overlay_renderer_;
    std::function<void(ui::App&)> on_exit_;

    ui::FocusHandle focus_handle_;
    bool initial_focus_done_ = false;
    // The window frame this view was last drawn in: a view drawn again after frames without it (its tab shown
    // again, the settings closed over it) takes the focus unless something drawn holds it.
    std::uint64_t last_drawn_frame_ = 0;
    bool focus_when_laid_out_ = true;
    std::optional<ui::Bounds> grid_bounds_;
    std::optional<runtime::TerminalGeometry> grid_metrics_;
    std::optional<ui::Point<float>> last_mouse_position_;
    float scroll_remainder_ = 0;
    // The left press that began the gesture was on the padding, not on a cell: its click moves no cursor.
    bool press_on_padding_ = false;
    // Pixels added to the configured font size by the font-size keys.
    float font_zoom_ = 0;
    std::optional<HoveredLink> hovered_link_;
    std::optional<ui::Utf16Range> marked_text_range_;
    ui_primitives::context_menu::MenuHandle context_menu_;
    ui_primitives::vertical_scrollbar::VerticalScrollbarMetricsCell scrollbar_metrics_ =
        ui_primitives::vertical_scrollbar::make_metrics_cell();

    TerminalViewSelection selection_;

    PromptPhase prompt_phase_ = PromptPhase::Idle;
    std::optional<ui::Instant> command_started_at_;
    std::optional<std::int32_t> last_exit_status_;

    ui::Instant cursor_blink_deadline_;
    ui::Duration cursor_blink_interval_ = kCursorBlinkInterval;
    bool cursor_visible_ = true;
    bool cursor_blink_task_started_ = false;

    bool startup_fade_enabled_ = false;
    bool startup_fade_ready_ = false;
    bool startup_fade_completed_ = false;
    bool startup_fade_timeout_started_ = false;
    float fade_opacity_ = 1;

    TerminalRenderCache render_cache_;
    std::shared_ptr<grid::TerminalGridPaintCache> paint_cache_;
    std::shared_ptr<grid::GridParts> grid_parts_ = std::make_shared<grid::GridParts>();
    // What the grid was drawn for in the frame drawn last: rows painted again alone must fit it.
    struct DrawnGrid {
        TerminalLayout layout;
        runtime::ScrollState scroll;
    };
    std::optional<DrawnGrid> drawn_grid_;
    // A runtime event other than output came since the last frame: the next wake builds a frame.
    bool frame_event_pending_ = false;

    FindState find_;
    std::shared_ptr<std::optional<ui::WeakFocusHandle>> find_input_focus_ =
        std::make_shared<std::optional<ui::WeakFocusHandle>>();
    std::optional<ui::Task<void>> find_refresh_task_;

    AutocompleteCycle autocomplete_{std::nullopt, std::nullopt};
    std::optional<ui::Task<void>> autocomplete_task_;
};

}  // namespace terminal_ui::view
