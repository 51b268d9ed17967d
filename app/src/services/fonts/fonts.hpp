#pragma once
// The fonts compiled into the program, handed to the text system only when a family is first needed, each family at
// most once per process. Families the table does not know (a system font chosen by name) are left to the text
// system. UI thread only.

#include <array>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::fonts {

using quorvane_core::Result;

// A known family: the name preferences and terminal configurations use, and its asset paths in load order.
struct FontFamily {
    std::string_view name;
    std::span<const std::string_view> files;
};

// The weights the interface draws with (400 to 700). Each face costs the launch its opening (about half a
// millisecond for these), so the family's lighter and heavier faces are not bundled: nothing asks for them.
inline constexpr std::string_view kInterFiles[] = {"fonts/inter/Inter-Regular.ttf", "fonts/inter/Inter-Medium.ttf",
                                                   "fonts/inter/Inter-SemiBold.ttf", "fonts/inter/Inter-Bold.ttf"};
inline constexpr std::string_view kSymbolsFiles[] = {"fonts/symbols/SymbolsNerdFontMono-Regular.ttf"};
inline constexpr std::string_view kSaucecodeFiles[] = {
    "fonts/saucecode/SauceCodeProNerdFontMono-Regular.ttf", "fonts/saucecode/SauceCodeProNerdFontMono-Bold.ttf",
    "fonts/saucecode/SauceCodeProNerdFontMono-Italic.ttf", "fonts/saucecode/SauceCodeProNerdFontMono-BoldItalic.ttf"};
inline constexpr std::string_view kHackFiles[] = {
    "fonts/hack/HackNerdFont-Regular.ttf", "fonts/hack/HackNerdFont-Bold.ttf", "fonts/hack/HackNerdFont-Italic.ttf",
    "fonts/hack/HackNerdFont-BoldItalic.ttf"};
inline constexpr std::string_view kIoskeleyFiles[] = {"fonts/ioskeley/IoskeleyMonoTerm-Regular.ttf",
                                                      "fonts/ioskeley/IoskeleyMonoTerm-Bold.ttf"};
inline constexpr std::string_view kGeistFiles[] = {"fonts/geist/GeistMonoNerdFont-Regular.otf",
                                                   "fonts/geist/GeistMonoNerdFont-Bold.otf"};
inline constexpr std::string_view kSpaceFiles[] = {"fonts/space/SpaceMonoNerdFontMono-Regular.ttf",
                                                   "fonts/space/SpaceMonoNerdFontMono-Bold.ttf"};
inline constexpr std::string_view kVictorFiles[] = {"fonts/victor/VictorMonoNerdFont-Regular.ttf",
                                                    "fonts/victor/VictorMonoNerdFont-Bold.ttf"};

inline constexpr std::string_view kSymbolsFontFamily = "Symbols Nerd Font Mono";

inline constexpr std::array<FontFamily, 8> kKnownFontFamilies = {{
    {"Inter", kInterFiles},
    {kSymbolsFontFamily, kSymbolsFiles},
    {"SauceCodePro Nerd Font Mono", kSaucecodeFiles},
    {"Hack Nerd Font", kHackFiles},
    {"IoskeleyMonoTerm Nerd Font Mono", kIoskeleyFiles},
    {"GeistMono Nerd Font", kGeistFiles},
    {"SpaceMono Nerd Font Mono", kSpaceFiles},
    {"VictorMono Nerd Font", kVictorFiles},
}};

// The families already added to the text system. Starts empty and only grows.
struct FontRegistryState {
    std::mutex lock;  // guards `loaded`
    std::unordered_set<std::string> loaded;
};

// Installs an empty registry when none is installed; a second call keeps the families already registered.
void initialize(ui::App& app);

// Makes `family` usable by name in the text system: reads its files from the platform's asset source and adds them
// in one batch, the family name becoming an alias of the fonts' own family. Succeeds at once for a family loaded
// before and for a name the table does not know (exact, case-sensitive match). Fails with
// "load font family {name}: bundled font not found: {path}" for a missing file, "load font family {name}: {error}"
// when the source cannot read one, or the text system's error; a failed family is not recorded, so a later call
// tries again.
Result<void> ensure_family_loaded(ui::App& app, std::string_view family);

}  // namespace quorvane::services::fonts
