// The tooling's command line: arguments split at NUL bytes, parsed without ending the process;
// what is stored is usable by its readers (sizes, scales and times finite and above 0), and the
// frame timeline of a recorded run is made from it.
#include <cmath>
#include <string>
#include <vector>

#include "quon/tooling/args.h"
#include "quon/tooling/desktop.h"
#include "tools/fuzz/common/harness.h"

namespace {

bool positive(double v) {
  return std::isfinite(v) && v > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  std::vector<std::string> list;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\0') continue;
    list.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  auto parsed = quon::tooling::args::parse_list(list);
  if (!parsed) return 0;
  quon::tooling::Args& args = *parsed;
  if (args.size && !(positive(args.size->first) && positive(args.size->second)))
    fuzz::fail("--size stored a side that is not finite and above 0");
  if (args.scale && !positive(*args.scale)) fuzz::fail("--scale stored a value not above 0");
  if (args.at && args.at_mark) fuzz::fail("--at stored both a time and a mark");
  if (args.every == 0 || args.cols == 0) fuzz::fail("--every or --cols stored 0");
  for (const auto& r : args.crops) {
    if (!(std::isfinite(r[0]) && std::isfinite(r[1]) && r[0] >= 0 && r[1] >= 0 && positive(r[2]) &&
          positive(r[3])))
      fuzz::fail("--crop stored a rectangle outside the output");
  }
  (void)args.asks_tooling();
  // The backdrop is not read: the timeline and the run's options come from the options alone.
  if (auto timeline = quon::tooling::Timeline::of(args, {})) {
    if (timeline->end < timeline->start || timeline->end < timeline->at)
      fuzz::fail("the last frame comes before the first or the snapshot");
    if (timeline->frames > 0 && timeline->end < timeline->start + timeline->frames - 1)
      fuzz::fail("the last frame comes before the last written one");
  }
  args.desktop = "/nonexistent/backdrop.png";
  (void)quon::tooling::desktop_options(args);
  return 0;
}
