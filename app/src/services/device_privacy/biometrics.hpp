#pragma once
// Confirming the device owner with biometrics before an account is unlocked without its password.
//
// The platform's check sits behind `BiometricAuthenticator`. Linux desktops offer no biometric owner check that an
// application can ask for, so the installed default reports no biometry: the unlock screens never offer it and an
// attempt ends as not confirmed. Tests install a fake.

#include <memory>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::services::device_privacy {

enum class BiometryType { None, TouchId, FaceId };

class BiometricAuthenticator {
public:
    virtual ~BiometricAuthenticator() = default;
    // Whether the owner check with biometrics only can be made on this device now.
    virtual bool can_evaluate() = 0;
    virtual BiometryType biometry_type() = 0;
    // Asks the owner, showing `reason`; blocks until the prompt ends. True: confirmed. False: cancelled by the user
    // or the system, or the fallback chosen. An error for a failed match, a lock-out or a broken check.
    virtual quorvane_core::Result<bool> evaluate(std::string_view reason) = 0;
};

// What a platform prompt's error code means for an unlock: the prompt cancelled by the user (-2), its fallback chosen
// (-3), or cancelled by the system (-4) or the application (-9) is no confirmation and nothing to show (false); any
// other code (a failed match -1, a lock-out -8, ...) is the error "Biometric authentication failed (code {code})".
quorvane_core::Result<bool> biometric_result_for_code(long code);

// The authenticator used from now on (process-wide, like the secure store).
void install_biometric_authenticator(std::shared_ptr<BiometricAuthenticator> authenticator);
std::shared_ptr<BiometricAuthenticator> biometric_authenticator();

// "Face ID" for a face-recognising device, "Touch ID" for every other (none included).
std::string_view biometric_label();
bool biometric_available();

// The owner check on the blocking worker pool: false at once when biometrics cannot be evaluated, else the prompt's
// answer.
ui::Task<quorvane_core::Result<bool>> authenticate_biometrics(ui::BackgroundExecutor& background, std::string reason);

}  // namespace quorvane::services::device_privacy
