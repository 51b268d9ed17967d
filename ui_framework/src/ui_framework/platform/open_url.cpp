/*
 * Decides whether a link may go to the desktop, by its scheme in any letter case, by what follows
 * it and by the absence of ASCII control characters.
 */
#include <algorithm>

#include "quorvane_core/lib/text.hpp"
#include "ui_framework/platform/platform.hpp"

namespace ui {

quorvane_core::Result<void> check_openable_url(const std::string& url) {
    std::size_t colon = url.find(':');
    const std::string scheme = quorvane_core::to_ascii_lower(
        colon == std::string::npos ? std::string_view() : std::string_view(url).substr(0, colon));
    // Without a colon the scheme is empty, so `compare` never gets `npos`, which would throw.
    bool web = (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
    bool mail = scheme == "mailto" && url.size() > colon + 1;
    bool clean = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if ((web || mail) && clean) {
        return {};
    }
    return quorvane_core::failf("refused to open \"{}\": only http, https and mailto links are opened", url);
}

}  // namespace ui
