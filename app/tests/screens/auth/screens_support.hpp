#pragma once
// What the authentication screen tests share: a key chain that fails on demand (the platform edge: a locked or
// broken key chain is not something a test can make the real store do), and typing into a form as the bound input
// does.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/shared/kv/secure_store.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/entity.hpp"

namespace quorvane::auth_screens_testing {

namespace kv = quorvane::shared::kv;

// The file store, with a failure injected into the operations `fails` picks ("get", "set", "delete" and the entry).
struct FaultyStore final : kv::SecureStore {
    std::shared_ptr<kv::SecureStore> inner;
    std::function<bool(std::string_view op, std::string_view entry)> fails;

    bool failing(std::string_view op, std::string_view entry) const { return fails && fails(op, entry); }
    quorvane_core::Result<std::optional<std::string>> get_password(std::string_view entry) override {
        if (failing("get", entry)) return quorvane_core::fail("the key chain is locked");
        return inner->get_password(entry);
    }
    quorvane_core::Result<void> set_password(std::string_view entry, std::string_view password) override {
        if (failing("set", entry)) return quorvane_core::fail("the key chain refused the write");
        return inner->set_password(entry, password);
    }
    quorvane_core::Result<void> delete_password(std::string_view entry) override {
        if (failing("delete", entry)) return quorvane_core::fail("the key chain refused the deletion");
        return inner->delete_password(entry);
    }
};

// Installs a faulty store over the file store at `file`; the returned store's `fails` is set by the test.
inline std::shared_ptr<FaultyStore> install_faulty_store(const std::filesystem::path& file) {
    auto store = std::make_shared<FaultyStore>();
    store->inner = kv::open_file_secure_store(file);
    kv::install_secure_store(store);
    return store;
}

// Types `text` into field `id` as its bound input would report the change.
template <typename Form, typename Field>
void type(ui::App& app, const ui::Entity<Form>& form, Field id, std::string_view text) {
    form.update(app, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(id, text, cx); });
}

template <typename Form>
void submit(ui::App& app, const ui::Entity<Form>& form) {
    form.update(app, [](Form& f, ui::Context<Form>& cx) { f.submit(cx); });
}

// The field's current error, "" for none.
template <typename Form, typename Field>
std::string error_of(ui::App& app, const ui::Entity<Form>& form, Field id) {
    const auto& error = form.read(app).registered_field(id).error;
    return error ? std::string(error->view()) : std::string();
}

template <typename Form>
std::string form_error_of(ui::App& app, const ui::Entity<Form>& form) {
    const auto& error = form.read(app).form_error;
    return error ? std::string(error->view()) : std::string();
}

}  // namespace quorvane::auth_screens_testing
