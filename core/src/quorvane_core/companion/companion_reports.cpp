/*
 * Turns the text printed by the companion's shell scripts into values the application can act on.
 * Probe output passes through parse_companion_probe_output into a CompanionProbeResult, which
 * companion_is_current then judges. The installer's outcome takes a separate path, where exit
 * status and marker lines become success or an error message. Both readers pass over lines they do
 * not recognise, so other output around the reports is tolerated.
 */
#include "quorvane_core/companion/companion_reports.hpp"

#include <charconv>

#include "quorvane_core/companion/companion_scripts.hpp"
#include "quorvane_core/companion/text_lines.hpp"
#include "quorvane_core/lib/semantic_version.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::companion {

namespace {

// std::from_chars accepts no plus sign, so one is removed first: "+1" gives 1, while "++1" and a
// lone "+" give nothing.
std::optional<std::uint32_t> parse_protocol(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text, so "1x" is not read as 1; 4294967296 fails through the
    // error code because it does not fit 32 bits.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

CompanionProbeResult parse_companion_probe_output(std::string_view standard_output) {
    std::optional<std::string> status;
    CompanionProbeResult result;
    for_each_line(standard_output, [&](std::string_view raw_line) {
        const std::string_view line = trim(raw_line);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // Comparing the whole key keeps the probe's QUORVANE_COMPANION_HEALTH_MISSING lines from
        // being read as health. Only the outer ends of the line were trimmed, so
        // "QUORVANE_COMPANION_HEALTH= ok" is not healthy.
        if (key == "QUORVANE_COMPANION_STATUS") {
            status = std::string(value);
        } else if (key == "QUORVANE_COMPANION_VERSION") {
            result.version = std::string(value);
        } else if (key == "QUORVANE_COMPANION_PROTOCOL") {
            result.protocol = parse_protocol(value);
        } else if (key == "QUORVANE_COMPANION_HEALTH") {
            result.healthy = value == "ok";
        }
    });
    // An empty optional also differs from the text, so a report without a status line drops
    // whatever else was gathered.
    if (status != "installed") {
        return CompanionProbeResult{};
    }
    result.installed = true;
    return result;
}

// An absent protocol compares unequal to the required number and so fails here too.
// kRequiredCompanionProtocol and the kCompanionProtocol text that the control program prints must
// change together, or a fresh install would not count as current.
bool companion_is_current(const CompanionProbeResult& result) {
    if (!result.installed || !result.healthy || result.protocol != kRequiredCompanionProtocol || !result.version) {
        return false;
    }
    const auto version = SemanticVersion::parse(*result.version);
    // Parsed once, on first use; the dereference below relies on kCompanionVersion being a valid
    // version.
    static const auto required = SemanticVersion::parse(kCompanionVersion);
    return version && *version >= *required;
}

Result<void> read_companion_installer_result(int exit_status, std::string_view standard_output,
                                             std::string_view standard_error) {
    if (exit_status != 0) {
        const std::string_view error = trim(standard_error);
        const std::string_view output = trim(standard_output);
        const std::string detail = !error.empty()    ? std::string(error)
                                   : !output.empty() ? std::string(output)
                                                     : fmt::format("remote command exited with status {}", exit_status);
        return failf("Could not install shell companion: {}", detail);
    }
    std::optional<bool> installed;
    for_each_line(standard_output, [&](std::string_view raw_line) {
        if (installed) {
            return;
        }
        const std::string_view line = trim(raw_line);
        if (line == kUninstalledMarker) {
            installed = false;
        } else if (line == kInstalledMarker) {
            installed = true;
        }
    });
    if (!installed) {
        return fail("The server did not report whether the shell companion was installed");
    }
    if (!*installed) {
        return fail("Remote companion installer reported uninstall status");
    }
    return {};
}

}  // namespace quorvane_core::companion
