// The minisign public-key and signature file formats, and the Ed25519 checks over them
// (BLAKE2b-512 prehash for the usual signatures, the whole content for legacy ones).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::updater::minisign {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 hash; "Ed": legacy, over the content
  KeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Two lines: an untrusted comment and the base64 key line. Errors are short English reasons.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Four lines: untrusted comment, signature, trusted comment, global signature.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// The key identifier as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const KeyId& id);

// Checks one signature against one key. For a prehashed signature the content is fed in
// pieces with update() and judged by finish(); a legacy one is judged by verify_whole().
class Verifier {
 public:
  // Fails when the signature was made with another key.
  static std::expected<Verifier, std::string> create(const PublicKey& key,
                                                     const Signature& signature);
  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;
  ~Verifier();

  bool prehashed() const { return signature_.prehashed; }
  void update(std::span<const uint8_t> bytes);
  std::expected<void, std::string> finish();
  std::expected<void, std::string> verify_whole(std::span<const uint8_t> content);

 private:
  struct HashState;
  Verifier(const PublicKey& key, const Signature& signature);
  std::expected<void, std::string> check(std::span<const uint8_t> signed_bytes);

  PublicKey key_;
  Signature signature_;
  std::unique_ptr<HashState> hash_;
};

}  // namespace vorlane::updater::minisign
