// The least any X client does for a key press that a terminal echoes: a window on a plain X connection (no toolkit)
// that writes the key's text to a pseudo-terminal running `cat`, reads the echo back, paints the character's cell into
// an image of its own and puts that cell on the window. What is left of a key's time to pixels is the X server's,
// the kernel's and `cat`'s: the figure an image-drawing terminal cannot go below on this X server.
//
// Two of the UI platform's own steps can be added to it, one at a time or both, to see what each costs on the same
// machine in the same run:
//   --event-thread     the X connection is read on a thread of its own, which queues what it reads and wakes the
//                      main thread through an eventfd (as the UI platform's X connection does);
//   --sync-before-put  a round trip to the server before each cell is put (as the UI platform's shared-memory
//                      backing store makes before it lets anything paint over pixels it has sent).
//
//     quorvane_x_key_floor [--size COLUMNSxROWS] [--event-thread] [--sync-before-put]

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cat_on_pty.hpp"

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 17;

struct Options {
    int columns = 120;
    int rows = 40;
    bool event_thread = false;
    bool sync_before_put = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.columns, &options.rows) != 2 || options.columns < 2 ||
                options.rows < 1 || options.columns > 1000 || options.rows > 1000)
                return false;
        } else if (arg == "--event-thread") {
            options.event_thread = true;
        } else if (arg == "--sync-before-put") {
            options.sync_before_put = true;
        } else {
            return false;
        }
    }
    return true;
}

// Events read on a thread of their own and handed to the main thread, which an eventfd wakes.
class EventThread {
public:
    explicit EventThread(xcb_connection_t* connection)
        : connection_(connection), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] {
            while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
                {
                    const std::lock_guard lock(mutex_);
                    queue_.push_back(event);
                }
                const std::uint64_t one = 1;
                if (::write(wake_, &one, sizeof one) < 0) std::perror("quorvane_x_key_floor: eventfd");
            }
            // The connection is gone: the main thread finds out when it is woken.
            const std::uint64_t one = 1;
            if (::write(wake_, &one, sizeof one) < 0) std::perror("quorvane_x_key_floor: eventfd");
        });
    }
    ~EventThread() {
        thread_.detach();  // blocked in the connection's read until the process ends
    }
    int fd() const { return wake_; }
    xcb_generic_event_t* take() {
        std::uint64_t count = 0;
        if (::read(wake_, &count, sizeof count) < 0 && errno != EAGAIN) std::perror("quorvane_x_key_floor: eventfd");
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) return nullptr;
        xcb_generic_event_t* event = queue_.front();
        queue_.pop_front();
        return event;
    }
    bool pending() {
        const std::lock_guard lock(mutex_);
        return !queue_.empty();
    }

private:
    xcb_connection_t* connection_;
    int wake_;
    std::mutex mutex_;
    std::deque<xcb_generic_event_t*> queue_;
    std::thread thread_;
};

class KeyFloor {
public:
    KeyFloor(xcb_connection_t* connection, const Options& options, int pty)
        : connection_(connection), options_(options), pty_(pty), cell_(cell_width * cell_height) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        depth_ = screen->root_depth;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          static_cast<std::uint16_t>(options.columns * cell_width),
                          static_cast<std::uint16_t>(options.rows * cell_height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        constexpr std::string_view title = "quorvane_x_key_floor";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            title.size(), title.data());
        gc_ = xcb_generate_id(connection_);
        const std::uint32_t gc_values[] = {0};
        xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, gc_values);
        load_keyboard_map(setup);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }

    int run() {
        std::unique_ptr<EventThread> reader;
        if (options_.event_thread) reader = std::make_unique<EventThread>(connection_);
        pollfd fds[2] = {{reader ? reader->fd() : xcb_get_file_descriptor(connection_), POLLIN, 0}, {pty_, POLLIN, 0}};
        for (;;) {
            for (;;) {
                xcb_generic_event_t* event = reader ? reader->take() : xcb_poll_for_event(connection_);
                if (event == nullptr) break;
                handle(event);
                std::free(event);
                if (reader && !reader->pending()) break;
            }
            if (xcb_connection_has_error(connection_)) return 1;
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("quorvane_x_key_floor: poll");
                return 1;
            }
            if ((fds[1].revents & (POLLIN | POLLHUP)) != 0 && !read_echo()) return 0;
        }
    }

private:
    void load_keyboard_map(const xcb_setup_t* setup) {
        const std::uint8_t first = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
        if (reply == nullptr) return;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        const int per_key = reply->keysyms_per_keycode;
        first_keycode_ = first;
        for (int key = 0; key < count && per_key > 0; ++key) {
            const xcb_keysym_t symbol = symbols[key * per_key];
            // Latin-1 keysyms are their characters; the floor types nothing else.
            keys_.push_back(symbol >= 0x20 && symbol < 0x7f ? static_cast<char>(symbol) : '\0');
        }
        std::free(reply);
    }

    void handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
            case XCB_EXPOSE:
                // A first frame of one colour would not count as drawn: the prompt's cell is painted.
                put_cell(0, 0, '$');
                break;
            case XCB_KEY_PRESS: {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
                const int index = press->detail - first_keycode_;
                if (index < 0 || index >= static_cast<int>(keys_.size()) || keys_[index] == '\0') break;
                if (::write(pty_, &keys_[index], 1) < 0) std::perror("quorvane_x_key_floor: write");
                break;
            }
            default:
                break;
        }
    }

    bool read_echo() {
        char bytes[4096];
        const ssize_t n = ::read(pty_, bytes, sizeof bytes);
        if (n <= 0) return n < 0 && errno == EINTR;  // cat ended
        for (const char c : std::string_view(bytes, static_cast<std::size_t>(n))) {
            if (c < ' ' || c >= 0x7f) continue;
            if (++column_ >= options_.columns) {
                column_ = 0;
                row_ = (row_ + 1) % options_.rows;
            }
            put_cell(column_, row_, c);
        }
        xcb_flush(connection_);
        return true;
    }

    // The character's cell painted into the client's image (a pattern of its code's bits: glyphs from a cache cost a
    // copy of the same size) and put on the window.
    void put_cell(int column, int row, char c) {
        for (int y = 0; y < cell_height; ++y) {
            for (int x = 0; x < cell_width; ++x) {
                const bool on = y > 2 && y < cell_height - 3 && ((static_cast<unsigned char>(c) >> (x % 8)) & 1) != 0;
                cell_[static_cast<std::size_t>(y * cell_width + x)] = on ? 0x00d0d0d0 : 0x00000000;
            }
        }
        if (options_.sync_before_put)
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, cell_width, cell_height,
                      static_cast<std::int16_t>(column * cell_width), static_cast<std::int16_t>(row * cell_height), 0,
                      depth_, static_cast<std::uint32_t>(cell_.size() * sizeof(std::uint32_t)),
                      reinterpret_cast<const std::uint8_t*>(cell_.data()));
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    Options options_;
    int pty_;
    std::vector<std::uint32_t> cell_;
    std::uint8_t depth_ = 24;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t first_keycode_ = 0;
    std::vector<char> keys_;
    int column_ = 0;
    int row_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: quorvane_x_key_floor [--size COLUMNSxROWS] [--event-thread] [--sync-before-put]\n", stderr);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("quorvane_x_key_floor: no X server on $DISPLAY\n", stderr);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        std::fputs("quorvane_x_key_floor: needs a screen of 24 or 32 bits a pixel\n", stderr);
        xcb_disconnect(connection);
        return 1;
    }
    int status = 0;
    {
        const std::optional<quorvane::bench::CatOnPty> cat =
            quorvane::bench::CatOnPty::start("quorvane_x_key_floor", options.columns, options.rows);
        if (!cat) return 1;
        KeyFloor floor(connection, options, cat->pty());
        status = floor.run();
    }
    // The event thread, where there is one, is still blocked reading the connection: the process ends without
    // closing it under that thread.
    std::fflush(nullptr);
    _exit(status);
}
