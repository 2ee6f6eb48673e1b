// Minisign public keys and signatures: a key text, a NUL, a signature text, a NUL and the
// content. Whatever parses is checked against the content.
#include <cstring>

#include "apps/desktop/updater/minisign.h"
#include "tools/fuzz/common/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ms = vorlane::updater::minisign;
  std::string_view text = fuzz::as_text(data, size);
  size_t a = text.find('\0');
  std::string_view key_text = text.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? "" : text.substr(a + 1);
  size_t b = rest.find('\0');
  std::string_view signature_text = rest.substr(0, b);
  std::string_view content = b == std::string_view::npos ? "" : rest.substr(b + 1);

  auto key = ms::parse_public_key(key_text);
  auto signature = ms::parse_signature(signature_text);
  if (key) {
    std::string id = ms::key_id_text(key->key_id);
    if (id.size() != 16) fuzz::fail("a key identifier is not 16 digits");
  }
  if (!key || !signature) return 0;
  auto verifier = ms::Verifier::create(*key, *signature);
  if (!verifier) return 0;
  std::span bytes(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  (void)verifier->verify_whole(bytes);
  return 0;
}
