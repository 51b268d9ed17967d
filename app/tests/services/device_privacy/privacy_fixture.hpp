#pragma once
// An application on this device (local_app_fixture.hpp) with the device privacy service started as at start-up.

#include "local_app_fixture.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::local_testing {

namespace privacy = quorvane::services::device_privacy;

class PrivacyFixture : public LocalAppFixture {
protected:
    void SetUp() override {
        LocalAppFixture::SetUp();
        if (HasFatalFailure()) return;
        privacy::initialize(app());
    }

    void TearDown() override {
        window_.reset();
        LocalAppFixture::TearDown();
    }

    const privacy::DevicePrivacyState& state() { return app().global<privacy::DevicePrivacyState>(); }

    // A window of the application on the test platform, drawn once: where the user's key presses and minimising
    // come from.
    ui::TestWindow& open_window() {
        ui::testing::ensure_gui_application();
        ui::WindowOptions options;
        window_ =
            std::make_unique<ui::Window>(app(), platform_, platform_.open_window(options), options,
                                         [](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().size_full()); });
        window_->draw(app());
        return *platform_.last_window();
    }

    ui::TestPlatform platform_;
    std::unique_ptr<ui::Window> window_;
};

}  // namespace quorvane::local_testing
