/*
 * Puts secrets on the installed clipboard and removes them later. copy_sensitive_text writes the
 * text, keeps its bytes in DevicePrivacyState and spawns clear_after; that timer and
 * clear_pending_sensitive_clipboard both finish in clear_if_still_present. The state's
 * `clipboard_sequence` tells a waking timer whether its secret is still the latest.
 */
#include "quorvane/services/device_privacy/clipboard.hpp"

#include <chrono>

#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::device_privacy {

namespace {

Clipboard* installed_clipboard(ui::App& app) {
    const auto* access = app.try_global<ClipboardAccess>();
    return access != nullptr ? access->clipboard.get() : nullptr;
}

// Clears the clipboard when it still holds the pending secret; the secret is forgotten either way.
void clear_if_still_present(ui::App& app) {
    Clipboard* clipboard = installed_clipboard(app);
    const bool present = app.update_global<DevicePrivacyState>(
        [&](DevicePrivacyState& state) { return pending_clipboard_still_present(state, clipboard); });
    // `present` is true only with a non-null clipboard, because pending_clipboard_still_present
    // returns false for null.
    if (present) clipboard->write_text("", false);
}

ui::Task<void> clear_after(ui::App& app, std::uint64_t sequence, std::chrono::seconds delay) {
    co_await app.background_executor().timer(delay);
    // Looked up after the wait, not before, since the state can change or go away while the
    // coroutine is suspended.
    const auto* state = app.try_global<DevicePrivacyState>();
    // A newer secret has its own clearing.
    if (state == nullptr || state->clipboard_sequence != sequence) co_return;
    clear_if_still_present(app);
}

}  // namespace

void install_clipboard(ui::App& app, std::shared_ptr<Clipboard> clipboard) {
    app.set_global(ClipboardAccess{std::move(clipboard)});
}

void copy_sensitive_text(ui::App& app, std::string_view text) {
    Clipboard* clipboard = installed_clipboard(app);
    if (clipboard == nullptr) return;
    clipboard->write_text(text, true);
    if (!app.has_global<DevicePrivacyState>()) return;
    const auto seconds = app.global<DevicePrivacyState>().device.clipboard_clear_seconds;
    if (!seconds) return;
    std::uint64_t sequence = 0;
    app.update_global<DevicePrivacyState>([&](DevicePrivacyState& state) {
        // If a first copy gets 1 and a second gets 2, the first timer would wake, find 2 and leave
        // the newer secret alone.
        sequence = ++state.clipboard_sequence;
        state.pending_sensitive_clipboard.emplace(quorvane_core::as_bytes(text));
    });
    auto clearing = app.spawn(clear_after(app, sequence, std::chrono::seconds(*seconds)));
    app.update_global<DevicePrivacyState>(
        [&](DevicePrivacyState& state) { state.clipboard_clear_task = std::move(clearing); });
}

bool pending_clipboard_still_present(DevicePrivacyState& state, Clipboard* clipboard) {
    // Taking the secret out before the checks ensures that every early return below forgets it
    // too.
    auto pending = std::exchange(state.pending_sensitive_clipboard, std::nullopt);
    if (!pending || clipboard == nullptr) return false;
    auto current = clipboard->read_text();
    if (!current) return false;
    const bool same = pending->equals(quorvane_core::as_bytes(*current));
    std::fill(current->begin(), current->end(), '\0');
    return same;
}

void clear_pending_sensitive_clipboard(ui::App& app) {
    if (!app.has_global<DevicePrivacyState>()) return;
    // The timer goes first, as the check below uses up the pending secret and leaves it nothing to
    // do.
    app.update_global<DevicePrivacyState>([](DevicePrivacyState& state) { state.clipboard_clear_task = {}; });
    clear_if_still_present(app);
}

}  // namespace quorvane::services::device_privacy
