/*
 * Builds and walks the chain of causes behind an error, a singly linked list from the outermost
 * message to the root cause. Links are shared and const, so copying an error copies its own
 * message but not the errors beneath it.
 */
#include "quorvane_core/lib/error.hpp"

namespace quorvane_core {

const Error& Error::root_cause() const noexcept {
    const Error* current = this;
    while (current->cause_) {
        current = current->cause_.get();
    }
    return *current;
}

Error Error::context(std::string outer) const& {
    Error wrapped(std::move(outer));
    // Copies this error into the new link; its causes are shared with the original.
    wrapped.cause_ = std::make_shared<const Error>(*this);
    return wrapped;
}

Error Error::context(std::string outer) && {
    Error wrapped(std::move(outer));
    // Moves this error into the link, so the message is not copied and the source is left
    // moved-from.
    wrapped.cause_ = std::make_shared<const Error>(std::move(*this));
    return wrapped;
}

std::vector<std::string> Error::chain() const {
    std::vector<std::string> messages;
    for (const Error* current = this; current != nullptr; current = current->cause_.get()) {
        messages.push_back(current->message_);
    }
    return messages;
}

std::string Error::chain_text() const {
    std::string text = message_;
    for (const Error* current = cause_.get(); current != nullptr; current = current->cause_.get()) {
        text += ": ";
        text += current->message_;
    }
    return text;
}

bool operator==(const Error& a, const Error& b) noexcept {
    const Error* x = &a;
    const Error* y = &b;
    while (x != nullptr && y != nullptr) {
        if (x->message_ != y->message_) {
            return false;
        }
        x = x->cause_.get();
        y = y->cause_.get();
    }
    // Both chains must end together: "a: b" differs from "a" alone.
    return x == nullptr && y == nullptr;
}

}  // namespace quorvane_core
