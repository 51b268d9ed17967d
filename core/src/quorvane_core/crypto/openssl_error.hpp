#pragma once
// The text of OpenSSL's error queue, for the messages of failed OpenSSL calls.

#include <string>

namespace quorvane_core::crypto {

// The earliest error on this thread's OpenSSL error queue as OpenSSL describes it ("unknown OpenSSL error" when the
// queue is empty). Clears the queue, so the next failure does not report this one.
std::string openssl_error_text();

}  // namespace quorvane_core::crypto
