#pragma once
// Resolves written paths to "file:" URLs and remembers the answers, failures included, in a small process-wide LRU
// cache, so hovering back and forth over one path costs one file-system lookup.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace terminal_ui::links {

class FileUrlLruCache {
public:
    static constexpr std::size_t kDefaultCapacity = 128;

    explicit FileUrlLruCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // The stored answer (itself none for a remembered failure), marking the key most recently used; none when absent.
    std::optional<std::optional<std::string>> lookup(const std::string& key);
    // Stores or replaces the answer as the most recently used and drops the least recently used keys beyond capacity.
    void store(const std::string& key, std::optional<std::string> url);
    // Moves the key to the most recently used end of the order.
    void touch(const std::string& key);
    std::size_t size() const { return map_.size(); }

private:
    struct Entry {
        std::optional<std::string> url;
        std::list<std::string>::iterator position;
    };
    std::size_t capacity_;
    std::list<std::string> order_;  // least recently used first
    std::unordered_map<std::string, Entry> map_;
};

// The one cache of the process, with the mutex that guards it.
struct SharedFileUrlCache {
    std::mutex mutex;
    FileUrlLruCache cache;
};
SharedFileUrlCache& file_url_cache();

// The "file:///..." URL of an existing path, line and column suffix removed, "~/" taken from the home directory,
// relative paths from the process's working directory, symbolic links followed; none when the path does not exist.
// Characters that would change the URL's meaning ("%", "#", "?", space, ...) are percent-encoded.
std::optional<std::string> canonicalize_path_to_file_url(std::string_view text);

// The URL form of an absolute path: "file://" and the path with every byte outside the URL path characters
// percent-encoded (valid non-ASCII UTF-8 is kept as it is).
std::string file_url_from_absolute_path(std::string_view path);

}  // namespace terminal_ui::links
