// The WGSL declaration reader over arbitrary text. What it reads must be consistent: every
// laid-out member lies inside its struct at an offset of its alignment, and every struct's
// size is a multiple of its alignment; workgroup sizes are at least 1.
#include "tools/fuzz/common/harness.h"
#include "quon/gpu/wgsl.h"

namespace wgsl = quon::gpu::wgsl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = wgsl::read(fuzz::as_text(data, size));
  if (!d) {
    if (d.error().message().empty()) fuzz::fail("an error without a message");
    return 0;
  }
  for (const wgsl::Struct& s : d->structs) {
    if (s.align == 0 || s.size % s.align != 0) fuzz::fail("a struct size off its alignment");
    for (const wgsl::Member& m : s.members) {
      if (m.align == 0) continue;  // a stage input or output without a memory layout
      if (m.offset % m.align != 0) fuzz::fail("a member offset off its alignment");
      if (uint64_t{m.offset} + m.size > s.size) fuzz::fail("a member beyond its struct's size");
      wgsl::type_layout(m.type, *d);
    }
  }
  for (const wgsl::EntryPoint& e : d->entry_points) {
    for (uint32_t n : e.workgroup_size) {
      if (n == 0) fuzz::fail("a workgroup size of 0");
    }
  }
  for (const wgsl::Binding& b : d->bindings)
    wgsl::type_layout(b.type, *d);
  return 0;
}
