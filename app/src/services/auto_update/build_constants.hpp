#pragma once
// What the build fixed for the updater (CMake cache values of the same names); never read from the environment.

#include <string_view>

namespace quorvane::services::auto_update {

struct BuildConstants {
    // "PUBLIC KEY" PEM texts with their line breaks written as the two characters \n (empty: none built in).
    std::string_view update_public_key_pem;
    std::string_view publisher_public_key_pem;
    // The publisher a bundle's signed file list must name.
    std::string_view expected_publisher_id;
    // The running build's identifier, compared with a release's `build_id`.
    std::string_view build_id;
    // Whether the development switches (mock release, mock install) are honoured.
    bool development_build;
};

const BuildConstants& build_constants();

}  // namespace quorvane::services::auto_update
