/*
 * Makes a throwaway certificate authority and a server certificate signed by it, by running
 * openssl three times. The first run makes the authority's key and certificate, the second the
 * server's key and signing request, and the third signs that request, so it needs the files of
 * both. The result holds paths only; the files stay in dir.
 */
#include "quorvane_testing/private_ca.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <fstream>

#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::Result;

namespace {

bool is_ip_address(const std::string& name) {
    // 16 bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

Result<PrivateCa> make_private_ca(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    if (names.empty()) return fail("a server certificate needs at least one name");
    const auto at = [&](const char* name) { return (dir / name).string(); };
    std::string alternative_names;
    for (const auto& name : names) {
        if (!alternative_names.empty()) alternative_names += ',';
        alternative_names += fmt::format("{}:{}", is_ip_address(name) ? "IP" : "DNS", name);
    }
    {
        // The enclosing block closes the file before openssl reads it.
        std::ofstream extensions(at("server.ext"));
        extensions << "subjectAltName=" << alternative_names << "\n";
        if (!extensions) return fail("cannot write the server certificate's extensions");
    }
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=Quorvane Test CA"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=" + names.front()},
        {"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
         "-CAcreateserial", "-out", at("server.pem"), "-days", "2", "-extfile", at("server.ext")},
    };
    for (const auto& step : steps) {
        if (auto ran = run_program(step); !ran) return std::unexpected(ran.error().context("openssl failed"));
    }
    return PrivateCa{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

}  // namespace quorvane_testing
