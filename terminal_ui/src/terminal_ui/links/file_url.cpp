/*
 * Turns a written path into a percent-encoded file URL by way of the file system.
 * canonicalize_path_to_file_url asks the shared cache under its mutex, resolves the path with the
 * lock released, then takes the lock again to store the answer. The cache pairs a map with a list
 * in order of use; each map entry holds its key's place in the list, so the two must change
 * together.
 */
#include "terminal_ui/links/file_url.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"
#include "terminal_ui/links/find_link.hpp"

namespace terminal_ui::links {

// The outer optional says whether the key is known, the inner one whether its path resolved.
// Splicing relinks the list node without copying it, so the stored position stays valid.
std::optional<std::optional<std::string>> FileUrlLruCache::lookup(const std::string& key) {
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.url;
}

void FileUrlLruCache::store(const std::string& key, std::optional<std::string> url) {
    if (const auto it = map_.find(key); it != map_.end()) {
        it->second.url = std::move(url);
        order_.splice(order_.end(), order_, it->second.position);
        return;
    }
    // The key enters the list first, since the map entry needs its position.
    order_.push_back(key);
    map_.emplace(key, Entry{std::move(url), std::prev(order_.end())});
    while (map_.size() > capacity_) {
        // The map goes first, because the key it is given lives in the list node that the next
        // line destroys. With a capacity of 0 the new key itself is dropped.
        map_.erase(order_.front());
        order_.pop_front();
    }
}

void FileUrlLruCache::touch(const std::string& key) {
    if (const auto it = map_.find(key); it != map_.end()) order_.splice(order_.end(), order_, it->second.position);
}

// Built on first use. The caller must hold the mutex while it touches the cache, which does no
// locking itself.
SharedFileUrlCache& file_url_cache() {
    static SharedFileUrlCache shared;
    return shared;
}

namespace {

std::optional<std::string> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The entry's strings
    // point into this buffer, so the directory is copied out before returning.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> resolve_to_file_url(const std::string& key) {
    std::string path = key;
    if (path.starts_with("~/")) {
        // The slash is kept: home "/h" and "~/x" give "/h/x". Without a home directory the "~" is
        // looked up as an ordinary name.
        if (auto home = home_directory()) path = *home + path.substr(1);
    }
    // A NUL would cut the path short in the C library and name another file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // realpath allocates the result with malloc, so it must be released with free. It fails for a
    // path that doesn't exist.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    const std::string_view absolute(resolved.get());
    if (!absolute.starts_with('/')) return std::nullopt;
    return file_url_from_absolute_path(absolute);
}

// "%" is in the list so that a file named "a%20b" becomes "a%2520b" and is not read back as "a b".
// "/" is not, as it separates the parts of the path.
bool needs_escape(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '"':
        case '#':
        case '%':
        case '<':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string file_url_from_absolute_path(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    const std::string_view rest = first == std::string_view::npos ? std::string_view{} : path.substr(first);
    std::string url = "file:///";
    url.reserve(url.size() + rest.size());
    for (std::size_t i = 0; i < rest.size();) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (c < 0x80) {
            if (needs_escape(c)) {
                url += fmt::format("%{:02X}", c);
            } else {
                url.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        if (const auto character = quorvane_core::decode_utf8_char(rest.substr(i))) {
            url.append(rest.substr(i, character->length));
            i += character->length;
            continue;
        }
        // Bytes that are not UTF-8 are kept exactly, so the URL still names the file.
        url += fmt::format("%{:02X}", c);
        ++i;
    }
    return url;
}

std::optional<std::string> canonicalize_path_to_file_url(std::string_view text) {
    // The key has no line or column, so "/a.c:3" and "/a.c:9" share one entry.
    const std::string key(strip_line_col_suffix(text));
    if (key.empty()) return std::nullopt;
    auto& shared = file_url_cache();
    {
        const std::lock_guard lock(shared.mutex);
        // A hit may hold none: a path that failed keeps failing until its key is pushed out or
        // replaced.
        if (auto hit = shared.cache.lookup(key)) return *hit;
    }
    // The file system is consulted without the lock: another thread may store the same key meanwhile, and the
    // later store simply replaces the answer.
    auto url = resolve_to_file_url(key);
    {
        const std::lock_guard lock(shared.mutex);
        shared.cache.store(key, url);
    }
    return url;
}

}  // namespace terminal_ui::links
