/*
 * Sorts the commands of one queue into three pieces of state: the latest window size, a close flag
 * and a list kept for the shell. Reads before the shell go through absorb, which does not block,
 * or through wait_for_answer, which blocks for a prompt. The shell's loop then takes the kept
 * commands and the rest of the queue through next. The close flag is not reset once set, so the
 * callers see the request however late they look.
 */
#include "quorvane_core/ssh/command_inbox.hpp"

namespace quorvane_core::ssh {

namespace {

// The commands the shell's loop acts on, kept in order when they come before it runs.
bool kept_for_shell(const decltype(Command::value)& value) {
    return std::holds_alternative<Command::Data>(value) || std::holds_alternative<Command::Exec>(value) ||
           std::holds_alternative<Command::StartForward>(value) || std::holds_alternative<Command::StopForward>(value);
}

}  // namespace

void CommandInbox::file(Command command) {
    auto& value = command.value;
    if (auto* size = std::get_if<Command::Resize>(&value)) {
        size_ = *size;
    } else if (std::holds_alternative<Command::Close>(value)) {
        close_requested_ = true;
    } else if (kept_for_shell(value)) {
        kept_.push_back(std::move(command));
    }
    // HostKeyDecision and Passphrase outside their prompts are dropped.
}

void CommandInbox::absorb() {
    // Cleared before the drain: clearing afterwards could lose the wake of a command queued in
    // between.
    commands_.clear_wake();
    while (auto command = commands_.try_recv()) {
        file(std::move(*command));
    }
    // Looked at after the drain, so that commands queued before the senders went are filed first.
    if (commands_.closed()) {
        close_requested_ = true;
    }
}

std::optional<Command> CommandInbox::wait_for_answer() {
    // A close seen earlier ends the prompt at once, without reading the queue.
    while (!close_requested_) {
        auto command = commands_.recv();
        if (!command) {
            close_requested_ = true;
            break;
        }
        if (auto* size = std::get_if<Command::Resize>(&command->value)) {
            size_ = *size;
        } else if (std::holds_alternative<Command::Close>(command->value)) {
            close_requested_ = true;
        } else {
            return command;
        }
    }
    return std::nullopt;
}

std::optional<Command> CommandInbox::next(bool wait) {
    // Kept commands go out even after a close was requested, so the shell gets them before it is
    // told to stop.
    if (!kept_.empty()) {
        Command command = std::move(kept_.front());
        kept_.pop_front();
        return command;
    }
    for (;;) {
        if (close_requested_) {
            return Command{Command::Close{}};
        }
        auto command = wait ? commands_.recv() : commands_.try_recv();
        // An empty queue that is still open gives none; a closed one sets the flag, and the next
        // turn returns Close.
        if (!command) {
            if (!commands_.closed()) {
                return std::nullopt;
            }
            close_requested_ = true;
            continue;
        }
        auto& value = command->value;
        if (auto* size = std::get_if<Command::Resize>(&value)) {
            size_ = *size;
            return command;
        }
        if (std::holds_alternative<Command::Close>(value)) {
            close_requested_ = true;
            continue;
        }
        if (kept_for_shell(value)) {
            return command;
        }
    }
}

}  // namespace quorvane_core::ssh
