// The paint record's WGSL declaration, from the field table.
#include "quon/display/fields.h"

namespace quon::display {

const std::string& instance_wgsl() {
  static const std::string text = [] {
    std::string out = "struct Instance {\n";
    for (size_t i = 0; i < kInstanceFields.size(); ++i)
      out += "  @location(" + std::to_string(i) + ") " + kInstanceFields[i].name + ": vec4<" +
             (kInstanceFields[i].words ? "u32" : "f32") + ">,\n";
    return out + "};\n";
  }();
  return text;
}

}  // namespace quon::display
