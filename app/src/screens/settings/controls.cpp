// The controls of the bound settings: toggles, the privacy selects, the searchable and drop-down choices, the two
// text inputs and the app font size buttons. Every control reads its value at each render; the ones that keep state
// (selects, combo boxes, inputs) keep it in the view's control store and are brought back in step with the stored
// value there, telling their observers only when the value really changed.

#include <type_traits>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/focus_ring.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/components/ui/toggle.hpp"
#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/screens/settings/renderers.hpp"
#include "quorvane/screens/settings/rows.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/combobox/combobox.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/select/select.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;
using ui_primitives::combobox::ComboBox;
using ui_primitives::combobox::ComboBoxState;
using ui_primitives::select::SelectChild;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;
using ui_primitives::text_input_core::SharedText;

namespace {

// Each label is used twice, as the child that is drawn and as the item's label text. The items
// keep the order of the option list.
template <class Value>
std::vector<SelectItem<Value>> option_items(const OptionList<Value>& options) {
    std::vector<SelectItem<Value>> items;
    for (const auto& [label, value] : options) {
        items.push_back(SelectItem<Value>().child(label).label(label).value(value));
    }
    return items;
}

// The read of a binding over its record, for the three records the bindings read.
template <class Record>
Record record_of(ui::App& app) {
    // The branch is chosen at compile time and the result is a copy, so callers can't change the
    // stored record through it. The last branch takes every type that is not one of the first two,
    // so a further record type needs a branch of its own.
    if constexpr (std::is_same_v<Record, AppSettings>) {
        return app_settings::current_settings(app);
    } else if constexpr (std::is_same_v<Record, AccountPrivacySettings>) {
        return cached_account_privacy(app);
    } else {
        return cached_device_privacy(app);
    }
}

// Counterpart of record_of for saving: app settings have one write path, and the two privacy
// records share the other. The setter is a plain function pointer, which lets the controls copy it
// into callbacks that outlive the render.
template <class Record, class Value>
void write_field(void (*set)(Record&, std::optional<Value>), Value value, ui::App& app) {
    if constexpr (std::is_same_v<Record, AppSettings>) {
        write_setting_field(set, std::move(value), app);
    } else {
        write_privacy_field(set, std::move(value), app);
    }
}

// An item without a placeholder gets an empty string, and the copy frees the text from the view it
// came from.
std::string placeholder_of(const SettingItem& item) { return std::string(control_placeholder(item).value_or("")); }

// A drop-down over a state kept under the item's id, its selection set to `current` when it differs.
template <class Record, class Value>
ui::AnyElement cached_select(SettingsView& view, const SettingItem& item, const FieldBinding<Record, Value>& binding,
                             const OptionList<Value>& (*options)(), ui::App& app) {
    // Read again at each render, so a change made elsewhere reaches the kept state through the
    // update further down. An empty optional means that no option is selected.
    const std::optional<Value> current = binding.get(record_of<Record>(app));
    // The item's id is the key for both the lookup and the put below, so it has to stay the same
    // between renders for the state to be found again.
    std::optional<ui::Entity<SelectState<Value>>> state =
        view.control_store().get<ui::Entity<SelectState<Value>>>(item.id);
    if (!state) {
        SelectState<Value> fresh;
        // The options are asked for only when the state is first made; later renders reuse the
        // children it already holds.
        for (SelectItem<Value>& option : option_items(options())) fresh.child(SelectChild<Value>(std::move(option)));
        // Set before the entity exists, so the comparison below finds no difference on the first
        // render and sends no notification.
        fresh.selected = current;
        // Captures the setter alone, by value. The callback lives in the state, which outlasts
        // this call, so a reference to the binding or the item could dangle.
        fresh.on_change = [set = binding.set](Value value, ui::Window&, ui::App& a) { write_field(set, value, a); };
        state = app.make_entity<SelectState<Value>>([&](ui::Context<SelectState<Value>>&) { return std::move(fresh); });
        view.control_store().put(item.id, *state);
    }
    state->update(app, [&](SelectState<Value>& s, ui::Context<SelectState<Value>>& cx) {
        // With 5 minutes selected and 15 now stored, the selection moves to 15 and observers are
        // told once; the next render finds both equal and stays quiet. Notifying without this
        // check would signal a change at every render.
        if (s.selected != current) {
            s.selected = current;
            cx.notify();
        }
    });
    // Only the state is kept between renders. The trigger around it is built anew each time, so
    // its placeholder and styling follow the current item and app.
    auto trigger = kit::select(*state);
    trigger.id(ui::ElementId(std::string(item.id))).placeholder(placeholder_of(item));
    return ui::AnyElement(kit::SelectExt::select_variant(std::move(trigger), app));
}

// A searchable list over a state kept under the item's id.
template <class Value>
ui::AnyElement cached_combo(SettingsView& view, const SettingItem& item,
                            const FieldBinding<AppSettings, Value>& binding, OptionList<Value> options, ui::App& app) {
    // This control is bound to AppSettings alone, so it reads and writes that record directly
    // instead of going through record_of and write_field.
    const std::optional<Value> current = binding.get(app_settings::current_settings(app));
    std::optional<ui::Entity<ComboBoxState<Value>>> state =
        view.control_store().get<ui::Entity<ComboBoxState<Value>>>(item.id);
    if (!state) {
        state = app.make_entity<ComboBoxState<Value>>([&](ui::Context<ComboBoxState<Value>>&) {
            ComboBoxState<Value> fresh;
            // The list is filled only while the state is being made. Callers pass options at every
            // render, but they go unused once a state is in the store.
            for (SelectItem<Value>& option : option_items(options)) fresh.child(std::move(option));
            return std::move(fresh).on_change(
                [set = binding.set](Value value, ui::Window&, ui::App& a) { write_setting_field(set, value, a); });
        });
        view.control_store().put(item.id, *state);
    }
    // Tells the observers only when the stored value is not the one shown.
    state->update(app,
                  [&](ComboBoxState<Value>& s, ui::Context<ComboBoxState<Value>>& cx) { s.set_selected(current, cx); });

    const theme::Theme& theme = theme::app_theme(app);
    // The colours are copied out of the theme so that the callbacks below own their values and
    // hold no reference to it. A new theme shows at the next render, when the combo box is built
    // again.
    const ui::Hsla border = theme.border.to_hsla();
    const ui::Hsla muted = theme.text_muted.to_hsla();
    const ui::Rgba fg = theme.palette.foreground;
    ComboBox<Value> combo(ui::ElementId(std::string(item.id)), *state);
    combo.placeholder(placeholder_of(item))
        .filter_placeholder(std::string(filter_placeholder(item).value_or("")))
        .placeholder_color([muted](ui::App&) { return muted; })
        .chevron_color([muted](ui::App&) { return muted; })
        .filter_border_color([border](ui::App&) { return border; })
        .menu_style(kit::menu_style())
        .selection_corner_radius([](ui::App& a) {
            // Read when the callback runs, not captured, so it follows the setting as it stands at
            // that moment.
            return app_settings::current_settings(a).appearance.use_rounded_selection ? 6.0f : 0.0f;
        });
    // The combo box's trigger comes bare; it gets the size, padding and corners of the settings' selects.
    combo.w_full()
        .h(ui::rems(2))
        .padding_x(ui::rems(0.625f))
        .rounded(ui::rems(0.5f))
        .border(1)
        .border_color(border)
        .bg(ui::Rgba{fg.r, fg.g, fg.b, fg.a * 0.05f}.to_hsla());
    // Focused, it wears the kit's focus ring, as the selects and inputs beside it do.
    combo.focus(kit::focus_ring(theme));
    if (app_settings::current_settings(app).appearance.use_pointer_cursor) combo.cursor_pointer();
    return ui::AnyElement(std::move(combo));
}

template <class Value>
const OptionList<Value>& cached_options() {
    // Built once per value type, on the first call, and kept until the program ends, so the
    // returned reference stays valid. The function takes no arguments, which lets cached_select
    // receive its address as a plain function pointer.
    static const OptionList<Value> options = dropdown_options<Value>();
    return options;
}

// ---- Inputs.

ui::AnyElement cached_text_input(SettingsView& view, const SettingItem& item, const SettingField::Text& binding,
                                 ui::Window& window, ui::App& app) {
    // An unset value is treated as empty text, so the field then has no content of its own and the
    // placeholder can show.
    const std::string stored = binding.get(app_settings::current_settings(app)).value_or("");
    auto input = view.control_store().get<ui::Entity<SingleLineInput>>(item.id);
    if (!input) {
        input = app.make_entity<SingleLineInput>([&](ui::Context<SingleLineInput>& cx) {
            // The text is copied into a string of its own, because the deferred call runs after
            // this callback has returned and its reference may no longer be valid.
            return kit::input(cx.app()).on_change([set = binding.set](const SharedText& text, ui::Window&, ui::App& a) {
                // Saved after the edit has been taken in: the save redraws every window.
                a.defer([set, text = text.str()](ui::App& x) { write_setting_field(set, text, x); });
            });
        });
        input->update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>& cx) {
            field.set_placeholder(SharedText(placeholder_of(item)), cx);
        });
        view.control_store().put(item.id, *input);
    }
    // The stored text wins at every render, focused or not: the save trims what was typed.
    if (input->read(app).core.content.view() != stored) {
        // The text comes from the store, so it is set without reporting an edit, which would save
        // it again. If "abc " was typed and saved as "abc", this is the step that drops the space
        // from the field.
        input->update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>& cx) {
            field.set_content_silent(SharedText(stored), cx);
        });
    }
    // The suffix keeps the wrapper's element id apart from the plain item id. The wrapper alone
    // carries the width: fixed when label and control sit side by side, otherwise the full row.
    ui::Div box = ui::div().id(ui::ElementId(std::string(item.id) + "-box"));
    if (side_by_side(window.viewport_size().width)) {
        box.w(ui::px(240));
    } else {
        box.w_full();
    }
    return ui::AnyElement(std::move(box).child(ui::view(*input)));
}

ui::AnyElement cached_font_size_input(SettingsView& view, const SettingItem& item,
                                      const SettingField::TerminalFontSize& binding, ui::Window& window, ui::App& app) {
    // An unset size counts as 14 points, in line with the placeholder, so the field shows a number
    // even before anything is stored.
    const float stored = binding.get(app_settings::current_settings(app)).value_or(TerminalFontSizeSetting{14}).points;
    const std::string shown = format_terminal_font_size(stored);
    auto input = view.control_store().get<ui::Entity<SingleLineInput>>(item.id);
    if (!input) {
        // Unlike the text input, this one saves nothing on each edit: on the way to "16" the field
        // holds "1", which must not become the font size. Saving is left to the blur and submit
        // handlers below.
        input =
            app.make_entity<SingleLineInput>([&](ui::Context<SingleLineInput>& cx) { return kit::input(cx.app()); });
        input->update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>& cx) {
            field.set_placeholder(SharedText("14.0"), cx);
            field.set_content_silent(SharedText(shown), cx);
        });
        view.control_store().put(item.id, *input);
    }
    const auto set = binding.set;
    // The submit handler is stored inside the field it refers to. A strong handle there would make
    // the field own itself and never be freed.
    const ui::WeakEntity<SingleLineInput> weak = input->downgrade();
    // Both handlers are replaced at every render, for a new field and a kept one alike, so they
    // always carry the setter of the current binding.
    input->update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>&) {
        field.core.on_blur = [set](const SharedText& text, ui::Window&, ui::App& a) {
            // Text that does not parse is dropped without a save, and a later render without focus
            // puts the stored size back into the field.
            if (auto size = parse_terminal_font_size(text.view())) {
                a.defer(
                    [set, size = *size](ui::App& x) { write_setting_field(set, TerminalFontSizeSetting{size}, x); });
            }
        };
        field.core.on_submit = [set, weak](const SharedText& text, ui::Window&, ui::App& a) {
            auto size = parse_terminal_font_size(text.view());
            if (!size) return;
            // Deferred like the text input's save. The formatted text is put in right here because
            // a field that still has focus after submit is passed over by the sync further down.
            a.defer([set, weak, size = *size](ui::App& x) {
                write_setting_field(set, TerminalFontSizeSetting{size}, x);
                const SharedText formatted(format_terminal_font_size(size));
                // The field may be gone by the time the deferred call runs; the size is saved by
                // then, and only the text update is skipped.
                if (auto strong = weak.upgrade()) {
                    strong->update(x, [&](SingleLineInput& f, ui::Context<SingleLineInput>& cx) {
                        if (f.core.content != formatted) f.set_content_silent(formatted, cx);
                    });
                }
            });
        };
    });
    // While it is being typed in, the text is the user's.
    const bool focused = window.is_focused(input->read(app).core.focus_handle);
    // Compares texts, not numbers, so the same size written another way is also replaced by its
    // formatted form once focus has left.
    if (!focused && input->read(app).core.content.view() != shown) {
        input->update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>& cx) {
            field.set_content_silent(SharedText(shown), cx);
        });
    }
    ui::Div box = ui::div().id(ui::ElementId(std::string(item.id) + "-box"));
    if (side_by_side(window.viewport_size().width)) {
        box.w(ui::px(104));
    } else {
        box.w_full();
    }
    return ui::AnyElement(std::move(box).child(ui::view(*input)));
}

// ---- The app font size buttons.

ui::AnyElement app_font_size_button(const char* id, const SettingField::AppFontSize& binding, AppFontSizePreset current,
                                    AppFontSizePreset own, const char* tooltip, const char* icon, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    kit::Button button = kit::button_cursor_style(kit::Button::keyed(ui::ElementId(id)));
    button.padding(ui::rems(0.5f)).rounded(ui::rems(0.5f));
    button.hover_style_fn(hover_background);
    // The button whose preset is in force gets a filled background, and its icon takes the full
    // foreground colour instead of the muted one.
    if (own == current) button.bg(theme.border.to_hsla());
    button = kit::ButtonExt::with_tooltip(std::move(button), tooltip);
    button.child(ui_primitives::icon::Icon::named(icon)
                     .size(ui::rems(1))
                     .text_color(own == current ? theme.palette.foreground.to_hsla() : theme.text_muted.to_hsla()));
    button.on_click([set = binding.set, own](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        // Keeps the click from also reaching handlers of the elements around the button.
        w.stop_propagation();
        write_setting_field(set, own, a);
    });
    return ui::AnyElement(std::move(button));
}

template <class Record>
ui::AnyElement toggle(const SettingItem& item, const FieldBinding<Record, bool>& binding, ui::App& app) {
    // Nothing is kept in the control store for a toggle: its position comes from the record at
    // each render, and an unset value counts as off.
    const bool on = binding.get(record_of<Record>(app)).value_or(false);
    const bool unavailable = item.extras && item.extras->unavailable;
    // A setting the platform cannot carry out shows off and takes no click: nothing is stored.
    kit::Toggle control(ui::ElementId(std::string(item.title)), unavailable ? false : on);
    if (unavailable) return ui::AnyElement(ui::div().opacity(0.5f).child(std::move(control)));
    return ui::AnyElement(std::move(control).on_change(
        [set = binding.set](bool value, ui::Window&, ui::App& a) { write_field(set, value, a); }));
}

}  // namespace

// Picks the control by the type of binding the field holds, trying one type after another; the
// first that matches returns. Toggles and font size buttons are drawn straight from the stored
// value, while the other controls go through the cached helpers, which need the view for its
// control store. Only the two inputs use the window, for width and focus.
ui::AnyElement render_setting_field_control(SettingsView& view, const SettingItem& item, ui::Window& window,
                                            ui::App& app) {
    const SettingField& field = item.field;
    if (const auto* b = field.as<SettingField::AppFontSize>()) {
        // Falls back to the default preset when nothing is stored, so the middle button is then
        // the marked one.
        const AppFontSizePreset current =
            b->get(app_settings::current_settings(app)).value_or(AppFontSizePreset::Default);
        return ui::AnyElement(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(ui::rems(0.25f))
                .child(app_font_size_button("app-font-size-small", *b, current, AppFontSizePreset::Small,
                                            "Decrease text size", "text-size-down", app))
                .child(app_font_size_button("app-font-size-default", *b, current, AppFontSizePreset::Default,
                                            "Default text size", "text-size", app))
                .child(app_font_size_button("app-font-size-large", *b, current, AppFontSizePreset::Large,
                                            "Increase text size", "text-size-up", app)));
    }
    if (const auto* b = field.as<SettingField::Toggle>()) return toggle(item, *b, app);
    if (const auto* b = field.as<SettingField::AccountPrivacyToggle>()) return toggle(item, *b, app);
    if (const auto* b = field.as<SettingField::DevicePrivacyToggle>()) return toggle(item, *b, app);
    if (const auto* b = field.as<SettingField::IdleLockMinutes>()) {
        // The function is passed, not called, so the option list is not built until a state has to
        // be made.
        return cached_select(view, item, *b, &cached_options<IdleLockMinutes>, app);
    }
    if (const auto* b = field.as<SettingField::ClipboardClear>()) {
        return cached_select(view, item, *b, &cached_options<ClipboardClearOption>, app);
    }
    if (const auto* b = field.as<SettingField::TerminalScrollback>()) {
        return cached_select(view, item, *b, &cached_options<TerminalScrollbackSetting>, app);
    }
    if (const auto* b = field.as<SettingField::ThemeMode>()) {
        return cached_select(view, item, *b, &cached_options<ThemeMode>, app);
    }
    if (const auto* b = field.as<SettingField::FontFamily>()) {
        // The item's id decides between the terminal fonts and the app fonts.
        return cached_combo(view, item, *b, font_family_options(item.id), app);
    }
    if (const auto* b = field.as<SettingField::ThemeName>()) return cached_combo(view, item, *b, theme_options(), app);
    if (const auto* b = field.as<SettingField::Text>()) return cached_text_input(view, item, *b, window, app);
    if (const auto* b = field.as<SettingField::TerminalFontSize>()) {
        return cached_font_size_input(view, item, *b, window, app);
    }
    // A binding without a control here gets an empty element, so the caller has something to place
    // in either case.
    return ui::AnyElement(ui::div());
}

}  // namespace quorvane::screens::settings
