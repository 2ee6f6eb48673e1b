// The archive unpacker on any bytes, signed in place so that every input reaches the
// unpacking (the first byte's lowest bit picks a prehashed or a legacy signature). Nothing
// may appear beside the target folder, and the file kept there must stay as it was.
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>

#include "apps/desktop/updater/minisign.h"
#include "apps/desktop/updater/unpack.h"
#include "base/file.h"
#include "tools/fuzz/common/harness.h"
#include "tools/fuzz/common/scratch.h"

namespace {
namespace fs = std::filesystem;
namespace ms = vorlane::updater::minisign;

struct Keys {
  ms::PublicKey key;
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  Keys() {
    if (sodium_init() < 0) fuzz::fail("libsodium does not start");
    crypto_sign_keypair(key.key.data(), secret.data());
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  }
};

ms::Signature sign(const Keys& keys, std::string_view content, bool prehashed) {
  ms::Signature s;
  s.prehashed = prehashed;
  s.key_id = keys.key.key_id;
  s.trusted_comment = "timestamp:0";
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), bytes, content.size(), nullptr, 0);
    crypto_sign_detached(s.signature.data(), nullptr, digest.data(), digest.size(),
                         keys.secret.data());
  } else {
    crypto_sign_detached(s.signature.data(), nullptr, bytes, content.size(), keys.secret.data());
  }
  std::string global(s.signature.begin(), s.signature.end());
  global += s.trusted_comment;
  crypto_sign_detached(s.global_signature.data(), nullptr,
                       reinterpret_cast<const uint8_t*>(global.data()), global.size(),
                       keys.secret.data());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Keys keys;
  std::string_view content = fuzz::as_text(data, size);
  const fs::path room = fuzz::scratch_dir() / "unpack";
  std::error_code ec;
  fs::remove_all(room, ec);
  fs::create_directories(room / "out");
  const fs::path archive = room / "update.tar.gz";
  const fs::path keep = room / "keep";
  fuzz::write_file(archive, content);
  fuzz::write_file(keep, "kept");

  auto verifier = ms::Verifier::create(keys.key, sign(keys, content, size > 0 && (data[0] & 1)));
  if (!verifier) fuzz::fail("the harness's own signature was refused");
  auto unpacked = vorlane::updater::unpack_verified(archive, room / "out", *verifier);
  if (!unpacked && unpacked.error().kind() == vorlane::updater::Error::Kind::BadSignature) {
    fuzz::fail("a correct signature was refused");
  }

  struct stat kept {};
  for (const auto& entry : fs::directory_iterator(room)) {
    auto name = entry.path().filename();
    if (name != "out" && name != "update.tar.gz" && name != "keep") {
      fuzz::fail("the archive wrote beside its folder: " + name.string());
    }
  }
  if (base::read_file(keep).value_or("") != "kept")
    fuzz::fail("the archive changed a file beside its folder");
  if (::lstat(keep.c_str(), &kept) == 0 && kept.st_nlink != 1) {
    fuzz::fail("the archive linked to a file beside its folder");
  }
  fs::remove_all(room, ec);
  return 0;
}
