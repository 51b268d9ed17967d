// A password in a form leaves no copy of itself in freed memory: every text the controller reads through a field's
// getter or hands to its setter is wiped once used, and a masked input's text and history end with its submission
// and with the input itself. The test executable's allocation functions look at each block as
// it is freed while a probe is armed, and count the blocks that still hold the password.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace {

// Longer than a string keeps inside itself, so every copy of it is a block of its own.
constexpr std::string_view kPassword = "correct horse battery staple, the long way round";

std::atomic<bool> probe_armed{false};
std::atomic<int> freed_with_password{0};

void look_at_freed_block(void* block) {
    if (!probe_armed.load(std::memory_order_relaxed) || block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    if (size >= kPassword.size() && memmem(block, size, kPassword.data(), kPassword.size()) != nullptr) {
        freed_with_password.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

// The executable's own allocation functions: the standard ones over malloc and free, with a look at each freed block.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    look_at_freed_block(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
// The no-throw pair too: the standard library takes its temporary buffers (std::stable_sort) through it and gives them
// back through the plain delete above, and a sanitizer's own no-throw allocation would not be the malloc block that
// delete frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace ui_primitives::form {
namespace {

enum class SecretField : std::uint8_t { Password };
std::string_view name_of(SecretField) { return "Password"; }

// A values record that keeps its password as the screens do: in a wiped buffer, copied explicitly.
struct SecretValues {
    quorvane_core::SecureBytes password;

    SecretValues() = default;
    SecretValues(const SecretValues& other) : password(other.password.clone()) {}
    SecretValues& operator=(const SecretValues& other) {
        if (this != &other) password = other.password.clone();
        return *this;
    }
    SecretValues(SecretValues&&) noexcept = default;
    SecretValues& operator=(SecretValues&&) noexcept = default;
};

using SecretForm = FormController<SecretField, SecretValues>;

FormField<SecretValues> secret_password_field() {
    return FormField<SecretValues>(
        [](const SecretValues& v) {
            return std::string(reinterpret_cast<const char*>(v.password.data()), v.password.size());
        },
        [](SecretValues& v, std::string text) {
            v.password = quorvane_core::SecureBytes(quorvane_core::as_bytes(text));
            quorvane_core::wipe_text(text);
        });
}

class FormSecretCopiesTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void TearDown() override { probe_armed = false; }
};

TEST_F(FormSecretCopiesTest, TypingValidatingSubmittingAndResettingLeaveNoFreedCopy) {
    auto received = std::make_shared<quorvane_core::SecureBytes>();
    auto form = app().make_entity<SecretForm>([&](ui::Context<SecretForm>& cx) {
        return SecretForm(SecretValues{})
            .field(SecretField::Password,
                   secret_password_field().required("Password is required").validate([](std::string_view text, auto&) {
                       return text.size() < 8 ? std::optional<SharedText>(SharedText("Too short")) : std::nullopt;
                   }))
            .on_submit_task(
                [received](SecretValues values, ui::WeakEntity<SecretForm> controller, ui::App& a) -> ui::Task<void> {
                    *received = std::move(values.password);
                    controller.update(a, [](SecretForm& f, ui::Context<SecretForm>& cx) { f.complete_submit({}, cx); });
                    co_return;
                })
            .finish(cx);
    });

    freed_with_password = 0;
    probe_armed = true;
    form.update(app(), [&](SecretForm& f, ui::Context<SecretForm>& cx) {
        f.handle_input_change(SecretField::Password, kPassword, cx);
        f.handle_input_change(SecretField::Password, kPassword, cx);  // unchanged: compared, not written
        f.handle_blur(SecretField::Password, cx);
        f.submit(cx);
    });
    test_.run_until_parked();
    form.update(app(), [&](SecretForm& f, ui::Context<SecretForm>& cx) {
        f.handle_input_change(SecretField::Password, "something else entirely, also long", cx);
        f.reset(cx);
    });
    test_.run_until_parked();
    probe_armed = false;

    EXPECT_EQ(freed_with_password.load(), 0);
    EXPECT_TRUE(received->equals(quorvane_core::as_bytes(kPassword))) << "the submit saw the password";
    EXPECT_FALSE(form.read().submitting);
}

TEST_F(FormSecretCopiesTest, AMaskedInputEndsItsTextAndHistoryOnSubmitAndLeavesNoFreedCopyWhenClosed) {
    ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
    ui::install_windows(app(), platform_);
    ui::clear_key_bindings(app());
    input::bind_default_single_line_input_keys(app());
    auto received = std::make_shared<quorvane_core::SecureBytes>();
    std::optional<ui::Entity<input::SingleLineInput>> field =
        app().make_entity<input::SingleLineInput>([](ui::Context<input::SingleLineInput>& cx) {
            input::SingleLineInput masked(cx);
            masked.masked = true;
            return masked;
        });
    std::optional<ui::Entity<SecretForm>> form = app().make_entity<SecretForm>([&](ui::Context<SecretForm>& cx) {
        return SecretForm(SecretValues{})
            .field(SecretField::Password, secret_password_field().required("Password is required").input(*field))
            .on_submit_task(
                [received](SecretValues values, ui::WeakEntity<SecretForm> controller, ui::App& a) -> ui::Task<void> {
                    *received = std::move(values.password);
                    controller.update(a, [](SecretForm& f, ui::Context<SecretForm>& cx) { f.complete_submit({}, cx); });
                    co_return;
                })
            .finish(cx);
    });
    open([&](ui::Window&, ui::App& a) {
        auto root = ui::div().size_full().font_family("Hack").text_size(ui::px(10));
        if (!form) return ui::AnyElement(std::move(root));
        return ui::AnyElement(std::move(root).child(
            ui::div().w(ui::px(380)).h(ui::px(20)).child(form->read().widget_element(SecretField::Password, a))));
    });
    const auto draw = [&] {
        test_.run_until_parked();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    };
    // Typed in pieces, with a correction: the history holds several states, the last ones with the whole password.
    const auto type_password = [&] {
        window_->focus(field->read().core.focus_handle);
        draw();
        for (const char* piece : {"correct horse battery", "X", "", " staple, the long way round"}) {
            if (*piece == '\0') {
                surface().simulate_keystrokes("backspace");
            } else {
                surface().simulate_typed_text(piece);
            }
            draw();
        }
        surface().simulate_keystrokes("left");
        surface().simulate_typed_text("!");
        surface().simulate_keystrokes("ctrl-z");
        draw();
        ASSERT_EQ(field->read().core.content.view(), kPassword);
        ASSERT_FALSE(field->read().core.undo_stack.empty());
        ASSERT_FALSE(field->read().core.redo_stack.empty());
    };
    type_password();
    // A copy held elsewhere (a view's last text) ends with the field's.
    const text_input_core::SharedText held = field->read().core.content;

    freed_with_password = 0;
    probe_armed = true;
    surface().simulate_keystrokes("enter");
    draw();
    EXPECT_TRUE(received->equals(quorvane_core::as_bytes(kPassword))) << "the submit saw the password";
    const auto& core = field->read().core;
    EXPECT_TRUE(core.content.empty());
    EXPECT_TRUE(core.undo_stack.empty());
    EXPECT_TRUE(core.redo_stack.empty());
    EXPECT_FALSE(core.pending_history);
    EXPECT_TRUE(held.empty()) << "the held copy was overwritten in place";
    EXPECT_EQ(form->read().values.password.size(), 0u) << "the form keeps no value of the field either";
    EXPECT_FALSE(form->read().submitting);
    EXPECT_EQ(freed_with_password.load(), 0);

    // Typed again and closed without a submission: the form and the input go, and what they held is not left in
    // freed memory.
    probe_armed = false;
    type_password();
    probe_armed = true;
    form.reset();
    field.reset();
    window_->refresh();
    draw();
    probe_armed = false;
    EXPECT_EQ(freed_with_password.load(), 0);
}

}  // namespace
}  // namespace ui_primitives::form
