#pragma once
// One PEM block (RFC 7468) in its strict textual form: "-----BEGIN label-----", the base64 of the contents in lines
// of exactly 64 characters except a shorter last one, "-----END label-----" with the same label. Lines end in a line
// feed or a carriage return and line feed (the last one may have none); white space may follow the END line and
// nothing else may come before or after the block. The base64 is decoded strictly (see encoding.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core {

struct PemBlock {
    std::string label;
    std::vector<std::uint8_t> contents;
};

Result<PemBlock> decode_pem(std::string_view text);

}  // namespace quorvane_core
