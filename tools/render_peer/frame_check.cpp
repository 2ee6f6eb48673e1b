#include "tools/render_peer/frame_check.h"

#include <cmath>
#include <cstdlib>

namespace render_peer {

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   const std::vector<float>& bounds, uint32_t width) {
  Difference d;
  int worst = -1;  // the largest excess over an allowance; -1: none yet
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int diff = std::abs(int(a[i]) - int(b[i]));
    const int allowed = i / 4 < bounds.size() ? int(std::ceil(bounds[i / 4])) + 1 : 0;
    d.bias += int(a[i]) - int(b[i]);
    if (diff > allowed) ++d.beyond;
    d.most = std::max(d.most, diff);
    // Beyond the allowance first, then the largest difference.
    const int rank = diff > allowed ? 256 + diff - allowed : diff;
    if (rank > worst) {
      worst = rank;
      d.x = uint32_t(i / 4 % width);
      d.y = uint32_t(i / 4 / width);
      d.channel = uint32_t(i % 4);  // B, G, R, A
      d.a = a[i];
      d.b = b[i];
      d.allowed = allowed;
    }
  }
  if (!a.empty()) d.bias /= double(a.size());
  return d;
}

std::string describe(const Difference& d, const char* a_name, const char* b_name) {
  return "the frames differ by " + std::to_string(std::abs(int(d.a) - int(d.b))) + "/255 at (" +
         std::to_string(d.x) + ", " + std::to_string(d.y) + ") in " + "BGRA"[d.channel] + ": " +
         a_name + " " + std::to_string(d.a) + ", " + b_name + " " + std::to_string(d.b) +
         ", where " + std::to_string(d.allowed) + " are allowed; " + std::to_string(d.beyond) +
         " channels beyond their allowance";
}

}  // namespace render_peer
