// Golden pictures: a rendered image compared pixel for pixel with a committed PNG.
#pragma once

#include <string>

#include "quon/gpu/testing/png.h"

namespace quon::gpu::testing {

// Compares `image` with <dir>/<name>.png, reporting the first differing pixels and writing the
// image beside the build as <name>.actual.png when it differs. VORLANE_UPDATE_GOLDENS=1
// rewrites the golden instead.
void expect_golden(const Image& image, const std::string& dir, const std::string& name);

}  // namespace quon::gpu::testing
