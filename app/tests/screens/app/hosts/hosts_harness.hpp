#pragma once
// The Hosts screens in a headless window over a real vault database: the window draws what the test gives it (a
// dialog anchor, the page), toasts are recorded instead of drawn, and the loop is run until a real peer (the test
// sshd) has answered.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "ui_framework/elements/div.hpp"
#include "vault_fixture.hpp"
#include "window_driver.hpp"

namespace quorvane::screens::app::hosts::testing {

namespace vault = services::vault;
namespace types = services::vault::types;

class HostsHarness : public components::ui::testing::WindowDriver<vault::testing::VaultFixture> {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        install_window_platform(true);
        if (HasFatalFailure()) return;
        app().set_global(services::toasts::ToastLayer{
            [toasts = toasts_](::ui::App&, services::toasts::AppToast toast) { toasts->push_back(std::move(toast)); }});
    }

    void TearDown() override {
        window_.reset();
        VaultFixture::TearDown();
    }

    // One upsert of a new item; returns its id.
    types::Uuid put(types::VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    // A window of `size` drawing `root` at every frame.
    void open_window(std::function<::ui::AnyElement(::ui::Window&, ::ui::App&)> root,
                     ::ui::Size<float> size = {1000, 700}) {
        ::ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        window_ = std::make_unique<::ui::Window>(app(), *platform_, platform_->open_window(options), options,
                                                 std::move(root));
        window_->draw(app());
        settle();
    }

    std::shared_ptr<std::vector<services::toasts::AppToast>> toasts_ =
        std::make_shared<std::vector<services::toasts::AppToast>>();
};

}  // namespace quorvane::screens::app::hosts::testing
