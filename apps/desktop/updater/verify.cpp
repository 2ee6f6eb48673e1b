// Decoding the key and signature texts and checking a file against them.
#include "apps/desktop/updater/verify.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "apps/desktop/updater/base64.h"
#include "base/file.h"
#include "base/unique_fd.h"

namespace vorlane::updater::verify {
namespace {

// One UTF-8 scalar at the front of `s`: its value and length, or none when ill-formed.
std::optional<std::pair<char32_t, size_t>> next_scalar(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return std::pair{char32_t(c), size_t{1}};
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || s.size() < len) return std::nullopt;
  char32_t v = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    v = (v << 6) | (b(i) & 0x3F);
  }
  bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
  if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return std::pair{v, len};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto scalar = next_scalar(text);
    size_t len = scalar ? scalar->second : 1;
    if (!scalar || !is_white_space(scalar->first)) out.append(text.substr(0, len));
    text.remove_prefix(len);
  }
  return out;
}

std::optional<size_t> first_invalid_utf8(std::string_view bytes) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    auto scalar = next_scalar(bytes.substr(offset));
    if (!scalar) return offset;
    offset += scalar->second;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, Error> decode_text(std::string_view label, std::string_view text) {
  auto bytes = decode_base64(without_white_space(text));
  if (!bytes) {
    return std::unexpected(
        Error::bad_signature(fmt::format("{} não é base64: {}", label, bytes.error())));
  }
  if (auto bad = first_invalid_utf8(*bytes)) {
    return std::unexpected(Error::bad_signature(
        fmt::format("{} não é texto: invalid utf-8 sequence at byte {}", label, *bad)));
  }
  return *bytes;
}

std::expected<minisign::Verifier, Error> prepare(std::string_view public_key,
                                                 std::string_view signature) {
  auto key_text = decode_text("chave pública", public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(Error::bad_signature("chave pública: " + key.error()));

  auto sig_text = decode_text("assinatura", signature);
  if (!sig_text) return std::unexpected(sig_text.error());
  auto sig = minisign::parse_signature(*sig_text);
  if (!sig) return std::unexpected(Error::bad_signature("assinatura: " + sig.error()));

  auto verifier = minisign::Verifier::create(*key, *sig);
  if (!verifier) return std::unexpected(Error::bad_signature(verifier.error()));
  return std::move(*verifier);
}

std::expected<void, Error> verify_file(std::string_view public_key, std::string_view signature,
                                       const std::filesystem::path& file) {
  auto verifier = prepare(public_key, signature);
  if (!verifier) return std::unexpected(verifier.error());

  if (!verifier->prehashed()) {
    auto content = base::read_file(file);
    if (!content) return std::unexpected(Error::disk(content.error()));
    auto ok = verifier->verify_whole(
        std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size()));
    if (!ok) return std::unexpected(Error::bad_signature(ok.error()));
    return {};
  }

  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::disk(base::errno_text(errno)));
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error::disk(base::errno_text(errno)));
    if (n == 0) break;
    verifier->update(std::span(buffer.data(), static_cast<size_t>(n)));
  }
  auto ok = verifier->finish();
  if (!ok) return std::unexpected(Error::bad_signature(ok.error()));
  return {};
}

}  // namespace vorlane::updater::verify
