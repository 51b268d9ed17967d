#pragma once
// The text of OpenSSL's oldest queued error, for error messages; the queue is emptied.

#include <string>

namespace quorvane_core::crypto {

// "unknown OpenSSL error" when nothing is queued.
std::string openssl_error_text();

}  // namespace quorvane_core::crypto
