#pragma once
// Copying secrets: a copied secret is cleared from the clipboard after the device's "clipboardClearSeconds", when
// all accounts or the live one are locked, and when the application quits, but only while the clipboard still holds
// exactly that secret: whatever the user copied since is never touched.
//
// The clipboard itself is the window layer's: it installs a `Clipboard` with `install_clipboard`. UI thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/secure_bytes.hpp"

namespace ui {
class App;
}

namespace quorvane::services::device_privacy {

struct DevicePrivacyState;

// The system clipboard as the window layer offers it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The text of the clipboard's current item; none when it is empty, holds no text or cannot be read.
    virtual std::optional<std::string> read_text() = 0;
    // Replaces the clipboard's content with one plain-text item; a `secret` item carries the hint that tells
    // clipboard managers not to keep it.
    virtual void write_text(std::string_view text, bool secret) = 0;
};

// Global: the installed clipboard.
struct ClipboardAccess {
    std::shared_ptr<Clipboard> clipboard;
};

void install_clipboard(ui::App& app, std::shared_ptr<Clipboard> clipboard);

// Writes the secret to the clipboard and, unless clearing is off, remembers it and arms its clearing after the
// configured seconds (replacing an earlier pending secret and its clearing).
void copy_sensitive_text(ui::App& app, std::string_view text);

// Takes the pending secret out of `state` (it is forgotten whatever the result) and tells whether the clipboard's
// current text is byte for byte that secret. A clipboard that cannot be read counts as not holding it.
bool pending_clipboard_still_present(DevicePrivacyState& state, Clipboard* clipboard);

// Cancels the pending clearing and clears the clipboard at once when it still holds the pending secret. Nothing
// without `DevicePrivacyState`.
void clear_pending_sensitive_clipboard(ui::App& app);

}  // namespace quorvane::services::device_privacy
