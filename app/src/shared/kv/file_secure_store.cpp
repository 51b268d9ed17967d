// The stand-in secure store for systems without a Secret Service: one JSON file, mode 0600 in a 0700 directory,
// holding {"com.brackmoor.quorvane": {"<entry>": "<password text>", ...}}. Every write replaces the file atomically
// (a new file then rename), so a crash leaves either the old or the new contents. A file that cannot be read or
// parsed is an error: it is never silently replaced, or every stored key would be lost.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::shared::kv {

using quorvane_core::fail;
using quorvane_core::failf;

namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

// Clearing the map frees the strings without overwriting them, so each password is wiped first.
void wipe_entries(Entries& entries) {
    for (auto& [name, password] : entries) {
        detail::wipe(password);
    }
    entries.clear();
}

// Keeps no entries between calls: an operation loads the whole file into a map, works on that,
// saves it if it has to, and wipes it. The lock spans load and save together; if two writers
// started from the same contents, the later save would drop the earlier one's change. load, save
// and write_atomically take no lock themselves and expect the caller to hold it.
class FileSecureStore final : public SecureStore {
public:
    explicit FileSecureStore(std::filesystem::path file) : file_(std::move(file)) {}

    Result<std::optional<std::string>> get_password(std::string_view entry) override {
        std::lock_guard lock(mutex_);
        auto entries = load();
        if (!entries) {
            return fail(entries.error());
        }
        std::optional<std::string> found;
        if (auto it = entries->find(entry); it != entries->end()) {
            // This copy outlives the wipe below; wiping it is left to the caller.
            found = it->second;
        }
        wipe_entries(*entries);
        return found;
    }

    Result<void> set_password(std::string_view entry, std::string_view password) override {
        std::lock_guard lock(mutex_);
        auto entries = load();
        if (!entries) {
            return fail(entries.error());
        }
        auto& slot = (*entries)[std::string(entry)];
        // A new entry starts as an empty string, but an existing one holds the old password, which
        // the assignment could free unwiped if it has to reallocate.
        detail::wipe(slot);
        slot = password;
        auto saved = save(*entries);
        wipe_entries(*entries);
        return saved;
    }

    Result<void> delete_password(std::string_view entry) override {
        std::lock_guard lock(mutex_);
        auto entries = load();
        if (!entries) {
            return fail(entries.error());
        }
        auto it = entries->find(entry);
        // A missing entry counts as success, and the file is not rewritten.
        if (it == entries->end()) {
            wipe_entries(*entries);
            return {};
        }
        detail::wipe(it->second);
        entries->erase(it);
        auto saved = save(*entries);
        wipe_entries(*entries);
        return saved;
    }

private:
    Result<Entries> load() const {
        // A store file (or its directory) found with a wider mode than this store gives them is narrowed first.
        if (std::filesystem::exists(file_)) {
            if (auto narrowed = ensure_private_directory(file_.parent_path()); !narrowed) {
                return fail(narrowed.error());
            }
            if (auto narrowed = restrict_private_file(file_); !narrowed) {
                return fail(narrowed.error());
            }
        }
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            // A missing file is an empty store, which is how the first set_password starts out.
            // One that exists but does not open must stay an error, as an empty map returned here
            // would be saved over it.
            if (!std::filesystem::exists(file_)) {
                return Entries{};
            }
            return failf("cannot read {}", file_.string());
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        auto document = quorvane_core::json::parse(text);
        // Wiped before the result is checked, so that the error path is covered too.
        detail::wipe(text);
        if (!document) {
            return fail(document.error().context(fmt::format("damaged secure store file {}", file_.string())));
        }
        Entries entries;
        auto damaged = [&] { return failf("damaged secure store file {}", file_.string()); };
        if (!document->is_object()) {
            return damaged();
        }
        auto service = document->find(std::string(kSecureStoreService));
        // A valid document without this service's object simply has no entries yet; that is not
        // damage.
        if (service == document->end()) {
            return entries;
        }
        if (!service->is_object()) {
            return damaged();
        }
        for (auto it = service->begin(); it != service->end(); ++it) {
            if (!it.value().is_string()) {
                // The passwords gathered before the bad value are wiped here, since the map is
                // dropped without reaching the caller.
                wipe_entries(entries);
                return damaged();
            }
            entries.emplace(it.key(), it.value().get<std::string>());
        }
        return entries;
    }

    Result<void> save(const Entries& entries) const {
        quorvane_core::json::Writer out;
        out.begin_object();
        out.key(kSecureStoreService);
        out.begin_object();
        for (const auto& [name, password] : entries) {
            out.key(name);
            out.string(password);
        }
        out.end_object();
        out.end_object();
        auto text = std::move(out).finish();
        if (!text) {
            return fail(text.error());
        }
        auto written = write_atomically(*text);
        // Done whether or not the write succeeded, as the text holds the passwords in plain form.
        detail::wipe(*text);
        return written;
    }

    Result<void> write_atomically(std::string_view text) const {
        if (auto directory = ensure_private_directory(file_.parent_path()); !directory) {
            return directory;
        }
        // The new file sits beside the old one, so the rename stays within one file system, as an
        // atomic replacement needs. A leftover from an interrupted write is removed first, or
        // O_EXCL would refuse the name; creating the file afresh also makes the 0600 mode apply,
        // which open ignores for an existing file.
        const std::filesystem::path temporary = file_.string() + ".new";
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return failf("create {}: {}", temporary.string(), std::strerror(errno));
        }
        std::size_t offset = 0;
        // write may take fewer bytes than asked: if 60 of 100 go out, offset becomes 60 and the
        // next round sends the other 40. A call interrupted by a signal is repeated.
        while (offset < text.size()) {
            const ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved because close and unlink may change errno before the message is built.
                const int error = errno;
                ::close(fd);
                ::unlink(temporary.c_str());
                return failf("write {}: {}", temporary.string(), std::strerror(error));
            }
            offset += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename gives it the store's name; otherwise a
        // power cut could leave that name on an incomplete file.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return failf("write {}: {}", temporary.string(), std::strerror(error));
        }
        if (::rename(temporary.c_str(), file_.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return failf("replace {}: {}", file_.string(), std::strerror(error));
        }
        return {};
    }

    std::filesystem::path file_;
    mutable std::mutex mutex_;  // serialises reads and rewrites of `file_` within the process
};

}  // namespace

std::shared_ptr<SecureStore> open_file_secure_store(std::filesystem::path file) {
    return std::make_shared<FileSecureStore>(std::move(file));
}

}  // namespace quorvane::shared::kv
