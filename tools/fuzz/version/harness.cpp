// Semantic versions: two texts split at the first line feed. Parsed versions keep their text
// and order consistently.
#include <compare>

#include "apps/desktop/updater/version.h"
#include "tools/fuzz/common/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorlane::updater::Version;
  std::string_view text = fuzz::as_text(data, size);
  size_t cut = text.find('\n');
  std::string_view first = text.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? first : text.substr(cut + 1);
  auto a = Version::parse(first);
  auto b = Version::parse(second);
  for (const auto* v : {&a, &b}) {
    if (!*v) continue;
    auto again = Version::parse((*v)->text());
    if (!again || again->text() != (*v)->text() || !(*again == **v)) {
      fuzz::fail("a version does not survive its own text");
    }
  }
  if (a && b) {
    auto ab = *a <=> *b;
    auto ba = *b <=> *a;
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0))
      fuzz::fail("the order is not antisymmetric");
    if ((ab == 0) != (a->text() == b->text())) fuzz::fail("equal versions with different texts");
  }
  return 0;
}
