#pragma once
// An application on this device (local_app_fixture.hpp) with the device privacy service started as at start-up.

#include "local_app_fixture.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/device_privacy/state.hpp"

namespace quorvane::local_testing {

namespace privacy = quorvane::services::device_privacy;

class PrivacyFixture : public LocalAppFixture {
protected:
    void SetUp() override {
        LocalAppFixture::SetUp();
        if (HasFatalFailure()) return;
        privacy::initialize(app());
    }

    const privacy::DevicePrivacyState& state() { return app().global<privacy::DevicePrivacyState>(); }
};

}  // namespace quorvane::local_testing
