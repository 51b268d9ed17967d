#pragma once
// The fixture of the application kit's checks under Xvfb: the gallery driver (ui_primitives/examples/gallery/
// gallery_driver.hpp) over quorvane_app_kit_gallery in one appearance, given to the check program as
// `--appearance light|dark`. Every reference picture's name gets "-light" or "-dark" appended.
//
// A group's checks show only its own section, in a gallery of their own:
//
//     class ActionsCheck : public quorvane::gallery::KitCheck {
//     public:
//         static void SetUpTestSuite() { start_section("kit-actions"); }
//     };
//     TEST_F(ActionsCheck, ButtonsAtRestHoveredAndFocused) { ...; expect_section_matches("kit-actions", "buttons"); }

#include <string>

#include "gallery_driver.hpp"

namespace quorvane::gallery {

class KitCheck : public ui_primitives::gallery::GalleryDriver {
public:
    // "light" or "dark", from the command line.
    static inline std::string appearance = "light";

    // Starts the gallery showing only the section `id`, in the check's appearance.
    static void start_section(const std::string& id) {
        program_arguments = {"--appearance", appearance, "--section", id};
        reference_suffix = "-" + appearance;
        GalleryDriver::SetUpTestSuite();
    }
};

}  // namespace quorvane::gallery
