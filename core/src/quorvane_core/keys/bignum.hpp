#pragma once
// OpenSSL big numbers owned by unique pointers. Numbers here hold key material (private scalars, RSA factors), so
// they are wiped as they are freed.

#include <openssl/bn.h>

#include <memory>

namespace quorvane_core::keys {

struct BnClearFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct BnCtxFree {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using Bignum = std::unique_ptr<BIGNUM, BnClearFree>;
using BignumContext = std::unique_ptr<BN_CTX, BnCtxFree>;

}  // namespace quorvane_core::keys
