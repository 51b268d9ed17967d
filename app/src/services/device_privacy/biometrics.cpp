/*
 * Holds one process-wide biometric authenticator behind a mutex and runs the owner check on the
 * background executor. The label, availability and check functions all obtain it through
 * biometric_authenticator, which fills an empty slot with NoBiometrics, so they need no null
 * check.
 */
#include "quorvane/services/device_privacy/biometrics.hpp"

#include <mutex>

namespace quorvane::services::device_privacy {

namespace {

// Linux: no biometric owner check is available to applications.
class NoBiometrics final : public BiometricAuthenticator {
public:
    bool can_evaluate() override { return false; }
    BiometryType biometry_type() override { return BiometryType::None; }
    quorvane_core::Result<bool> evaluate(std::string_view) override { return false; }
};

std::mutex authenticator_mutex;  // guards `installed`
std::shared_ptr<BiometricAuthenticator> installed;

}  // namespace

quorvane_core::Result<bool> biometric_result_for_code(long code) {
    switch (code) {
        case -2:
        case -3:
        case -4:
        case -9:
            return false;
        default:
            return quorvane_core::failf("Biometric authentication failed (code {})", code);
    }
}

void install_biometric_authenticator(std::shared_ptr<BiometricAuthenticator> authenticator) {
    std::lock_guard lock(authenticator_mutex);
    installed = std::move(authenticator);
}

std::shared_ptr<BiometricAuthenticator> biometric_authenticator() {
    std::lock_guard lock(authenticator_mutex);
    // Covers both the first use and a null pointer having been installed. Callers receive shared
    // ownership, so an authenticator that is replaced during a prompt lives until that prompt
    // ends.
    if (!installed) installed = std::make_shared<NoBiometrics>();
    return installed;
}

std::string_view biometric_label() {
    return biometric_authenticator()->biometry_type() == BiometryType::FaceId ? "Face ID" : "Touch ID";
}

bool biometric_available() { return biometric_authenticator()->can_evaluate(); }

ui::Task<quorvane_core::Result<bool>> authenticate_biometrics(ui::BackgroundExecutor& background, std::string reason) {
    // The job owns its authenticator and reason: a later install does not affect it, and the view
    // given to evaluate stays valid while the prompt blocks the worker.
    auto asking = background.spawn(
        [authenticator = biometric_authenticator(), reason = std::move(reason)]() -> quorvane_core::Result<bool> {
            if (!authenticator->can_evaluate()) return false;
            return authenticator->evaluate(reason);
        });
    co_return co_await std::move(asking);
}

}  // namespace quorvane::services::device_privacy
