#pragma once
// The updater's development switches: environment variables that let a local run or an end-to-end test fake a
// release (QUORVANE_MOCK_UPDATE, QUORVANE_MOCK_RELEASE_URL) or an installation (QUORVANE_MOCK_INSTALL), or ask a
// local release server instead of the API for the latest release (QUORVANE_RELEASE_BASE_URL). Only a
// development build reads them; a release build ignores them, so no variable can make it report an update that
// never happened.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::services::auto_update {

inline constexpr std::string_view kMockUpdateVariable = "QUORVANE_MOCK_UPDATE";
inline constexpr std::string_view kMockReleaseUrlVariable = "QUORVANE_MOCK_RELEASE_URL";
inline constexpr std::string_view kMockInstallVariable = "QUORVANE_MOCK_INSTALL";
// The base (no trailing "/") whose "releases/latest" the check asks instead of the API base's.
inline constexpr std::string_view kReleaseBaseVariable = "QUORVANE_RELEASE_BASE_URL";

// The variable's value when `development_build` is set and the variable is set to valid UTF-8 (the empty text
// included); nothing otherwise.
std::optional<std::string> development_switch(std::string_view name, bool development_build);

}  // namespace quorvane::services::auto_update
