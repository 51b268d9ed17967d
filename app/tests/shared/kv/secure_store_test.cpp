/*
 * Runs the file-backed secure store on a JSON file in a temporary directory. The fixture installs
 * that store for the whole process, so the typed helpers and the raw calls through secure_store()
 * reach the same file. Tests then compare the typed value, the raw entry text, the file's bytes
 * and the permission bits. The last test stands outside the fixture: it opens the default store
 * with no session bus address and counts warnings in a log file.
 */
#include "quorvane/shared/kv/secure_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::kv {
namespace {

using quorvane_core::SecureBytes;
using quorvane_core::Uuid;

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-secure-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        // Nothing here creates "data", so the store has to make the directory itself; the
        // permission tests rely on this to check the directory's mode along with the file's.
        file_ = *temp_ / "data" / "secure-store.json";
        install_secure_store(open_file_secure_store(file_));
    }
    // The installed store outlives the test object unless it is removed, and its path belongs to
    // this test's directory.
    void TearDown() override { install_secure_store(nullptr); }

    std::string file_text() { return quorvane_testing::read_file(file_); }

    std::optional<quorvane_testing::TempDir> temp_;
    std::filesystem::path file_;
};

// Builds 32 bytes counting up from first and wrapping at 256: key_of(250) runs 250 to 255, then 0,
// and ends at 25.
SecureBytes key_of(std::uint8_t first) {
    SecureBytes key(32);
    for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

TEST_F(SecureStoreTest, KeyIsStoredAsJsonArrayAndReadBackUnchanged) {
    const Uuid account = Uuid::parse("0191a3b4-0000-7000-8000-000000000001").value();
    const std::string entry = device_token_entry(account);
    EXPECT_EQ(entry, "device_token:0191a3b4-0000-7000-8000-000000000001");
    ASSERT_TRUE(write_secure(entry, key_of(250)));

    auto store = secure_store();
    ASSERT_TRUE(store);
    auto raw = (*store)->get_password(entry);
    // The outer result says whether the store could be read, the inner optional whether the entry
    // exists, so both are checked before the value is used.
    ASSERT_TRUE(raw && *raw);
    // Starting at 250 shows that bytes are written as unsigned decimals without spaces; as a
    // signed byte, 250 would appear as -6.
    EXPECT_TRUE(raw->value().starts_with("[250,251,252,253,254,255,0,1,"));

    auto key = read_secure_key(entry);
    ASSERT_TRUE(key && *key) << (key ? "" : key.error().chain_text());
    EXPECT_EQ(**key, key_of(250));
}

TEST_F(SecureStoreTest, TextIsAJsonStringAndReplacesTheEntry) {
    const std::string entry = account_enc_key_entry(Uuid::new_v7());
    ASSERT_TRUE(write_secure(entry, std::string(64, 'a')));
    ASSERT_TRUE(write_secure(entry, std::string(64, 'b')));
    auto text = read_secure<std::string>(entry);
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, std::string(64, 'b'));
    auto raw = (*secure_store())->get_password(entry);
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ(**raw, '"' + std::string(64, 'b') + '"');
    // Looking at the file itself shows that the replaced secret is gone from disk, not merely
    // hidden behind the newer value.
    EXPECT_EQ(file_text().find(std::string(64, 'a')), std::string::npos);
}

TEST_F(SecureStoreTest, MissingEntryReadsNoneAndDeletesFine) {
    auto key = read_secure_key("device_fingerprint");
    ASSERT_TRUE(key);
    EXPECT_FALSE(*key);
    EXPECT_TRUE(delete_secure("device_fingerprint"));
    ASSERT_TRUE(write_secure("device_fingerprint", std::vector<std::uint8_t>(16, 7)));
    ASSERT_TRUE(delete_secure("device_fingerprint"));
    EXPECT_FALSE(*read_secure<std::vector<std::uint8_t>>("device_fingerprint"));
}

TEST_F(SecureStoreTest, KeyOfWrongLengthIsAJsonErrorWithoutSecureStorageWording) {
    // One below and one above 32, so short and long arrays are both refused. The length is checked
    // on reading: write_secure accepts either vector. The exact message comparison also proves
    // that no secure-storage prefix was added, since the store was reached and only its content
    // was wrong.
    for (std::size_t length : {31u, 33u}) {
        ASSERT_TRUE(write_secure("device_token:x", std::vector<std::uint8_t>(length, 1)));
        auto key = read_secure_key("device_token:x");
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().message(), fmt::format("invalid length {}, expected an array of length 32", length));
    }
}

TEST_F(SecureStoreTest, FileIsPrivateToTheUser) {
    ASSERT_TRUE(write_secure("device_fingerprint", std::vector<std::uint8_t>(16, 7)));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A store file and directory found wider than the store makes them (an older version, a copy, a hand) are narrowed
// when the store is first read.
TEST_F(SecureStoreTest, WiderFileAndDirectoryAreNarrowedOnFirstRead) {
    ASSERT_TRUE(write_secure("device_fingerprint", std::vector<std::uint8_t>(16, 7)));
    ASSERT_EQ(::chmod(file_.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    // The earlier store has already used this file, so a new one is opened to get a first read
    // again.
    install_secure_store(open_file_secure_store(file_));
    auto read = read_secure<std::vector<std::uint8_t>>("device_fingerprint");
    ASSERT_TRUE(read) << read.error().chain_text();
    EXPECT_TRUE(read->has_value());
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Every operation on a damaged store fails with the secure-storage wording over the operation and the cause, and
// none of them touches the file.
TEST_F(SecureStoreTest, DamagedFileIsReportedAndKept) {
    ASSERT_TRUE(write_secure("device_fingerprint", std::vector<std::uint8_t>(16, 7)));
    // The text stops inside the array and cannot be parsed as JSON. The stream on the next line is
    // a temporary, so the text is flushed and the file closed before the store reads it.
    const std::string damaged = "{\"com.brackmoor.quorvane\": [1, 2";
    { std::ofstream(file_) << damaged; }
    // A success becomes the text "succeeded", which fails the prefix check below and shows up in
    // the output. The parameter is generic because the three results hold different types.
    auto message_of = [](const auto& result) { return result ? std::string("succeeded") : result.error().message(); };
    // The three operations run here, in order, while the list is built; the loop below only
    // compares their messages.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"get password from entry device_fingerprint", message_of(read_secure<std::string>("device_fingerprint"))},
        {"set password for entry other", message_of(write_secure("other", std::string("x")))},
        {"delete entry device_fingerprint", message_of(delete_secure("device_fingerprint"))},
    };
    for (const auto& [operation, message] : cases) {
        EXPECT_TRUE(message.starts_with("Quorvane couldn't access secure storage: " + operation +
                                        ": damaged secure store file " + file_.string()))
            << message;
    }
    EXPECT_EQ(file_text(), damaged);
}

}  // namespace
}  // namespace quorvane::shared::kv

#include "quorvane_core/lib/log.hpp"

namespace quorvane::shared::kv {
namespace {

// Without a session bus the file store in the data directory stands in, and says so once.
TEST(DefaultSecureStoreTest, FallsBackToThePrivateFileWithOneWarning) {
    auto temp = quorvane_testing::TempDir::create("quorvane-default-store-");
    ASSERT_TRUE(temp);
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because changing the environment may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = old_bus ? std::optional<std::string>(old_bus) : std::nullopt;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto log_file = *temp / "log.txt";
    ASSERT_TRUE(quorvane_core::log::configure({"warn", log_file, false}));

    auto first = open_default_secure_store(temp->path());
    // The second open would log the warning again if it were not limited to once per process.
    auto second = open_default_secure_store(temp->path());
    // Flushed, and logging moved off the file, before the file is read and its warnings counted.
    quorvane_core::log::flush();
    ASSERT_TRUE(quorvane_core::log::configure({"error", std::nullopt, true}));
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);

    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->set_password("device_fingerprint", "[1,2]"));
    EXPECT_TRUE(std::filesystem::exists(*temp / "secure-store.json"));
    // Both stores were opened on the same directory, so the second must see what the first wrote.
    EXPECT_EQ(**second->get_password("device_fingerprint"), "[1,2]");

    const std::string log = quorvane_testing::read_file(log_file);
    std::size_t warnings = 0;
    for (std::size_t at = log.find("no Secret Service available"); at != std::string::npos;
         at = log.find("no Secret Service available", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << log;
    // The fallback may log that it is in use, but the stored value must not reach the log.
    EXPECT_EQ(log.find("[1,2]"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::shared::kv
