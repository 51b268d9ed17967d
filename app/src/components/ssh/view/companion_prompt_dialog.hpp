#pragma once
// The question the session asks before it installs the shell companion on a host, or after an install or update
// failed: install (or retry), continue without, or never ask again for this host. The session waits for exactly one
// decision; each button sends its own and marks the prompt answered before the dialog closes, and the SSH view's
// dismiss callback sends "continue without" when the dialog goes unanswered.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/components/ssh/host_target.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::components::ssh::view {

using session::CompanionDecision;
using session::CompanionPromptInfo;

struct CompanionPromptData {
    CompanionPromptInfo info;
    SshHostTarget target;
    std::shared_ptr<bool> answered;  // shared with the SSH view's dismiss callback
    std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> decision_sender;
};

// The fixed texts of a prompt by its reason.
struct CompanionPromptTexts {
    std::string_view title;
    std::string_view primary_label;
    std::optional<std::string> error;  // the failure's text, for the two failed reasons
};
CompanionPromptTexts companion_prompt_texts(const CompanionPromptInfo& info);

inline constexpr std::string_view kCompanionInstallPath = "~/.quorvane";

class CompanionPromptDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<CompanionPromptDialog>;

    CompanionPromptDialog(CompanionPromptData data, Handle dialog)
        : data_(std::move(data)), dialog_(std::move(dialog)) {}

    // Marks the prompt answered and asks the open dialog, if any, to dismiss itself.
    static void close(const std::shared_ptr<bool>& answered, const Handle& dialog, ::ui::App& app);

    // The three answers, as the buttons run them.
    void install(::ui::App& app) const;
    void continue_without(::ui::App& app) const;
    // Stores "never" as the host's companion prompt policy first, then sends the decision.
    void never_ask_again(::ui::App& app) const;

    const CompanionPromptData& data() const { return data_; }
    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_handle_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<CompanionPromptDialog>& cx);

private:
    void send(CompanionDecision decision) const;

    CompanionPromptData data_;
    ::ui::FocusHandle focus_handle_;
    Handle dialog_;
};

}  // namespace quorvane::components::ssh::view
