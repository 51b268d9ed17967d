/*
 * Builds the variables a program under test starts with from an empty set, so a variable of the
 * caller is passed on only where it is copied by name. The directories and the `xdg-open` script
 * go to disk first, then the variables that point at them are filled in. Since all these paths
 * hang off `root`, runs with different roots keep their files apart.
 */
#include "quorvane_testing/windows/program_environment.hpp"

#include <fstream>

namespace quorvane_testing::windows {

QProcessEnvironment program_environment(const std::filesystem::path& root, const std::string& api) {
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "bin");
    // The home's root is also the runtime directory, which only its owner may enter.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    {
        // The inner block closes the stream, so the script is complete on disk before it is made
        // executable; Linux refuses to execute a file still open for writing.
        std::ofstream opener(root / "bin" / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (root / "opened.txt").string() << "'\n";
    }
    std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString((root / "home").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((root / "state").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString((root / "cache").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(root.string()));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString((root / "no-bus").string()));
    // The caller's PATH follows, so other tools are still found.
    environment.insert("PATH", QString::fromStdString((root / "bin").string()) + ":" + system.value("PATH"));
    environment.insert("QUORVANE_API_BASE_URL", QString::fromStdString(api));
    environment.insert("LANG", "C.UTF-8");
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (system.contains(name)) environment.insert(name, system.value(name));
    }
    return environment;
}

}  // namespace quorvane_testing::windows
