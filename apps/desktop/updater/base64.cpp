// Strict base64 decoding on libsodium, with our own checks first so that failures say why.
#include "apps/desktop/updater/base64.h"

#include <fmt/core.h>
#include <sodium.h>

namespace vorlane::updater {
namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_alphabet(c) && c != '=') {
      return std::unexpected(
          fmt::format("invalid byte {:#04x} at offset {}", static_cast<unsigned char>(c), i));
    }
  }
  if (text.size() % 4 != 0) return std::unexpected(fmt::format("invalid length {}", text.size()));
  size_t pad = text.find('=');
  if (pad != std::string_view::npos) {
    if (pad + 2 < text.size() || text.find_first_not_of('=', pad) != std::string_view::npos) {
      return std::unexpected(fmt::format("invalid padding at offset {}", pad));
    }
  }
  std::string out(text.size() / 4 * 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected("invalid last symbol: its unused bits are not zero");
  }
  out.resize(len);
  return out;
}

}  // namespace vorlane::updater
