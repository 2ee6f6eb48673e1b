// The virtual desktop's backdrop image: the first byte picks the file's extension, the next two
// the output's size in pixels (1 to 64 a side), the rest is the file. Its pixel size is read, and
// it is cover-cropped and resized to the output: an opaque picture of exactly that size.
#include <iterator>
#include <string>

#include "quon/window/desktop/composite.h"
#include "tools/fuzz/common/harness.h"
#include "tools/fuzz/common/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace wd = quon::window::desktop;
  static constexpr const char* kExtensions[] = {".png", ".PNG", ".jpg", ".jpeg", ".bmp", ".gif",
                                                ".tga", ".psd", ".pnm", ".ppm",  ".pgm", ".tiff"};
  if (size < 3) return 0;
  const std::string extension = kExtensions[data[0] % std::size(kExtensions)];
  const uint32_t width = data[1] % 64 + 1, height = data[2] % 64 + 1;
  const auto path = fuzz::scratch_dir() / ("backdrop" + extension);
  fuzz::write_file(path, fuzz::as_text(data + 3, size - 3));

  if (auto pixels = wd::backdrop_size(path)) {
    const auto [w, h] = *pixels;
    if (w == 0 || h == 0 || w > wd::kMaxBackdropSide || h > wd::kMaxBackdropSide)
      fuzz::fail("a backdrop size outside 1 to the largest side");
  }
  auto out = wd::prepare_backdrop(path, width, height);
  if (!out) return 0;
  if (out->size() != size_t{width} * height * 4)
    fuzz::fail("the backdrop is not the output's size");
  for (size_t i = 3; i < out->size(); i += 4) {
    if ((*out)[i] != 255) fuzz::fail("a backdrop pixel is not opaque");
  }
  return 0;
}
