/*
 * Tests the parsing, duplicate check and import of known-hosts files with keys and lines made by
 * the real OpenSSH tools. One shared set of material is built on first use, and the parser tables
 * place its keys in many line shapes and compare the entries with the fingerprints ssh-keygen
 * printed. Further tests cover single host patterns, hashed names and the comparison with stored
 * items. The fixture at the end points HOME at a temporary directory and runs the import against a
 * vault, from unreadable files to a file that brings nothing new.
 */
#include "quorvane/services/known_hosts/known_hosts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "vault_fixture.hpp"

namespace quorvane::services::known_hosts {
namespace {

using quorvane_testing::run_program;
using services::vault::VaultItem;
using services::vault::types::Uuid;

// A public key as a known-hosts line carries it, with the fingerprint ssh-keygen gives for that line.
struct RealKey {
    std::string type;
    std::string base64;
    std::string fingerprint;
};

// A field that is not there gives an empty string, so unexpected tool output shows up as a failed
// comparison and not as an out-of-range access.
std::string split_field(std::string_view line, std::size_t index) {
    const auto fields = quorvane_core::split_at_white_space(line);
    return index < fields.size() ? std::string(fields[index]) : std::string();
}

// The fingerprint column of `ssh-keygen -l -E sha256` for a file holding just `line`.
std::string keygen_fingerprint(const quorvane_testing::TempDir& dir, const std::string& line) {
    // The same file is rewritten on each call and holds one line only, so the fingerprint listed
    // can belong to no other key.
    const auto file = dir / "one_line";
    quorvane_testing::write_file(file, line + "\n");
    auto listed = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().chain_text());
    // ssh-keygen lists the key size first and the fingerprint second, hence field 1. After a
    // failed run the result is empty, which the table test refuses to compare against.
    return listed ? split_field(*listed, 1) : std::string();
}

// Expects the layout host, type, base64. A line that starts with a marker such as @revoked would
// shift the fields by one.
RealKey key_of_line(const quorvane_testing::TempDir& dir, const std::string& line) {
    return RealKey{split_field(line, 1), split_field(line, 2), keygen_fingerprint(dir, line)};
}

// The first line of a program's output that is not a comment.
std::string first_key_line(const std::string& output) {
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Without a further line end, end is npos and substr takes all that remains, so a last
        // line with no newline is still looked at.
        const auto line = rest.substr(0, end);
        if (!line.empty() && line.front() != '#') return std::string(line);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
        // same line would be read forever.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

// Everything the tables are built on, made once by the real tools: the lines ssh-keyscan reads from an sshd with an
// Ed25519 and one with an RSA host key, their hashed forms from ssh-keyscan -H and ssh-keygen -H, and client keys whose
// base64 ends in "=" (ECDSA P-256) and in "==" (RSA 1024).
struct RealFiles {
    // Optional because the struct is constructed before the directory is made. Keeping it here
    // ties the directory's lifetime to that of the generated files' owner.
    std::optional<quorvane_testing::TempDir> dir;
    std::uint16_t ed_port = 0;
    std::uint16_t rsa_port = 0;
    std::string ed_line;  // "[127.0.0.1]:port ssh-ed25519 AAAA..."
    std::string rsa_line;
    std::string ed_hashed_by_keyscan;
    std::string hashed_by_keygen;  // both lines, hashed in place by ssh-keygen -H
    RealKey ed;
    RealKey rsa;
    RealKey ecdsa;      // one "=" of padding
    RealKey rsa_short;  // two "=" of padding
    std::string ed_sshd_fingerprint;
    std::string rsa_sshd_fingerprint;
};

// The function-local static is built on the first call and then shared by the tests. Its address
// stays fixed, which the tables rely on when they keep pointers to its keys.
const RealFiles& real_files() {
    static const RealFiles files = [] {
        RealFiles f;
        auto dir = quorvane_testing::TempDir::create("quorvane-known-hosts-");
        EXPECT_TRUE(dir);
        f.dir.emplace(std::move(*dir));
        // The lambda returns nothing so that ASSERT can be used in it. A failed ASSERT leaves only
        // the lambda, and the building goes on with empty fields, which the shape test below
        // reports.
        auto scan = [&](const std::string& kind, std::uint16_t& port, std::string& line, std::string* hashed,
                        std::string& sshd_fingerprint) {
            // Both scans have to run while this local still holds the server; afterwards the port
            // serves only as a number in the recorded lines.
            auto sshd = quorvane_testing::SshdFixture::start(kind);
            ASSERT_TRUE(sshd) << sshd.error().chain_text();
            port = (*sshd)->port();
            sshd_fingerprint = (*sshd)->host_key_fingerprint();
            auto plain = run_program({"ssh-keyscan", "-p", std::to_string(port), "127.0.0.1"});
            ASSERT_TRUE(plain) << plain.error().chain_text();
            line = first_key_line(*plain);
            if (hashed != nullptr) {
                // The hashed output is stored whole, while the plain scan is cut down to its first
                // key line.
                auto scanned = run_program({"ssh-keyscan", "-H", "-p", std::to_string(port), "127.0.0.1"});
                ASSERT_TRUE(scanned) << scanned.error().chain_text();
                *hashed = *scanned;
            }
        };
        scan("ed25519", f.ed_port, f.ed_line, &f.ed_hashed_by_keyscan, f.ed_sshd_fingerprint);
        // No hashed scan is made for RSA. Its hashed form comes from ssh-keygen alone, so the two
        // hashed texts together hold three lines: Ed25519 twice and RSA once.
        scan("rsa", f.rsa_port, f.rsa_line, nullptr, f.rsa_sshd_fingerprint);
        f.ed = key_of_line(*f.dir, f.ed_line);
        f.rsa = key_of_line(*f.dir, f.rsa_line);

        const auto hashed = *f.dir / "hashed";
        // The order, Ed25519 before RSA, matters: the test for hashed lines expects the keys in
        // this order after ssh-keygen has rewritten the file in place.
        quorvane_testing::write_file(hashed, f.ed_line + "\n" + f.rsa_line + "\n");
        EXPECT_TRUE(run_program({"ssh-keygen", "-q", "-H", "-f", hashed.string()}));
        f.hashed_by_keygen = quorvane_testing::read_file(hashed);

        auto client_key = [&](const std::vector<std::string>& type_args, const std::string& name) {
            std::vector<std::string> argv = {"ssh-keygen", "-q", "-N", "", "-C", "", "-f", (*f.dir / name).string()};
            argv.insert(argv.end(), type_args.begin(), type_args.end());
            EXPECT_TRUE(run_program(argv));
            const auto pub = quorvane_testing::read_file(*f.dir / (name + ".pub"));
            // A .pub file starts with the key type. Putting a host word in front gives it the
            // known-hosts layout that key_of_line takes apart.
            return key_of_line(*f.dir, "host " + split_field(pub, 0) + " " + split_field(pub, 1));
        };
        // The key blob has 23 bytes for the type name, 12 for the curve name and 69 for the point,
        // each with its length prefix. That is 104 bytes, two more than a multiple of three, hence
        // one "=".
        f.ecdsa = client_key({"-t", "ecdsa"}, "ecdsa");
        // Here the blob has 11 bytes for the type name, 7 for the exponent and 133 for the
        // modulus, 151 in all. That is one more than a multiple of three, hence "==".
        f.rsa_short = client_key({"-t", "rsa", "-b", "1024"}, "rsa1024");
        return f;
    }();
    return files;
}

// Adds no line end, so a caller can append LF or CRLF, or leave the last line open.
std::string line_of(std::string_view hosts, const RealKey& key) {
    return std::string(hosts) + " " + key.type + " " + key.base64;
}

// The real inputs are what the tables assume, so no row passes on an empty or unexpected fixture.
TEST(KnownHostsRealFiles, ToolsProduceTheExpectedShapes) {
    const auto& f = real_files();
    EXPECT_EQ(split_field(f.ed_line, 0), "[127.0.0.1]:" + std::to_string(f.ed_port));
    EXPECT_EQ(split_field(f.rsa_line, 0), "[127.0.0.1]:" + std::to_string(f.rsa_port));
    EXPECT_EQ(f.ed.type, "ssh-ed25519");
    EXPECT_EQ(f.rsa.type, "ssh-rsa");
    // The fingerprint worked out from the scanned line has to equal the one the sshd fixture
    // reports, which shows that the scan reached the server that was started.
    EXPECT_EQ(f.ed.fingerprint, f.ed_sshd_fingerprint);
    EXPECT_EQ(f.rsa.fingerprint, f.rsa_sshd_fingerprint);
    // Searches the whole text because the scan output is stored uncut, and a comment line may come
    // before the hashed one.
    EXPECT_TRUE(f.ed_hashed_by_keyscan.find("|1|") != std::string::npos);
    EXPECT_TRUE(f.hashed_by_keygen.starts_with("|1|"));
    // A text ending in "==" also ends in "=", so the second condition is what proves a single
    // padding character.
    EXPECT_TRUE(f.ecdsa.base64.ends_with("=") && !f.ecdsa.base64.ends_with("=="));
    EXPECT_TRUE(f.rsa_short.base64.ends_with("=="));
}

struct Expected {
    std::string hostname;
    std::uint16_t port;
    // Points into the shared static of real_files(), so it stays valid for as long as the tables
    // are in use.
    const RealKey* key;
};

struct FileCase {
    std::string name;
    std::string text;
    std::vector<Expected> expected;
    // Counts entries left out because their key is revoked. Rows that do not set it expect none.
    std::size_t revoked = 0;
};

std::string stripped(std::string text, char c) {
    while (!text.empty() && text.back() == c) text.pop_back();
    return text;
}

// The base64 with its last data character changed so that the bits the padding leaves over are no longer zero ("B"
// is 000001, and a canonical last character has its low bits clear).
std::string with_trailing_bits(const std::string& base64) {
    std::string changed = base64;
    // Skips the padding to reach the last data character. In the ECDSA key the last group carries
    // 2 bytes in 3 characters, 18 bits for 16, so two bits are spare, and "B" sets them to 01.
    changed[changed.find_last_not_of('=')] = 'B';
    return changed;
}

// Entries are expected in file order and, within a line, in the order of the comma list, with port
// 22 where none is given. In the host patterns row 15 patterns give 13 entries, because the last
// two have no host name and are dropped.
std::vector<FileCase> file_cases() {
    const auto& f = real_files();
    const RealKey* ed = &f.ed;
    const RealKey* rsa = &f.rsa;
    // Both this string and the CRLF one hold the Ed25519 line followed by the RSA line, so rows
    // built on them expect two entries in that order.
    const std::string ed_lf = f.ed_line + "\n" + f.rsa_line + "\n";
    std::string ed_crlf = f.ed_line + "\r\n" + f.rsa_line + "\r\n";
    // In the markers row the @revoked line comes last and still applies to the lines above it. The
    // revoked count is per host, not per line: plain.example gives one and the comma list two, so
    // 3 in all, and the certificate authority is not counted. The bad key row removes just one of
    // the two "=", since padding must be complete or absent.
    std::vector<FileCase> cases = {
        {"ssh-keyscan of the Ed25519 sshd", f.ed_line + "\n", {{"127.0.0.1", f.ed_port, ed}}},
        {"ssh-keyscan of the RSA sshd, no final line end", f.rsa_line, {{"127.0.0.1", f.rsa_port, rsa}}},
        {"LF endings", ed_lf, {{"127.0.0.1", f.ed_port, ed}, {"127.0.0.1", f.rsa_port, rsa}}},
        {"CRLF endings", ed_crlf, {{"127.0.0.1", f.ed_port, ed}, {"127.0.0.1", f.rsa_port, rsa}}},
        {"byte-order mark", "\xEF\xBB\xBF" + ed_lf, {{"127.0.0.1", f.ed_port, ed}, {"127.0.0.1", f.rsa_port, rsa}}},
        {"tabs, Unicode spaces, comments and blank lines",
         "# a comment\n   # an indented comment\n\n \t \n\ttab.example\t" + ed->type + "\t" + ed->base64 +
             "\tuser@machine trailing words\n\u00a0nbsp.example\u3000" + ed->type + "\u2003" + ed->base64 + "\u00a0\n",
         {{"tab.example", 22, ed}, {"nbsp.example", 22, ed}}},
        {"markers: a certificate authority is not a host; a revoked key is never offered",
         "@cert-authority *.example.com " + ed->type + " " + ed->base64 + "\n" + line_of("plain.example", *rsa) + "\n" +
             line_of("other.example,[other.example]:2200", *rsa) + "\n" + line_of("kept.example", *ed) +
             "\n@revoked * " + rsa->type + " " + rsa->base64 + "\n",
         {{"kept.example", 22, ed}},
         3},
        {"a comma list gives one entry per host; repeated lines repeat their entries",
         line_of("a.example,b.example,c.example", *ed) + "\n" + line_of("a.example", *ed) + "\n" +
             line_of("a.example", *ed) + "\n",
         {{"a.example", 22, ed},
          {"b.example", 22, ed},
          {"c.example", 22, ed},
          {"a.example", 22, ed},
          {"a.example", 22, ed}}},
        {"padding may be left out",
         line_of("ecdsa.padded", f.ecdsa) + "\n" + "ecdsa.bare " + f.ecdsa.type + " " + stripped(f.ecdsa.base64, '=') +
             "\n" + line_of("rsa.padded", f.rsa_short) + "\n" + "rsa.bare " + f.rsa_short.type + " " +
             stripped(f.rsa_short.base64, '=') + "\n",
         {{"ecdsa.padded", 22, &f.ecdsa},
          {"ecdsa.bare", 22, &f.ecdsa},
          {"rsa.padded", 22, &f.rsa_short},
          {"rsa.bare", 22, &f.rsa_short}}},
        {"a bad key skips only its own line",
         "bad.char " + ed->type + " AAA$\n" + "half.padded " + f.rsa_short.type + " " +
             f.rsa_short.base64.substr(0, f.rsa_short.base64.size() - 1) + "\n" + "trailing.bits " + f.ecdsa.type +
             " " + with_trailing_bits(f.ecdsa.base64) + "\n" + "no.key " + ed->type + "\n" + "no.type\n" +
             line_of("good.example", *ed) + "\n",
         {{"good.example", 22, ed}}},
        {"IPv6",
         line_of("[::1]:2222,fe80::1,[fe80::2]", *ed) + "\n",
         {{"::1", 2222, ed}, {"fe80::1", 22, ed}, {"[fe80::2]", 22, ed}}},
        {"host patterns",
         line_of("[a]:2222,[a]:+22,[a]:,[a]:ssh,[a],[::1]:22,a:2200,a:0,a:70000,a:,a:ssh,a:+22,fe80::1,:22,[]:22", *ed),
         {{"a", 2222, ed},
          {"a", 22, ed},
          {"a", 22, ed},
          {"a", 22, ed},
          {"[a]", 22, ed},
          {"::1", 22, ed},
          {"a", 2200, ed},
          {"a", 0, ed},
          {"a", 22, ed},
          {"a:", 22, ed},
          {"a:ssh", 22, ed},
          {"a:+22", 22, ed},
          {"fe80::1", 22, ed}}},
        {"an empty file", "", {}},
        {"a line that is not UTF-8 is skipped",
         "bad\xff.example " + ed->type + " " + ed->base64 + "\n" + ed_lf,
         {{"127.0.0.1", f.ed_port, ed}, {"127.0.0.1", f.rsa_port, rsa}}},
    };
    return cases;
}

// Hashed names are imported as they stand and counted; each names the server it was made from, port included.
TEST(KnownHostsParse, HashedLinesAreKeptHashedAndNameTheirServer) {
    const auto& f = real_files();
    // One line from ssh-keyscan, two from ssh-keygen and the plain one make four entries, of which
    // three are hashed.
    const auto parsed = parse_known_hosts(f.ed_hashed_by_keyscan + f.hashed_by_keygen + line_of("plain.example", f.ed));
    ASSERT_EQ(parsed.entries.size(), 4u);
    EXPECT_EQ(parsed.hashed, 3u);
    const std::uint16_t ports[] = {f.ed_port, f.ed_port, f.rsa_port};
    const RealKey* keys[] = {&f.ed, &f.ed, &f.rsa};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& entry = parsed.entries[i];
        EXPECT_TRUE(is_hashed_host_name(entry.hostname)) << entry.hostname;
        // The port is part of the hashed text and cannot be read back from it, so the entry
        // carries 0.
        EXPECT_EQ(entry.port, 0);
        EXPECT_EQ(entry.key_type, keys[i]->type);
        EXPECT_EQ(entry.fingerprint, keys[i]->fingerprint);
        // The two structs order their fields differently: here the port comes last, while
        // SshKnownHost has it second.
        const quorvane_core::ssh::KnownHost known{entry.hostname, entry.key_type, entry.fingerprint, entry.port};
        EXPECT_TRUE(quorvane_core::ssh::known_host_names(known, "127.0.0.1", ports[i]));
        // Port 0 in the entry must not act as a wildcard: the same address on another port is not
        // a match.
        EXPECT_FALSE(quorvane_core::ssh::known_host_names(known, "127.0.0.1", 22));
        // A hashed entry is titled with the hash alone, whereas a plain one also shows its port,
        // as the last line of this test checks.
        EXPECT_EQ(known_host_title(entry), entry.hostname);
    }
    EXPECT_EQ(known_host_title(parsed.entries[3]), "plain.example:22");
}

TEST(KnownHostsParse, RealFilesTable) {
    for (const auto& c : file_cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_known_hosts(c.text);
        // Has to stop the test on a mismatch, because the loop below uses indexes of the expected
        // list on the parsed one.
        ASSERT_EQ(parsed.entries.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& want = c.expected[i];
            ASSERT_FALSE(want.key->fingerprint.empty());
            // Compares all four fields, so the fingerprint the parser derives from the base64 must
            // be the one ssh-keygen printed for the same key.
            EXPECT_EQ(parsed.entries[i],
                      (SshKnownHost{want.hostname, want.port, want.key->type, want.key->fingerprint}));
        }
        EXPECT_EQ(parsed.revoked, c.revoked);
    }
}

// With brackets, the text after the closing "]:" is the port, and one that is no valid number
// falls back to 22 while the host is still unwrapped. Without brackets, "a:ssh" stays whole as a
// host name, but "a:70000" is split and gets 22 because the number exceeds 65535. Leading zeros do
// no harm, and "fe80::1" is not cut at its last colon.
TEST(KnownHostsParse, HostPatternTable) {
    const struct {
        std::string_view pattern;
        std::string_view hostname;
        std::uint16_t port;
    } cases[] = {
        {"[a]:2222", "a", 2222},    {"[a]:+22", "a", 22},     {"[a]:", "a", 22},      {"[a]:ssh", "a", 22},
        {"[a]", "[a]", 22},         {"[::1]:22", "::1", 22},  {"a:2200", "a", 2200},  {"a:0", "a", 0},
        {"a:70000", "a", 22},       {"a:", "a:", 22},         {"a:ssh", "a:ssh", 22}, {"a:+22", "a:+22", 22},
        {"fe80::1", "fe80::1", 22}, {":22", "", 22},          {"[]:22", "", 22},      {"[a]:0065535", "a", 65535},
        {"[a]:65536", "a", 22},     {"[a]:+", "a", 22},       {"[a]:2]:3", "a", 22},  {"a:065535", "a", 65535},
        {"host", "host", 22},       {"[a]x:1", "[a]x:1", 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // An empty host name is a legal result at this level, as for ":22"; it is
        // parse_known_hosts that leaves such entries out.
        EXPECT_EQ(parse_host_pattern(c.pattern), (HostPattern{std::string(c.hostname), c.port}));
    }
}

// A known host as the vault stores it.
VaultItem<SshKnownHost> stored(std::string hostname, std::uint16_t port, std::string key_type,
                               std::string fingerprint) {
    // Each item gets a new id, so a match can only come from the host data.
    return {Uuid::new_v7(), SshKnownHost{std::move(hostname), port, std::move(key_type), std::move(fingerprint)}};
}

TEST(KnownHostsDuplicates, JudgedAgainstStoredItemsOnly) {
    const auto& f = real_files();
    const auto entries = parse_known_hosts(f.ed_line + "\n" + f.rsa_line + "\n" + f.rsa_line + "\n").entries;
    ASSERT_EQ(entries.size(), 3u);
    const SshKnownHost& rsa = entries[1];
    // rsa-sha2-256 and rsa-sha2-512 are signature algorithms used with an ssh-rsa key, so the
    // three names count as one kind of key. Host name, port and fingerprint must all agree as
    // well, and the last four rows change one of the compared values each.
    const struct {
        std::string name;
        VaultItem<SshKnownHost> item;
        bool holds_rsa;
    } cases[] = {
        {"the same item", stored(rsa.hostname, rsa.port, "ssh-rsa", rsa.fingerprint), true},
        {"stored under rsa-sha2-512", stored(rsa.hostname, rsa.port, "rsa-sha2-512", rsa.fingerprint), true},
        {"stored under rsa-sha2-256", stored(rsa.hostname, rsa.port, "rsa-sha2-256", rsa.fingerprint), true},
        {"another port", stored(rsa.hostname, rsa.port + 1, "rsa-sha2-512", rsa.fingerprint), false},
        {"another host name", stored("localhost", rsa.port, "ssh-rsa", rsa.fingerprint), false},
        {"another fingerprint", stored(rsa.hostname, rsa.port, "ssh-rsa", f.ed.fingerprint), false},
        {"another kind of key", stored(rsa.hostname, rsa.port, "ssh-ed25519", rsa.fingerprint), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = new_known_hosts(entries, {c.item});
        // Both copies of the repeated line go or stay together: entries are not compared with each other.
        const std::vector<SshKnownHost> want =
            c.holds_rsa ? std::vector<SshKnownHost>{entries[0]} : std::vector<SshKnownHost>{entries};
        EXPECT_EQ(fresh, want);
    }
}

// The import's first half against a real vault and a real file under a temporary home directory.
class KnownHostsImportTest : public services::vault::testing::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        auto home = quorvane_testing::TempDir::create("quorvane-home-");
        ASSERT_TRUE(home);
        home_.emplace(std::move(*home));
        // The value is copied into a string before setenv runs, because the pointer getenv returns
        // may not survive a change to the variable.
        if (const char* old = std::getenv("HOME")) saved_home_ = old;
        ::setenv("HOME", home_->path().c_str(), 1);
        // Only the path is formed here. The file does not exist yet, which the first case of the
        // unreadable files test depends on.
        path_ = home_->path() / ".ssh" / "known_hosts";
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would otherwise see the
        // temporary home. A HOME that was not set before is removed again, not set to something
        // else.
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    // Reads the vault's items anew on every call, so hosts added with store() count in the next
    // run.
    ImportOutcome run_import() { return prepare_local_known_hosts_import(items().ssh_known_hosts); }

    void store(const SshKnownHost& host) {
        std::vector<services::vault::VaultMutation> batch{
            services::vault::VaultMutation::upsert(services::vault::types::VaultItemKind::SshKnownHost, std::nullopt,
                                                   services::vault::types::to_content_value(host))};
        auto done = services::vault::mutate_vault(app(), batch);
        ASSERT_TRUE(done) << done.error().chain_text();
    }

    std::optional<quorvane_testing::TempDir> home_;
    std::optional<std::string> saved_home_;
    std::filesystem::path path_;
};

TEST_F(KnownHostsImportTest, PathAndLabelFollowTheHomeDirectory) {
    auto path = local_known_hosts_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, path_);
    EXPECT_EQ(known_hosts_path_label(), "~/.ssh/known_hosts") << "named from the home, not by its full path";
}

TEST_F(KnownHostsImportTest, UnreadableFilesFailWithThePathLabel) {
    const std::string failed = "Failed to read ~/.ssh/known_hosts";
    auto failure_of = [&] {
        auto outcome = run_import();
        EXPECT_TRUE(std::holds_alternative<ImportFailed>(outcome));
        // If the import did not fail, the text returned differs from the expected message, so the
        // caller's comparison, which names the case, fails too.
        return std::holds_alternative<ImportFailed>(outcome) ? std::get<ImportFailed>(outcome).message : "";
    };
    EXPECT_EQ(failure_of(), failed) << "missing file";

    // Makes known_hosts itself a directory and creates .ssh on the way. The remove() after it
    // takes away only the last part, so mkfifo finds its parent directory in place.
    std::filesystem::create_directories(path_);
    EXPECT_EQ(failure_of(), failed) << "a directory";
    std::filesystem::remove(path_);

    // A FIFO nobody writes to would block a plain open; it is refused at once.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(failure_of(), failed) << "a FIFO";
    std::filesystem::remove(path_);

    // The byte C3 opens a two-byte sequence and 28 cannot continue it. The import refuses the
    // whole file for this, even though its first line is good, whereas parse_known_hosts skips
    // just the bad line.
    quorvane_testing::write_file(path_, real_files().ed_line + "\n\xc3\x28\n");
    EXPECT_EQ(failure_of(), failed) << "not UTF-8";

    quorvane_testing::write_file(path_, real_files().ed_line + "\n");
    // Growing the file fills it with zero bytes, which are valid UTF-8, so the size, one byte over
    // the cap, is the only reason left to refuse it.
    std::filesystem::resize_file(path_, kMaxKnownHostsFileSize + 1);
    EXPECT_EQ(failure_of(), failed) << "over the size cap";

    // Root can read a file whatever its permission bits say, so the case would not fail as
    // expected there.
    if (::geteuid() != 0) {
        quorvane_testing::write_file(path_, real_files().ed_line + "\n");
        std::filesystem::permissions(path_, std::filesystem::perms::none);
        EXPECT_EQ(failure_of(), failed) << "no permission";
    }
}

TEST_F(KnownHostsImportTest, AFileOfExactlyTheCapIsRead) {
    const std::string line = real_files().ed_line + "\n";
    // The filler leaves room for one line end and the key line: (cap - line size - 1) + 1 + line
    // size is exactly the cap. Being a single comment line, it adds no entry.
    std::string text(kMaxKnownHostsFileSize - line.size() - 1, '#');
    text += "\n" + line;
    quorvane_testing::write_file(path_, text);
    auto read = read_known_hosts_file(path_, "label");
    ASSERT_TRUE(read) << read.error().chain_text();
    EXPECT_EQ(read->size(), kMaxKnownHostsFileSize);
    EXPECT_EQ(parse_known_hosts(*read).entries.size(), 1u);
}

TEST_F(KnownHostsImportTest, OutcomesOverARealVault) {
    const auto& f = real_files();

    // The second line has the right shape, but its key holds a character outside the base64
    // alphabet. The file is therefore readable yet yields no entry, which is a different outcome
    // from a failed read.
    quorvane_testing::write_file(path_, "# only a comment and a broken line\nbroken ssh-ed25519 AAA$\n");
    auto outcome = run_import();
    ASSERT_TRUE(std::holds_alternative<NothingToImport>(outcome));
    EXPECT_EQ(std::get<NothingToImport>(outcome).label, "~/.ssh/known_hosts");
    EXPECT_EQ(nothing_to_import_text(path_.string()), "No parsable entries found in " + path_.string() + ".");

    // A file hashed by ssh-keygen -H is offered, and the review counts its hashed names.
    quorvane_testing::write_file(path_, f.hashed_by_keygen);
    outcome = run_import();
    ASSERT_TRUE(std::holds_alternative<ImportReview>(outcome));
    EXPECT_EQ(std::get<ImportReview>(outcome).entries.size(), 2u);
    EXPECT_EQ(std::get<ImportReview>(outcome).hashed, 2u);

    // Combines a byte-order mark, CRLF endings and a key that is revoked only after the line using
    // it. Two entries remain, and the one for revoked.example is counted as revoked.
    quorvane_testing::write_file(path_, "\xEF\xBB\xBF" + f.ed_line + "\r\n" + f.rsa_line + "\r\n" +
                                            line_of("revoked.example", f.ecdsa) + "\r\n@revoked * " + f.ecdsa.type +
                                            " " + f.ecdsa.base64 + "\r\n");
    outcome = run_import();
    ASSERT_TRUE(std::holds_alternative<ImportReview>(outcome));
    const auto review = std::get<ImportReview>(outcome);
    const SshKnownHost ed{"127.0.0.1", f.ed_port, "ssh-ed25519", f.ed.fingerprint};
    const SshKnownHost rsa{"127.0.0.1", f.rsa_port, "ssh-rsa", f.rsa.fingerprint};
    EXPECT_EQ(review.entries, (std::vector<SshKnownHost>{ed, rsa}));
    EXPECT_EQ(review.revoked, 1u);

    // The RSA host key accepted while connecting is stored under the signature algorithm the server chose.
    store(SshKnownHost{rsa.hostname, rsa.port, "rsa-sha2-512", rsa.fingerprint});
    // The file has not changed; the RSA entry disappears from the review only because the vault
    // now holds it.
    outcome = run_import();
    ASSERT_TRUE(std::holds_alternative<ImportReview>(outcome));
    EXPECT_EQ(std::get<ImportReview>(outcome).entries, std::vector<SshKnownHost>{ed});

    // One that differs only in its port does not count.
    store(SshKnownHost{ed.hostname, static_cast<std::uint16_t>(ed.port + 1), ed.key_type, ed.fingerprint});
    outcome = run_import();
    ASSERT_TRUE(std::holds_alternative<ImportReview>(outcome));
    EXPECT_EQ(std::get<ImportReview>(outcome).entries, std::vector<SshKnownHost>{ed});

    store(ed);
    // Both remaining entries are now stored, so nothing new is left. This outcome is distinct from
    // NothingToImport, which means that the file itself had no usable entry.
    EXPECT_TRUE(std::holds_alternative<NothingNewToImport>(run_import()));
}

}  // namespace
}  // namespace quorvane::services::known_hosts
