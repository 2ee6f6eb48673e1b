// The embedded uber library: its Metal text and function rows come from
// tools/uber_library, which captures what the own backend translates for the uber pipeline.
#include "quon/render/uber_library.h"

#include <algorithm>
#include <string_view>

#include "base/blake3.h"
#include "os/softgpu/shader.h"
#include "quon/render/renderer.h"
#include "quon/render/uber.h"

namespace quon::render {
namespace {

using os::metal::ArgumentKind;
using os::metal::FunctionType;

struct Row {
  std::string_view key;
  std::string_view metal_name;
  FunctionType type;
  std::string_view entry;
  std::vector<os::metal::Argument> arguments;
  std::vector<gpu::metal::SizeBinding> sizes;
};

#include "quon/render/uber_library_data.inc"

std::shared_ptr<const gpu::metal::BuiltinLibrary> make_library() {
  const std::string& source = uber::plain_source();
  auto digest = base::blake3(source);
  if (base::hex(digest) != kSourceDigest) return nullptr;
  uber::register_ports();
  auto library = std::make_shared<gpu::metal::BuiltinLibrary>();
  library->modules = {base::hex(digest, 32)};
  library->library.text = std::string(kLibraryText);
  const uint64_t module = os::softgpu::module_identity(source);
  for (const Row& r : kRows) {
    library->functions.push_back(
        {std::string(r.key), std::string(r.metal_name), r.sizes, {0, 0, 0}});
    library->library.functions.push_back(
        {std::string(r.metal_name), r.type, module, std::string(r.entry), r.arguments});
  }
  std::sort(library->functions.begin(), library->functions.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  return library;
}

}  // namespace

std::shared_ptr<const gpu::metal::BuiltinLibrary> uber_library() {
  static const std::shared_ptr<const gpu::metal::BuiltinLibrary> library = make_library();
  return library;
}

void install_uber_library() {
  gpu::metal::install_builtin_library(metallib_disabled() ? nullptr : uber_library());
}

}  // namespace quon::render
