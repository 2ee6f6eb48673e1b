// The element model is the framework's vocabulary: code anywhere under quon names El, Color,
// el::, memo:: and the rest without spelling out their library's namespace.
#pragma once

namespace quon::element {}

namespace quon {
using namespace element;
}  // namespace quon
