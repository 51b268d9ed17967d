/*
 * Builds the visible parts of a form row. form_row stacks a label, a ready-made widget and an
 * error line; field_error wraps a single optional error in a list, so that lone errors and those
 * of side-by-side fields are both drawn by error_line. Message text goes through label_inner as
 * well, which gives labels and errors the same size and weight. Colours come from the active theme
 * at each call, and each result is an element the caller owns.
 */
#include "quorvane/components/ui/form_field.hpp"

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {

::ui::AnyElement label_inner(::ui::App& app, std::string label, bool required) {
    ::ui::Div line = ::ui::div()
                         .flex()
                         .flex_row()
                         .text_size(::ui::rems(0.875f))
                         .font_weight(::ui::FontWeight::medium())
                         .child(::ui::text(std::move(label)));
    // The label text gets no colour of its own and takes the surrounding one; error_line relies on
    // this to show its messages in red.
    if (required) {
        const theme::Theme& theme = theme::app_theme(app);
        line.child(
            ::ui::div().text_size(::ui::rems(0.75f)).text_color(theme.palette.yellow.to_hsla()).child(::ui::text("*")));
    }
    return ::ui::AnyElement(std::move(line));
}

::ui::AnyElement form_error(::ui::App& app, std::string message) {
    // One red serves the text at full strength, the fill at alpha 0.1 and the border at 0.2, so
    // the box follows the theme as a whole.
    const ::ui::Hsla red = theme::app_theme(app).palette.red.to_hsla();
    return ::ui::AnyElement(::ui::div()
                                .w_full()
                                .padding_y(::ui::rems(0.5f))
                                .padding_x(::ui::rems(1))
                                .border(1)
                                .rounded(::ui::rems(0.5f))
                                .text_size(::ui::rems(0.875f))
                                .font_weight(::ui::FontWeight::medium())
                                .text_center()
                                .justify_center()
                                .text_color(red)
                                .bg(red.with_alpha(0.1f))
                                .border_color(red.with_alpha(0.2f))
                                .child(::ui::text(std::move(message))));
}

::ui::AnyElement field_error(::ui::App& app, const std::optional<std::string_view>& error, ErrorRoom room) {
    // The list holds views, not copies, so the error's storage must last until error_line has
    // copied the text into strings.
    std::vector<detail::LineError> errors;
    if (error) errors.push_back({*error, false});
    return detail::error_line(app, errors, room);
}

namespace detail {

::ui::AnyElement error_line(::ui::App& app, const std::vector<LineError>& errors, ErrorRoom room) {
    // label_inner sets the same 0.875 rem on the message, and the kept height is right only while
    // the two agree: 0.875 times 1.25 is 1.09375 rem, one line.
    constexpr float kTextSize = 0.875f;
    constexpr float kLineHeight = 1.25f;
    ::ui::Div line = ::ui::div()
                         .flex()
                         .flex_row()
                         .flex_wrap()
                         .gap_x(::ui::rems(1))
                         .text_size(::ui::rems(kTextSize))
                         .line_height(::ui::LineHeight::times(kLineHeight))
                         .text_color(theme::app_theme(app).palette.red.to_hsla());
    // A minimum rather than a fixed height, so wrapped messages can still grow the line.
    if (room == ErrorRoom::kept) line.min_h(::ui::rems(kTextSize * kLineHeight));
    for (const LineError& error : errors) {
        ::ui::Div text = ::ui::div().child(label_inner(app, std::string(error.text), false));
        // form_errors sets this flag by the field's position, not by how many errors there are:
        // with address and port side by side and only the port in error, the port's message is
        // still flagged.
        if (error.at_right) text.margin_left(::ui::Length{});
        line.child(std::move(text));
    }
    return ::ui::AnyElement(std::move(line));
}

::ui::AnyElement form_row(::ui::App& app, std::string label, bool required, ::ui::AnyElement widget,
                          const std::optional<std::string_view>& error, ErrorRoom room) {
    ::ui::Div row = ::ui::div().flex().flex_col();
    row.child(label_inner(app, std::move(label), required)).child(std::move(widget));
    // form_field_beside arrives here with no error and `grows`, so its row ends at the widget and
    // form_errors draws the message instead.
    if (error || room == ErrorRoom::kept) row.child(field_error(app, error, room));
    return ::ui::AnyElement(std::move(row));
}

// Must not return: field_row dereferences the widget straight after the check that calls this.
void stop_for_missing_widget(std::string_view field_name) {
    ::ui::detail::fatal(fmt::format("missing bound widget for form field: {}", field_name));
}

}  // namespace detail

}  // namespace quorvane::components::ui
