// Parsing minisign key and signature files and verifying with libsodium.
#include "apps/desktop/updater/minisign.h"

#include <fmt/core.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "apps/desktop/updater/base64.h"
#include "apps/desktop/updater/sodium_init.h"

namespace vorlane::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines split at "\n", each without a trailing "\r"; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line, const char* what,
                                                    size_t expected_size) {
  auto bytes = decode_base64(line);
  if (!bytes) return std::unexpected(fmt::format("{} is not base64: {}", what, bytes.error()));
  if (bytes->size() != expected_size) {
    return std::unexpected(
        fmt::format("{} holds {} bytes, expected {}", what, bytes->size(), expected_size));
  }
  return *bytes;
}

template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string out;
  for (size_t i = id.size(); i-- > 0;)
    out += fmt::format("{:02X}", id[i]);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 2) {
    return std::unexpected(fmt::format("expected 2 lines, found {}", lines.size()));
  }
  if (!lines[0].starts_with(kUntrusted)) {
    return std::unexpected("the first line is not an untrusted comment");
  }
  auto bytes = decode_line(lines[1], "the key line", 42);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->substr(0, 2) != "Ed") return std::unexpected("unsupported key algorithm");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 4) {
    return std::unexpected(fmt::format("expected 4 lines, found {}", lines.size()));
  }
  if (!lines[0].starts_with(kUntrusted)) {
    return std::unexpected("the first line is not an untrusted comment");
  }
  if (!lines[2].starts_with(kTrusted)) {
    return std::unexpected("the third line is not a trusted comment");
  }
  auto sig = decode_line(lines[1], "the signature line", 74);
  if (!sig) return std::unexpected(sig.error());
  auto global = decode_line(lines[3], "the global signature line", 64);
  if (!global) return std::unexpected(global.error());

  Signature s;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg == "ED") {
    s.prehashed = true;
  } else if (alg == "Ed") {
    s.prehashed = false;
  } else {
    return std::unexpected("unsupported signature algorithm");
  }
  copy_bytes(s.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(s.signature, std::string_view(*sig).substr(10, 64));
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(s.global_signature, *global);
  return s;
}

struct Verifier::HashState {
  crypto_generichash_state state;
};

Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), hash_(std::make_unique<HashState>()) {
  crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

std::expected<Verifier, std::string> Verifier::create(const PublicKey& key,
                                                      const Signature& signature) {
  if (!ensure_sodium()) return std::unexpected("the cryptography library could not start");
  if (key.key_id != signature.key_id) {
    return std::unexpected(fmt::format("the signature was made with key {}, not the trusted key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  return Verifier(key, signature);
}

void Verifier::update(std::span<const uint8_t> bytes) {
  crypto_generichash_update(&hash_->state, bytes.data(), bytes.size());
}

std::expected<void, std::string> Verifier::finish() {
  if (!signature_.prehashed) return std::unexpected("a legacy signature needs the whole content");
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash_->state, digest.data(), digest.size());
  return check(digest);
}

std::expected<void, std::string> Verifier::verify_whole(std::span<const uint8_t> content) {
  if (signature_.prehashed) {
    update(content);
    return finish();
  }
  return check(content);
}

std::expected<void, std::string> Verifier::check(std::span<const uint8_t> signed_bytes) {
  if (crypto_sign_verify_detached(signature_.signature.data(), signed_bytes.data(),
                                  signed_bytes.size(), key_.key.data()) != 0) {
    return std::unexpected("the signature does not match the file");
  }
  std::vector<uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.key.data()) != 0) {
    return std::unexpected("the signature of the trusted comment does not match");
  }
  return {};
}

}  // namespace vorlane::updater::minisign
