#pragma once
// A private certificate authority for TLS tests: made with openssl in a directory the test owns, it signs one
// server certificate for the names the test serves under. A client trusts the server only through the CA's file.

#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

struct PrivateCa {
    // The CA's certificate (PEM): the file a client is given to trust the server.
    std::filesystem::path ca_certificate;
    // The server's certificate (PEM, signed by the CA) and its unencrypted key.
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;
};

// Makes the CA and the server's P-256 certificate in `dir` (valid two days), for `names`: each a DNS name or an IP
// address, all in the certificate's subject alternative names (the first is also its common name).
quorvane_core::Result<PrivateCa> make_private_ca(const std::filesystem::path& dir,
                                                 const std::vector<std::string>& names = {"localhost", "127.0.0.1"});

}  // namespace quorvane_testing
