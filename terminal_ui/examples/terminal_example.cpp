// A developer's terminal: one window with one terminal view on a local shell, the way the tabs will show one. Used
// by the end-to-end checks and the benchmarks of the terminal; not a product screen.
//
//     terminal_example                       the user's shell
//     terminal_example --command 'CMD'       CMD run by the shell instead (exits with it)
//     terminal_example --size 120x40         the window sized for 120 columns and 40 rows
//     terminal_example --scrollback 10000    lines of history kept (the runtime's default otherwise), so the
//                                            memory a full history takes can be measured in a real process
//     terminal_example --steady-cursor       no blinking and no fade-in (screenshots that must not depend on the
//                                            moment they are taken)
//
// With QUORVANE_AUTOMATION_SOCKET set (development builds) a driver can read the element tree (the grid's element
// "terminal-grid" carries the screen text) and send input. Fonts come from Debian's font packages: Hack as the
// terminal font, WenQuanYi Zen Hei for Chinese and Japanese characters.

#include <fmt/format.h>

#include <QGuiApplication>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/text/text_system.hpp"
#include "ui_framework/window/windows.hpp"

namespace {

using terminal_ui::view::TerminalView;

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/hack/Hack-Regular.ttf",
    "/usr/share/fonts/truetype/hack/Hack-Bold.ttf",
};

void register_fonts(ui::TextSystem& text_system) {
    for (const char* path : kFontFiles) {
        if (auto added = text_system.add_font_file(path); !added)
            std::fprintf(stderr, "terminal_example: %s; the system's default face stands in\n",
                         fmt::format("{:#}", added.error()).c_str());
    }
    // The terminal's default family is the patched Hack the application embeds; plain Hack stands in here.
    text_system.add_family_alias("Hack Nerd Font", "Hack");
}

int usage() {
    std::fputs("usage: terminal_example [--command CMD] [--size COLUMNSxROWS] [--scrollback LINES] [--steady-cursor]\n",
               stderr);
    return 2;
}

// The window size that holds `columns` x `rows` cells of the default font, padding and scrollbar lane included.
ui::Size<float> window_size_for(ui::TextSystem& text_system, int columns, int rows) {
    const terminal_ui::view::TerminalConfig config;
    const float font_size = config.font_size.to_pixels(16);
    float cell_width = text_system.advance(text_system.font_id(config.font), font_size, U'M');
    if (cell_width <= 0) cell_width = terminal_ui::view::kFallbackCellWidth;
    const float cell_height = font_size * config.line_height;
    // Whole pixels, rounded up: a window a fraction of a pixel too small would lose a column.
    return {std::ceil(static_cast<float>(columns) * cell_width + config.padding.left + config.padding.right +
                      terminal_ui::view::kScrollbarLaneWidth),
            std::ceil(static_cast<float>(rows) * cell_height + config.padding.top + config.padding.bottom)};
}

// Quits once `window` has shown a frame: at once when it has, otherwise after the frame that reaches the screen.
void quit_once_shown(const std::weak_ptr<ui::Window>& window, ui::App& app) {
    const std::shared_ptr<ui::Window> open = window.lock();
    if (!open || open->has_shown_frame()) {
        app.quit();
        return;
    }
    open->on_next_frame([window](ui::Window&, ui::App& a) { quit_once_shown(window, a); });
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> command;
    int columns = 100;
    int rows = 30;
    bool steady_cursor = false;
    terminal_ui::runtime::TerminalRuntimeConfig runtime_config;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--command" && i + 1 < argc) {
            command = argv[++i];
        } else if (arg == "--steady-cursor") {
            steady_cursor = true;
        } else if (arg == "--scrollback" && i + 1 < argc) {
            std::size_t lines = 0;
            const std::string_view value = argv[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), lines);
            if (error != std::errc() || end != value.data() + value.size()) return usage();
            runtime_config.scrollback_lines = lines;
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &columns, &rows) != 2 || columns < 2 || rows < 2) return usage();
        } else {
            return usage();
        }
    }
    ui::avoid_session_bus_autolaunch();
    if (!ui::display_available()) {
        std::fputs("terminal_example: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    ui::preload_font_configuration();
    // The shell starts first: it starts up while the UI platform loads, and what it writes meanwhile waits in the
    // pseudo-terminal for the view.
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    const char* home = std::getenv("HOME");
    auto terminal = terminal_ui::runtime::Terminal::create(
        terminal_ui::runtime::TerminalGeometry{0, 0, static_cast<std::uint16_t>(columns),
                                               static_cast<std::uint16_t>(rows)},
        home ? std::optional<std::string>(home) : std::nullopt, std::move(wake_sender),
        terminal_ui::runtime::LocalShellOptions{}, runtime_config, command);
    if (!terminal) {
        std::fprintf(stderr, "terminal_example: %s\n", fmt::format("{:#}", terminal.error()).c_str());
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    ui::QtPlatform platform;
    register_fonts(platform.text_system());

    ui::App app(std::make_shared<ui::QtDispatcher>());
    ui::route_quit_requests(app);
    ui::install_windows(app, platform);
    ui::bind_keys(app, terminal_ui::view::terminal_key_bindings());

    const ui::Size<float> size = window_size_for(platform.text_system(), columns, rows);
    ui::Entity<TerminalView> view = app.make_entity<TerminalView>([&](ui::Context<TerminalView>& cx) {
        return TerminalView::finish_init(std::move(*terminal), std::move(wake), cx);
    });
    // A command that ends before the window first showed (even before it opened) leaves after the window's first
    // frame is on the screen, not before it: the start-up benchmarks time start to exit after that frame.
    std::weak_ptr<ui::Window> window;  // not kept open by the exit callback
    bool window_opened = false;
    bool command_ended = false;
    view.update(app, [&](TerminalView& v) {
        v.set_on_exit([&window, &window_opened, &command_ended](ui::App& a) {
            command_ended = true;
            if (window_opened) quit_once_shown(window, a);
        });
        v.set_startup_fade_enabled(!steady_cursor);
        v.config_mut().cursor_blink = !steady_cursor;
    });

    ui::WindowOptions options;
    options.bounds.size = size;
    options.minimum_size = {200, 120};
    options.title = "Terminal";
    options.app_id = "quorvane-terminal-example";
    options.client_side_decorations = false;
    window = ui::open_window(app, options, [view](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(view)); });
    window_opened = true;
    if (command_ended) quit_once_shown(window, app);
    if (auto automation = ui::start_automation_if_requested(app); !automation) {
        std::fprintf(stderr, "terminal_example: %s\n", fmt::format("{:#}", automation.error()).c_str());
        return EXIT_FAILURE;
    }
    return QGuiApplication::exec();
}
