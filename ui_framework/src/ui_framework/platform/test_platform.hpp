#pragma once
// The headless platform for tests: windows without a display whose frames are kept as scenes and rendered to
// images on demand, simulated input, a settable appearance and activation, and a PNG snapshot helper.
// Fonts and images need a QGuiApplication; the offscreen Qt platform plugin is enough.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/platform/platform.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui {

class TestWindow final : public PlatformWindow {
public:
    explicit TestWindow(const WindowOptions& options);

    void set_callbacks(PlatformWindowCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
    Size<float> content_size() const override { return size_; }
    float scale_factor() const override { return scale_; }
    bool is_active() const override { return active_; }
    void activate() override { set_active(true); }
    void set_title(const std::string& title) override { title_ = title; }
    void request_attention() override {
        if (!active_) ++attention_requests_;
    }
    // How often the window asked for attention while inactive.
    int attention_requests() const { return attention_requests_; }
    void present(const Scene& scene) override { last_frame_ = scene; }
    void request_animation_frame() override { frame_requested_ = true; }
    void set_cursor(Cursor cursor) override { cursor_ = cursor; }
    void start_move() override { system_requests_.push_back("move"); }
    void start_resize(ResizeEdge edge) override;
    void minimize() override {
        system_requests_.push_back("minimize");
        set_minimized(true);
    }
    bool is_minimized() const override { return minimized_; }
    // The window manager minimised (true) or restored (false) the window.
    void set_minimized(bool minimized);
    void toggle_maximized() override { maximized_ = !maximized_; }
    bool is_maximized() const override { return maximized_; }
    // Records the request and closes like a window manager would.
    void close() override;
    void request_size(Size<float> size) override { simulate_resize(size); }
    void show_character_palette() override { system_requests_.push_back("character-palette"); }

    // ---- Test controls.
    void simulate_input(const InputEvent& event);
    void simulate_resize(Size<float> size);
    // Presses and releases each space-separated keystroke in the text form of keystroke.hpp ("ctrl-shift-p",
    // "enter", "a"; `secondary` is Ctrl). Printable keys without ctrl, alt or super carry the text a US keyboard
    // types (shift-a types "A").
    void simulate_keystrokes(std::string_view keystrokes);
    // Types text character by character, as key-downs carrying the characters.
    void simulate_typed_text(std::string_view text);
    // Input-method composition through the same adapter as Qt's input-method events: `preedit` becomes the marked
    // text with the caret `cursor` UTF-16 units into it (at its end by default); a commit replaces it; a cancel
    // removes it. Nothing happens while no editable element is focused.
    void simulate_ime_preedit(std::string_view preedit, std::optional<int> cursor = std::nullopt);
    void simulate_ime_commit(std::string_view text);
    void simulate_ime_cancel();
    // Pointer shorthands: a press and release at `position` (click_count is counted by the window).
    void simulate_click(Point<float> position, MouseButton button = MouseButton::left, Modifiers modifiers = {});
    void simulate_mouse_move(Point<float> position, std::optional<MouseButton> held = std::nullopt);
    void simulate_scroll(Point<float> position, Point<float> delta, bool in_lines = false, Modifiers modifiers = {});
    void set_active(bool active);
    void set_scale_factor(float scale) { scale_ = scale; }
    // Delivers the frame request the window asked for, if any; true when one was pending.
    bool run_frame_request();

    // The last presented frame drawn over `background` at the window's scale, as a window's backing store on a screen
    // of that density is drawn; the picture is in device pixels (ratio 1).
    QImage render(Hsla background = white()) const;
    const Scene& last_frame() const { return last_frame_; }
    const std::string& title() const { return title_; }
    Cursor cursor() const { return cursor_; }
    // "move", "resize:<edge>", "minimize", "close", "character-palette" in the order the window asked for them.
    const std::vector<std::string>& system_requests() const { return system_requests_; }

private:
    PlatformInputHandler* input_handler() const;

    PlatformWindowCallbacks callbacks_;
    Size<float> size_;
    float scale_ = 1;
    bool active_ = true;
    int attention_requests_ = 0;
    bool maximized_ = false;
    bool minimized_ = false;
    bool frame_requested_ = false;
    std::string title_;
    Cursor cursor_ = Cursor::arrow;
    Scene last_frame_;
    std::vector<std::string> system_requests_;
};

class TestPlatform final : public Platform {
public:
    TestPlatform();
    std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override;
    TextSystem& text_system() override { return text_system_; }
    AssetSource* asset_source() override { return assets_.get(); }
    Appearance appearance() const override { return appearance_; }
    void on_appearance_changed(std::function<void(Appearance)> f) override {
        appearance_observers_.push_back(std::move(f));
    }

    quorvane_core::Result<void> open_url(const std::string& url) override;
    quorvane_core::Result<void> reveal_path(const std::string& path) override;
    // A fake clipboard: what was written last is read back (none until then).
    void write_to_clipboard(const ClipboardItem& item) override { clipboard_ = item; }
    std::optional<ClipboardItem> read_from_clipboard() override { return clipboard_; }
    void write_to_primary(const ClipboardItem& item) override { primary_ = item; }
    std::optional<ClipboardItem> read_from_primary() override { return primary_; }

    void set_asset_source(std::unique_ptr<AssetSource> assets) { assets_ = std::move(assets); }
    void set_appearance(Appearance appearance);
    // The links and paths handed to the desktop so far.
    const std::vector<std::string>& opened_urls() const { return opened_urls_; }
    const std::vector<std::string>& revealed_paths() const { return revealed_paths_; }
    // The platform side of the most recently opened window.
    TestWindow* last_window() const { return last_window_; }

private:
    TextSystem text_system_;
    std::unique_ptr<AssetSource> assets_;
    Appearance appearance_ = Appearance::light;
    std::vector<std::function<void(Appearance)>> appearance_observers_;
    TestWindow* last_window_ = nullptr;
    std::vector<std::string> opened_urls_;
    std::vector<std::string> revealed_paths_;
    std::optional<ClipboardItem> clipboard_;
    std::optional<ClipboardItem> primary_;
};

// Writes `image` as a PNG file.
quorvane_core::Result<void> save_png(const QImage& image, const std::string& path);

// How `got` differs from `want` (pictures of the same size): the pixels with a channel more than `tolerance` (0..255)
// apart, the first of them ("(x, y): #aarrggbb, reference #aarrggbb") and a picture that shows where they lie (the
// reference faded to a light grey, each differing pixel red), for a driver to keep beside the reference.
struct PictureDiff {
    std::size_t differing = 0;
    std::string first;
    QImage marked;
};
// An error when the sizes differ.
quorvane_core::Result<PictureDiff> diff_pictures(const QImage& got, const QImage& want, int tolerance);

// How far a picture of the real program may stray from its reference: a pixel differs when one of its channels is
// more than `channel` apart (below that is the noise of antialiasing), and at most `pixels` pixels may differ. A
// caret, a glyph or an icon changed is more than that. Every check that compares a picture of a running program
// with a committed one (the journeys, the galleries, the terminal example) takes this rule.
struct PictureTolerance {
    int channel = 8;
    std::size_t pixels = 24;
};
// Whether `diff` (made with `tolerance.channel`) lets through no more than `tolerance.pixels` differing pixels; the
// error counts them and shows the first.
quorvane_core::Result<void> within_tolerance(const PictureDiff& diff, PictureTolerance tolerance);
// A picture that failed its comparison with the reference at `reference_path`, kept beside it for a look:
// NAME.actual.png as drawn, and NAME.diff.png (`diff`'s marked pixels) where the two could be compared. The words to
// add to the failure's message, saying where they went (none when nothing could be written).
std::string keep_failed_picture(const QImage& picture, const PictureDiff* diff, const std::string& reference_path);
// Removes what an earlier failure kept beside `reference_path`: a picture that matches, or a reference written
// afresh, leaves none behind.
void remove_failed_picture(const std::string& reference_path);
// Compares `image` with the committed PNG at `reference_path` within `tolerance`, or writes the reference from it
// with QUORVANE_UPDATE_REFERENCES=1 in the environment (review the picture before committing it). A picture that
// fails is kept beside the reference (see `keep_failed_picture`).
quorvane_core::Result<void> compare_with_reference_png(const QImage& image, const std::string& reference_path,
                                                       PictureTolerance tolerance);

// Compares two pictures: the same size, and every channel of every pixel within `tolerance` (0..255). The error
// counts the differing pixels and shows the first; `name` says what `want` is.
quorvane_core::Result<void> compare_pictures(const QImage& got, const QImage& want, int tolerance,
                                             const std::string& name);
// Compares `image` with the committed PNG at `reference_path` (as compare_pictures; a picture that fails is kept
// beside the reference). With QUORVANE_UPDATE_REFERENCES=1 in the environment the reference is written from `image`
// instead (review the picture before committing it).
quorvane_core::Result<void> compare_with_reference_png(const QImage& image, const std::string& reference_path,
                                                       int tolerance);

}  // namespace ui
