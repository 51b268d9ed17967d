// Drives the application kit's gallery in a real window under Xvfb, in one appearance, and compares each section's
// states with committed references (references/<name>-<appearance>.png).
//
//     quorvane_app_kit_gallery_check PATH/TO/quorvane_app_kit_gallery light|dark
//
// With QUORVANE_UPDATE_REFERENCES=1 the references are written instead (scripts/update-app-kit-references); look
// at them before committing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "kit_check.hpp"

#ifndef KIT_REFERENCE_DIR
#error "KIT_REFERENCE_DIR must name the directory of the reference pictures"
#endif

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const std::string appearance = argc == 3 ? argv[2] : "";
    if (appearance != "light" && appearance != "dark") {
        std::fputs("usage: quorvane_app_kit_gallery_check PATH/TO/quorvane_app_kit_gallery light|dark\n", stderr);
        return 2;
    }
    quorvane::gallery::KitCheck::program = argv[1];
    quorvane::gallery::KitCheck::appearance = appearance;
    quorvane::gallery::KitCheck::reference_dir = KIT_REFERENCE_DIR;
    return RUN_ALL_TESTS();
}
