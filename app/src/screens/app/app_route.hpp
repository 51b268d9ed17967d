#pragma once
// The routes of the application's window: the sign-in, sign-up and unlock screens, the syncing screen after an
// unlock, and the main shell.

#include <cstdint>
#include <string_view>

#include "ui_primitives/router/router.hpp"

namespace quorvane::screens::app {

enum class AppRoute : std::uint8_t { AuthShell = 0, SyncingScreen = 1, MainShell = 2 };

}  // namespace quorvane::screens::app

template <>
struct ui_primitives::router::RouteTraits<quorvane::screens::app::AppRoute> {
    static constexpr std::string_view full_name = "quorvane::screens::app::AppRoute";
};
