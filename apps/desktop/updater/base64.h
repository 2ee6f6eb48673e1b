// Strict standard base64 (RFC 4648 alphabet, "=" padding required, spare bits zero).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorlane::updater {

// The decoded bytes, or a short English reason naming what is wrong and where.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace vorlane::updater
