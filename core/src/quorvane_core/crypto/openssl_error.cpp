/*
 * Takes the first queued OpenSSL error as a number, empties the queue, and only then formats that
 * number as text.
 */
#include "quorvane_core/crypto/openssl_error.hpp"

#include <openssl/err.h>

namespace quorvane_core::crypto {

std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "unknown OpenSSL error";
    }
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace quorvane_core::crypto
