#pragma once
// A small text button that copies a given text and reads "Copied" for 2 seconds after each click. A sensitive text
// goes through the device-privacy service, which clears it from the clipboard after the user's delay if it is still
// there; the button copies the text it was given whatever the screen shows, so a concealed secret can be copied
// without being revealed. Built anew at every render; its state lives under its element id while it is drawn.
//
//     CopyButton(ui::ElementId("copy-private-key"), key_text).tooltip("Copy private key").sensitive(true)

#include <chrono>
#include <optional>
#include <string>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::components::ui {

inline constexpr auto kCopiedFor = std::chrono::seconds(2);

// Kept under the button's id: whether the label reads "Copied", and the reset that turns it back.
struct CopyButtonState {
    std::optional<::ui::Task<void>> reset_task;  // dropping it cancels the reset
    bool copied = false;
};

class CopyButton : public ::ui::Element {
public:
    CopyButton(::ui::ElementId id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}

    CopyButton&& tooltip(std::string tooltip) {
        tooltip_ = std::move(tooltip);
        return std::move(*this);
    }
    CopyButton&& sensitive(bool sensitive) {
        sensitive_ = sensitive;
        return std::move(*this);
    }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui::ElementId id_;
    std::string text_;
    std::optional<std::string> tooltip_;
    bool sensitive_ = false;
    ::ui::AnyElement built_;
};

}  // namespace quorvane::components::ui
