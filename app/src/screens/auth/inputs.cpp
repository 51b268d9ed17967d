/*
 * Builds single-line inputs and applies per-field options to them, whichever constructor made
 * them.
 */
#include "quorvane/screens/auth/inputs.hpp"

#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

ui::Entity<SingleLineInput> plain_input(ui::App& app) {
    return app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx.app()); });
}

ui::Entity<SingleLineInput> make_input(ui::App& app, const InputFactory& factory, InputOptions options) {
    // An empty `factory` falls back to `plain_input`; calling it directly would throw
    // std::bad_function_call.
    auto input = (factory ? factory : InputFactory(plain_input))(app);
    input.update(app, [&](SingleLineInput& view, ui::Context<SingleLineInput>& cx) {
        // An empty placeholder keeps whatever the factory set, while the two flags below are
        // overwritten.
        if (!options.placeholder.empty())
            view.set_placeholder(ui_primitives::text_input_core::SharedText(options.placeholder), cx);
        view.masked = options.masked;
        view.core.autofocus = options.autofocus;
    });
    return input;
}

}  // namespace quorvane::screens::auth
