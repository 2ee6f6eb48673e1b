// Opening the playground at launch.
#include "quon/playground/launch.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "quon/playground/stage.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_api.h"
#include "quon/tooling/args.h"

namespace quon::playground {
namespace {

std::string names_of(const std::vector<std::string>& names) {
  return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

// Nothing writes the panel widths yet: a launch starts from the stage's own.
std::map<std::string, float> saved_widths() {
  return {};
}

}  // namespace

bool hidden_by_environment() {
  const char* v = std::getenv("QUON_PLAYGROUND");
  if (!v) return false;
  const std::string_view s(v);
  return s == "0" || s == "off" || s == "false" || s == "no";
}

void open_at_launch(runtime::Core& rt, std::optional<Stories> stories, const LaunchWindow&,
                    const std::optional<std::optional<std::string>>& playground,
                    const std::optional<std::string>& variant, bool) {
  const std::optional<std::string> named =
      playground && *playground ? std::optional<std::string>(**playground) : std::nullopt;
  if (variant && !named)
    tooling::args::die(fmt::format("--variant {} needs a story: --playground NAME", *variant));
  if (named && !stories)
    tooling::args::die(fmt::format("no story {}; this app declares no stories", *named));
  if (!stories || (hidden_by_environment() && !named)) return;

  auto stage = std::make_shared<stage::Play>();
  stage->widths = saved_widths();
  if (named) {
    const Story* found = nullptr;
    std::vector<std::string> names;
    for (const Story& s : stories->stories) {
      names.push_back(s.name);
      if (s.name == *named && !found) found = &s;
    }
    if (!found)
      tooling::args::die(fmt::format("no story {}; stories: {}", *named, names_of(names)));
    std::string shown = found->variants.empty() ? std::string() : found->variants.front();
    if (variant) {
      bool has = false;
      for (const std::string& v : found->variants)
        has |= v == *variant;
      if (!has)
        tooling::args::die(fmt::format("story {} has no variant {}; variants: {}", *named, *variant,
                                       names_of(found->variants)));
      shown = *variant;
    }
    stage->story = *named;
    stage->variant = std::move(shown);
    stage->playing = true;
  }
  rt.stage = std::move(stage);
  runtime::host::invalidate(rt);
}

}  // namespace quon::playground
