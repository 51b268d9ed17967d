/*
 * Lets the user pick hosts from a parsed SSH config, collects the passphrases their sealed keys
 * need, and writes the result to the vault. Control circles through confirm: it asks for the first
 * key without an answer, answer_passphrase stores the answer and calls confirm again, and once no
 * key is left run_import starts. The changes are built on a background executor from copies of the
 * dialog's state, then applied with one mutate_vault call. asking_ decides which of the two steps
 * render shows, and importing_ blocks toggles, answers and a second import while one is running.
 */
#include "quorvane/screens/app/known_hosts/config_import_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/toggle.hpp"
#include "quorvane/screens/app/known_hosts/import_dialog.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::screens::app::known_hosts {

namespace kit = components::ui;
namespace config = services::ssh_config;
namespace toasts = services::toasts;
using ui_primitives::input::SingleLineInput;

namespace {

// The zero minimum width lets the line shrink below the width of its text inside a flex parent;
// without it a long line would push its container wider instead of being truncated.
ui::Div muted_line(const theme::Theme& theme, std::string text) {
    return ui::div()
        .text_size(ui::rems(0.75f))
        .text_color(theme.text_muted.to_hsla())
        .min_w(ui::px(0))
        .truncate()
        .child(ui::text(std::move(text)));
}

ui::Div section_title(std::string text) {
    return ui::div().font_weight(ui::FontWeight::medium()).text_size(ui::rems(0.875f)).child(ui::text(std::move(text)));
}

}  // namespace

// A count of 0 can be shown too, but render disables the button then.
std::string config_import_button_text(std::size_t count) {
    return fmt::format("Import {} host{}", count, plural(count));
}

std::string config_imported_text(std::size_t hosts, std::size_t keys) {
    if (keys == 0) return fmt::format("Imported {} host{}.", hosts, plural(hosts));
    return fmt::format("Imported {} host{} and {} key{}.", hosts, plural(hosts), keys, plural(keys));
}

// The review is moved into review_ first, so the list size has to be read through review_ and not
// through the moved-from parameter. This works because review_ is declared before list_ in the
// class, and members are initialised in declaration order.
SshConfigImportDialog::SshConfigImportDialog(config::ConfigReview review, ConfigImportDialogHandle handle,
                                             ui::Entity<SingleLineInput> passphrase)
    : review_(std::make_shared<const config::ConfigReview>(std::move(review))),
      handle_(std::move(handle)),
      passphrase_input_(std::move(passphrase)),
      list_(review_->hosts.size(), ui::ListAlignment::top, kConfigRowHeight * 2) {
    // One flag per host, at the same index as review_->hosts; the length is never changed
    // afterwards. Hosts with in_vault {true, false, false} give {false, true, true}, so hosts 1
    // and 2 start out chosen.
    chosen_.reserve(review_->hosts.size());
    for (const auto& row : review_->hosts) chosen_.push_back(!row.in_vault);
}

// The field is made first because the dialog's constructor takes it. Its submit handler can only
// be set while the dialog is being made, since that is where a handle to the dialog is first
// available.
ui::Entity<SshConfigImportDialog> SshConfigImportDialog::create(ui::App& app, config::ConfigReview review,
                                                                ConfigImportDialogHandle handle) {
    auto input = app.make_entity<SingleLineInput>([&](ui::Context<SingleLineInput>& cx) {
        SingleLineInput made = kit::input(cx);
        made.set_placeholder("Passphrase", cx);
        made.masked = true;
        made.core.autofocus = true;
        return made;
    });
    return app.make_entity<SshConfigImportDialog>([&](ui::Context<SshConfigImportDialog>& cx) {
        // A weak handle, because the dialog owns the field and the field owns the handler: a
        // strong one would close a cycle and keep both alive.
        auto weak = cx.weak_entity();
        input.update(app, [&](SingleLineInput& field, ui::Context<SingleLineInput>&) {
            // Enter arrives while the field itself is being updated; the answer reads and clears the field, so it
            // runs once that update is over.
            field.core.on_submit = [weak](const ui_primitives::text_input_core::SharedText&, ui::Window&, ui::App& a) {
                a.defer([weak](ui::App& later) {
                    weak.update(later, [](SshConfigImportDialog& d, ui::Context<SshConfigImportDialog>& c) {
                        // Enter does the same as "Continue", so an empty field counts as skipping
                        // the key here too.
                        d.answer_passphrase(false, c);
                    });
                });
            };
        });
        return SshConfigImportDialog(std::move(review), std::move(handle), input);
    });
}

// Turns the flags into ascending indices into review_->hosts: {false, true, true} becomes {1, 2}.
// Empty when nothing is chosen.
std::vector<std::size_t> SshConfigImportDialog::chosen_rows() const {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        if (chosen_[i]) rows.push_back(i);
    }
    return rows;
}

void SshConfigImportDialog::toggle(std::size_t row, ui::Context<SshConfigImportDialog>& cx) {
    // A row out of range is ignored, and so is a change during an import, which already works on
    // its own copy of the choice.
    if (row >= chosen_.size() || importing_) return;
    chosen_[row] = !chosen_[row];
    // The rows are drawn from a copy of chosen_ taken at render, so a flip shows only after a new
    // render.
    cx.notify();
}

// Runs once for the button and again after each answer, working out the needed keys afresh from
// the chosen rows. If keys 0 and 2 need a passphrase, the first call asks for 0, the call after
// that answer asks for 2, and the call after that finds nothing left and imports. With no row
// chosen it does nothing.
void SshConfigImportDialog::confirm(ui::Context<SshConfigImportDialog>& cx) {
    if (importing_) return;
    const auto rows = chosen_rows();
    if (rows.empty()) return;
    for (const std::size_t key : config::keys_needing_passphrase(*review_, rows)) {
        // A key counts as answered when it has a stored passphrase or was skipped. Both answers
        // outlive a failed import, so a second try does not ask for them again.
        if (passphrases_.contains(key) || std::ranges::count(skipped_, key) > 0) continue;
        asking_ = key;
        // The error text belongs to an earlier attempt and would otherwise be shown under the key
        // asked for now.
        passphrase_error_.reset();
        cx.notify();
        return;
    }
    // Clearing this before the import starts brings the host list back, with its confirm button
    // disabled, while the work runs.
    asking_.reset();
    run_import(cx);
}

// Takes the answer for the key in asking_ and moves on through confirm. Does nothing when no key
// is being asked for, or during an import.
void SshConfigImportDialog::answer_passphrase(bool skip, ui::Context<SshConfigImportDialog>& cx) {
    if (!asking_ || importing_) return;
    std::string typed = passphrase_input_.read(cx.app()).core.content.str();
    // Emptied after the text is read and whatever the answer was, so that the next key starts with
    // a blank field.
    passphrase_input_.update(cx.app(), [](SingleLineInput& field, ui::Context<SingleLineInput>& fcx) {
        field.set_content_silent(ui_primitives::text_input_core::SharedText(), fcx);
    });
    // An empty passphrase is treated as a skip, even when it came from "Continue" or Enter.
    if (skip || typed.empty()) {
        skipped_.push_back(*asking_);
    } else {
        // Copied rather than moved, so that the local string still holds the characters and can be
        // overwritten below.
        passphrases_[*asking_] = typed;
    }
    quorvane_core::wipe_text(typed);
    confirm(cx);
}

// Expects confirm to have checked that rows are chosen and that each needed key is answered. A
// skipped key is not passed on as such: it simply has no entry among the passphrases.
void SshConfigImportDialog::run_import(ui::Context<SshConfigImportDialog>& cx) {
    ui::App& app = cx.app();
    importing_ = true;
    // The redraw is what disables the footer's confirm button.
    cx.notify();
    config::ConfigImportChoice choice{chosen_rows(), passphrases_};
    // The worker gets its own copy of the vault items, so it does not read the app's global from
    // another thread. Without that global it works against an empty set.
    services::vault::VaultItems vault;
    if (const auto* items = app.try_global<services::vault::VaultItems>()) vault = *items;
    // Opening sealed keys to check their passphrases takes a while: off the UI thread.
    auto built = app.background_executor().spawn(
        [review = review_, choice = std::move(choice), vault = std::move(vault)]() mutable {
            auto result = config::build_ssh_config_import(*review, choice, vault, review->local_user);
            // These are the worker's copies; the dialog keeps its own in passphrases_ until the
            // import is saved, since a retry needs them.
            for (auto& [key, passphrase] : choice.passphrases) quorvane_core::wipe_text(passphrase);
            return result;
        });
    cx.spawn([built = std::move(built)](ui::WeakEntity<SshConfigImportDialog> self,
                                        ui::App& a) mutable -> ui::Task<void> {
          auto import = co_await std::move(built);
          self.update(a, [&](SshConfigImportDialog& d, ui::Context<SshConfigImportDialog>& c) {
              // Reset before the outcome is looked at, so that each exit below leaves the dialog
              // usable again.
              d.importing_ = false;
              c.notify();
              if (!import) {
                  // A passphrase that does not open its key is asked for again.
                  for (auto& [key, passphrase] : d.passphrases_) {
                      // The failing key is recognised by its message alone, so this wording has to
                      // match the builder's exactly. If either side changes, a wrong passphrase
                      // ends in the general failure toast instead of a new question.
                      if (import.error().message() ==
                          fmt::format("The passphrase does not open {}", d.review_->keys[key].label)) {
                          quorvane_core::wipe_text(passphrase);
                          d.passphrases_.erase(key);
                          d.asking_ = key;
                          d.passphrase_error_ = import.error().message();
                          return;
                      }
                  }
                  // Other failures leave the dialog open with the chosen rows and answers intact,
                  // so the user can change the choice or try again.
                  show_import_toast(a, toasts::ToastKind::Error, kConfigImportFailedTitle, import.error().message());
                  return;
              }
              // Nothing has been written up to this point: building only produced a set of
              // changes.
              auto saved = services::vault::mutate_vault(a, import->changes);
              if (!saved) {
                  QLOG_ERROR("quorvane::screens::app::known_hosts::config_import_dialog",
                             "failed to import the SSH config: {:#}", saved.error());
                  show_import_toast(a, toasts::ToastKind::Error, kConfigImportFailedTitle, saved.error().message());
                  return;
              }
              // Overwritten before clear(), which frees the strings without erasing their
              // characters. This waits until the save has succeeded, as a failed save keeps them
              // for another try.
              for (auto& [key, passphrase] : d.passphrases_) quorvane_core::wipe_text(passphrase);
              d.passphrases_.clear();
              show_import_toast(a, toasts::ToastKind::Success, kConfigImportedTitle,
                                config_imported_text(import->hosts, import->keys));
              // Success is the one outcome of an import that closes the dialog.
              d.handle_.hide(a);
          });
      }).detach();
}

// Draws the choosing step: the host list at a fixed height, and below it the notes on what is left
// out, all inside one scrollable body.
ui::AnyElement SshConfigImportDialog::render_review(ui::Window& window, ui::Context<SshConfigImportDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const std::size_t count = review_->hosts.size();
    // The switches hold the dialog weakly, so a row still on screen does not keep it alive.
    const auto self = cx.weak_entity();
    // A virtual list: only the rows in view are built.
    auto list = kit::virtual_list_with_vertical_scrollbar(
        list_, std::views::iota(std::size_t{0}, count),
        [review = review_, chosen = chosen_, self, theme](std::size_t i, ui::Window&, ui::App&) {
            // Rows are built after this method has gone on, so the builder holds a share of the
            // review, which keeps this reference valid, and its own copy of the flags.
            const config::ConfigHostRow& row = review->hosts[i];
            auto text = ui::div()
                            .flex_1()
                            .min_w(ui::px(0))
                            .flex()
                            .flex_col()
                            .child(ui::AnyElement(
                                ui::div()
                                    .font_weight(ui::FontWeight::medium())
                                    .truncate()
                                    .child(ui::text(row.host.alias + (row.in_vault ? "  (in your vault)" : "")))))
                            .child(ui::AnyElement(muted_line(theme, config::resolved_summary(*review, row))));
            if (!row.notes.empty()) {
                std::string notes;
                // Joins the notes on one line with a separator only between them: "a" and "b"
                // become "a; b".
                for (const auto& note : row.notes) notes += (notes.empty() ? "" : "; ") + note;
                text.child(
                    ui::AnyElement(muted_line(theme, std::move(notes)).text_color(theme.palette.yellow.to_hsla())));
            }
            auto toggle = kit::Toggle(ui::ElementId("config-host", i), chosen[i])
                              .on_change([self, i](bool, ui::Window&, ui::App& a) {
                                  // The switch's new value is ignored: toggle flips the stored
                                  // flag, so chosen_ stays the single source for what is drawn.
                                  self.update(a, [i](SshConfigImportDialog& d, ui::Context<SshConfigImportDialog>& c) {
                                      d.toggle(i, c);
                                  });
                              });
            // Each row has the same height, with or without a notes line; the list height below is
            // computed from that.
            return ui::AnyElement(ui::div()
                                      .h(ui::px(kConfigRowHeight))
                                      .padding_bottom(ui::rems(0.5f))
                                      .padding_right(ui::rems(0.75f))
                                      .flex()
                                      .flex_col()
                                      .child(ui::AnyElement(ui::div()
                                                                .flex_1()
                                                                .flex()
                                                                .flex_row()
                                                                .items_center()
                                                                .gap(ui::rems(0.75f))
                                                                .padding_x(ui::rems(0.75f))
                                                                .rounded(ui::rems(0.5f))
                                                                .border(1)
                                                                .border_color(theme.border.to_hsla())
                                                                .child(ui::AnyElement(std::move(toggle)))
                                                                .child(ui::AnyElement(std::move(text))))));
        },
        {}, window, app);
    // Grows with the number of hosts up to five rows, then the list scrolls: 3 hosts give 3 * 72 =
    // 216, and 8 hosts give 5 * 72 = 360.
    const float height = kConfigRowHeight * static_cast<float>(std::min(count, kConfigVisibleRows));
    auto body = ui::div().w_full().flex().flex_col().gap(ui::rems(0.5f)).min_w(ui::px(0));
    body.child(ui::AnyElement(ui::div()
                                  .id("config-import-list")
                                  .h(ui::px(height))
                                  .flex()
                                  .flex_col()
                                  .child(ui::AnyElement(std::move(list.flex_1().min_h(ui::px(0)))))));

    // What never becomes a host of its own, and what does not come along: listed, never dropped silently.
    auto notes = ui::div().id("config-import-notes").flex().flex_col().gap(ui::rems(0.25f)).min_w(ui::px(0));
    // Each heading appears only when there is something to put under it.
    if (!review_->pattern_blocks.empty()) {
        notes.child(ui::AnyElement(section_title("Not imported on their own")));
        for (const auto& block : review_->pattern_blocks) {
            std::string text = block.line.text + " — ";
            // A block that could not be evaluated has a reason to show in place of a count of
            // hosts.
            if (block.not_evaluated) {
                text += *block.not_evaluated;
            } else {
                text += fmt::format("applied to {} host{}", block.applies_to.size(), plural(block.applies_to.size()));
            }
            notes.child(ui::AnyElement(muted_line(theme, std::move(text))));
        }
    }
    if (!review_->unrepresented.empty()) {
        notes.child(ui::AnyElement(section_title("Lines not imported")));
        for (const auto& line : review_->unrepresented) {
            notes.child(ui::AnyElement(muted_line(
                theme, fmt::format("{}:{}  {} — {}", line.line.file, line.line.number, line.line.text, line.reason))));
        }
    }
    body.child(ui::AnyElement(std::move(notes)));
    return ui::AnyElement(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, app));
}

// Must be called only while asking_ holds a key, as render does: it is dereferenced without a
// check, and at() throws for an index outside the review's keys.
ui::AnyElement SshConfigImportDialog::render_passphrase(ui::Context<SshConfigImportDialog>& cx) {
    const theme::Theme& theme = theme::app_theme(cx.app());
    const config::IdentityKey& key = review_->keys.at(*asking_);
    auto body = ui::div()
                    .w_full()
                    .padding_x(ui::rems(1))
                    .flex()
                    .flex_col()
                    .gap(ui::rems(0.5f))
                    .child(ui::AnyElement(ui::div().child(
                        ui::text(fmt::format("{} is protected by a passphrase. It is kept in your vault with the key, "
                                             "so that you are not asked again.",
                                             key.label)))))
                    .child(ui::AnyElement(ui::div().id(kConfigPassphraseId).child(ui::view(passphrase_input_))));
    // Set only after a passphrase failed to open this key, so the first question comes without an
    // error.
    if (passphrase_error_) {
        body.child(ui::AnyElement(ui::div()
                                      .text_size(ui::rems(0.75f))
                                      .text_color(theme.palette.red.to_hsla())
                                      .child(ui::text(*passphrase_error_))));
    }
    body.child(ui::AnyElement(muted_line(theme, "Skip the key to log in with your SSH agent's keys instead.")));
    return ui::AnyElement(std::move(body));
}

// Chooses the step from asking_ and builds a footer to match: "Skip key" exists only in the
// passphrase step, and the primary button changes both its text and its action with the step.
ui::AnyElement SshConfigImportDialog::render(ui::Window& window, ui::Context<SshConfigImportDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const auto self = cx.weak_entity();
    const std::size_t chosen = chosen_rows().size();

    ui::Div footer = kit::dialog_footer(app);
    footer.child(kit::dialog_button(ui::ElementId(kConfigCancelId), kit::ButtonVariant::Secondary)
                     .child(ui::AnyElement(ui::text("Cancel")))
                     .on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); }));
    if (asking_) {
        footer.child(kit::dialog_button(ui::ElementId(kConfigSkipKeyId), kit::ButtonVariant::Secondary)
                         .disabled(importing_)
                         .child(ui::AnyElement(ui::text("Skip key")))
                         .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                             self.update(a, [](SshConfigImportDialog& d, ui::Context<SshConfigImportDialog>& c) {
                                 d.answer_passphrase(true, c);
                             });
                         }));
    }
    // One button serves both steps, under the same element id. It is disabled without a chosen
    // host, the case in which confirm would return without doing anything.
    footer.child(
        kit::dialog_button(ui::ElementId(kConfigConfirmId), kit::ButtonVariant::Primary)
            .disabled(importing_ || chosen == 0)
            .child(ui::AnyElement(ui::text(asking_ ? std::string("Continue") : config_import_button_text(chosen))))
            .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                self.update(a, [](SshConfigImportDialog& d, ui::Context<SshConfigImportDialog>& c) {
                    // Read at the time of the click, not captured at render, so the action follows
                    // the step the dialog is in by then.
                    if (d.asking_) {
                        d.answer_passphrase(false, c);
                    } else {
                        d.confirm(c);
                    }
                });
            }));

    return ui::AnyElement(
        ui::div()
            .id("ssh-config-import-dialog")
            .track_focus(focus_)
            .flex()
            .flex_col()
            .gap(ui::rems(1))
            .min_w(ui::px(0))
            .child(kit::dialog_header(kImportDialogIcon, {theme.surface.to_hsla(), theme.text_muted.to_hsla()},
                                      std::string(kConfigImportTitle),
                                      fmt::format("Hosts in {} and the files it includes.", review_->label), app))
            .child(asking_ ? render_passphrase(cx) : render_review(window, cx))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::known_hosts
