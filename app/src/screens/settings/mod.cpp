/*
 * Builds the settings screen's state once and draws it again whenever something notifies it. The
 * constructor turns the registered commands into texts, then pages, then the sidebar tree; clicks
 * change the navigation or the shortcut recorder, and a redraw follows. Each render reads the
 * search text first and lets it move the selected page, and only then builds the sidebar and the
 * content, so both show the same page. Clicks and searches that leave the keymap page also stop
 * the recorder.
 */
#include "quorvane/screens/settings/mod.hpp"

#include <algorithm>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/screens/settings/content.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/screens/settings/rows.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;
using ui_primitives::text_input_core::SharedText;

namespace {

// The change handler holds the view weakly: the view owns its inputs, and a strong handle here
// would make a cycle that keeps both alive. An edit made after the view is gone finds nothing to
// upgrade and does nothing.
ui::Entity<SingleLineInput> make_search_input(ui::App& app, std::string_view placeholder,
                                              ui::WeakEntity<SettingsView> view) {
    auto input = app.make_entity<SingleLineInput>([&](ui::Context<SingleLineInput>& cx) {
        // Every edit draws the screen again: the sidebar, the page and the keymap list all follow the texts.
        return SingleLineInput(cx.app()).on_change([view](const SharedText&, ui::Window&, ui::App& a) {
            if (auto strong = view.upgrade()) strong->update(a, [](SettingsView&, auto& cx) { cx.notify(); });
        });
    });
    input.update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>& cx) {
        field.set_placeholder(SharedText(placeholder), cx);
    });
    return input;
}

std::string input_text(const ui::Entity<SingleLineInput>& input, ui::App& app) {
    return input.read(app).core.content.str();
}

}  // namespace

ui::Entity<SettingsView> SettingsView::make(ui::App& app) {
    return app.make_entity<SettingsView>([](ui::Context<SettingsView>& cx) { return SettingsView(cx); });
}

// Members are initialised in the order the class declares them, and this list leans on that: the
// pages are built from `commands_`, the tree from both, and `page_scroll_` gets one handle per
// page of the finished `pages_`. Moving a declaration above what it reads would use an unbuilt
// member.
SettingsView::SettingsView(ui::Context<SettingsView>& cx)
    : self_(cx.weak_entity()),
      commands_(command_texts(services::keybindings::registered_commands(cx.app()))),
      pages_(settings_data(cx.app(), commands_)),
      nav_(SettingsNavigation::build(pages_, commands_)),
      page_scroll_(pages_.size()),
      search_input_(make_search_input(cx.app(), kSearchPlaceholder, cx.weak_entity())),
      keymap_filter_(make_search_input(cx.app(), kKeymapFilterPlaceholder, cx.weak_entity())),
      // The recorder also reports from inside this view's own updates (a row click), so it only marks it for drawing.
      recorder_([view = cx.weak_entity()](ui::App& app) {
          if (view.upgrade()) app.notify(view.entity_id());
      }) {
    // The updater global may be absent, and then `updater_subscription_` stays empty.
    if (auto* updater = cx.app().template try_global<services::auto_update::AutoUpdaterGlobal>()) {
        updater_subscription_ = cx.observe(updater->entity, [](SettingsView&, auto&, auto& c) { c.notify(); });
    }
}

void SettingsView::reset(ui::Context<SettingsView>& cx) {
    nav_.reset();
    for (auto* input : {&search_input_, &keymap_filter_}) {
        input->update(cx.app(), [](SingleLineInput& field, ui::Context<SingleLineInput>& c) {
            field.set_content_silent(SharedText(), c);
        });
    }
    recorder_.stop();
    autocomplete_unavailable_ = services::fig_autocomplete::unavailable_reason(cx.app());
    cx.notify();
}

void SettingsView::end_recording(ui::Context<SettingsView>& cx) {
    recorder_.stop();
    cx.notify();
}

// Recording stops before the handler runs, so the owner hides a screen that is no longer
// recording. Without a handler only the recording ends.
void SettingsView::close(ui::Window& window, ui::Context<SettingsView>& cx) {
    end_recording(cx);
    if (on_close_) on_close_(window, cx.app());
}

void SettingsView::click_nav_row(std::size_t row, ui::Context<SettingsView>& cx) {
    if (row >= nav_.nav_entries.size()) return;
    // The page is noted before the click moves it. With the keymap page at 3, clicking one of its
    // category rows leaves 3 selected and the recording runs on; clicking a row of page 1 changes
    // it and stops the recorder.
    const std::size_t before = nav_.selected_page;
    nav_.toggle_or_open_navbar_entry(row);
    // A recording ends when its page is left.
    if (before == nav_.keymap_page_index && nav_.selected_page != before) recorder_.stop();
    cx.notify();
}

void SettingsView::click_search_result(const SettingsSearchTarget& target, ui::Context<SettingsView>& cx) {
    if (target.page != nav_.keymap_page_index) recorder_.stop();
    nav_.open_search_result(target);
    cx.notify();
}

void SettingsView::toggle_recording(std::string_view command_id, ui::Window& window, ui::Context<SettingsView>& cx) {
    // Focus goes to the handle `render` tracks, so keys typed next no longer go to the search or
    // filter input. The redraw comes through the callback given to the recorder in the
    // constructor.
    window.focus(focus_);
    recorder_.toggle(command_id, cx.app());
}

ui::AnyElement SettingsView::render(ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const std::string text = input_text(search_input_, app);
    const std::string query(search_query(text));
    if (!query.empty()) {
        const std::size_t before = nav_.selected_page;
        nav_.follow_search(search_settings(pages_, query, app));
        if (before == nav_.keymap_page_index && nav_.selected_page != before) recorder_.stop();
    }
    const theme::Theme& theme = theme::app_theme(app);
    return ui::div()
        .id("settings-view")
        .size_full()
        .flex()
        .flex_row()
        .bg(theme.palette.background.to_hsla())
        .text_color(theme.palette.foreground.to_hsla())
        .track_focus(focus_)
        .on_key_down([view = self_](const ui::KeyDownEvent& event, ui::Window& w, ui::App& a) {
            // Escape closes from anywhere in the screen; while recording the recorder takes it before it gets here.
            auto strong = view.upgrade();
            if (!strong || ui::Keystroke::from_event(event).key != "escape") return;
            if (strong->read(a).recorder().recording()) return;
            w.stop_propagation();
            // The close is deferred so that it runs after this key event is handled, and the view
            // is upgraded again because it may be gone by then.
            a.defer([view, &w](ui::App& x) {
                if (auto v = view.upgrade()) v->update(x, [&](SettingsView& s, auto& cx) { s.close(w, cx); });
            });
        })
        .child(sidebar(query, window, cx))
        .child(content(query, window, cx))
        .child(ui::AnyElement(confirm_));
}

ui::AnyElement SettingsView::content(std::string_view query, ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const std::size_t page = nav_.selected_page;
    const SettingsPage& shown = pages_.at(page);
    ui::Div area = ui::div().id("settings-content").flex_1().h_full().min_w(ui::px(0)).relative();
    // A full page is drawn by its first custom item alone; other items are passed over, and a page
    // without one gives an empty element.
    auto full_page = [&]() -> ui::AnyElement {
        for (const SettingsPageItem& item : shown.items) {
            if (const auto* custom = item.as<SettingsPageItem::Custom>()) {
                return render_custom(*custom, true, window, cx);
            }
        }
        return ui::AnyElement(ui::div());
    };
    if (query.empty()) {
        return ui::AnyElement(
            std::move(area).child(shown.full_page ? full_page() : normal_page(page, nullptr, window, cx)));
    }
    const SearchMatches matches = search_settings(pages_, query, app);
    if (shown.full_page) {
        // With no match anywhere the area stays blank. Otherwise the page is drawn if the results
        // have no entry for it, or if its entry has a match; an entry without a match blanks it.
        const PageSearchMatches* own = matches.page(page);
        const bool show = !matches.pages.empty() && (!own || own->has_match());
        return ui::AnyElement(std::move(area).child(show ? full_page() : ui::AnyElement(ui::div())));
    }
    return ui::AnyElement(std::move(area).child(normal_page(page, &matches, window, cx)));
}

}  // namespace quorvane::screens::settings
