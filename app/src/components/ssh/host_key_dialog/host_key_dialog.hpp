#pragma once
// The prompt through which an SSH connection asks whether to trust a server's key. The session waits for exactly one
// decision: each button sends its own and marks the prompt answered before closing the dialog; the SSH view's
// dismiss callback sends a rejection when the dialog goes without an answer (Escape, the backdrop).
//
// "Accept & Save" (and "Replace Known Host" for a changed key) sends its decision before it touches the vault, so
// the session continues whatever happens to the save; the key is then stored as a known host, replacing the entry
// of the same host, port and key type (RSA names count as one type) or adding a new one.

#include <memory>
#include <optional>
#include <string>

#include "quorvane/components/ssh/host_target.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::components::ssh::host_key_dialog {

using components::ssh::SshHostTarget;
using components::ssh::session::HostKeyDecision;

struct HostKeyPromptData {
    std::string key_type;
    std::string fingerprint;
    std::optional<std::string> expected_fingerprint;  // the stored one: present only when the key changed
    SshHostTarget target;
    std::shared_ptr<bool> answered;  // shared with the SSH view's dismiss callback
    std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> decision_sender;

    bool key_changed() const { return expected_fingerprint.has_value(); }
};

// Sends without waiting; a session that has gone drops it.
void send_decision(const HostKeyPromptData& data, HostKeyDecision decision);

// Stores the presented key as a known host (hostname, key type and fingerprint trimmed): the first known host with
// the trimmed hostname, the port and the same key type is replaced in place, else a new one is added. A failed
// write is logged ("failed to save known host: {}") and otherwise ignored.
void save_known_host(::ui::App& app, const HostKeyPromptData& data);

class HostKeyPromptDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<HostKeyPromptDialog>;

    HostKeyPromptDialog(HostKeyPromptData data, Handle dialog) : data_(std::move(data)), dialog_(std::move(dialog)) {}

    // Marks the prompt answered and asks the open dialog, if any, to dismiss itself.
    static void close(const std::shared_ptr<bool>& answered, const Handle& dialog, ::ui::App& app);

    // The three answers, as the buttons run them.
    void reject(::ui::App& app) const;
    void accept_once(::ui::App& app) const;
    void accept_and_save(::ui::App& app) const;

    const HostKeyPromptData& data() const { return data_; }
    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_handle_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<HostKeyPromptDialog>& cx);

private:
    HostKeyPromptData data_;
    ::ui::FocusHandle focus_handle_;
    Handle dialog_;
};

}  // namespace quorvane::components::ssh::host_key_dialog
