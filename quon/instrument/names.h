// Short, stable route and control names for interaction signatures: element paths are cut to
// their last few segments and generated parts of keys are blurred, then interned by a hash of
// the text that is the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quon::instrument::names {

// One interned text; equal texts share one string.
struct Name {
  std::shared_ptr<const std::string> text;
  uint64_t hash = 0;
};

// The path normalised: its last `limit` segments (empty ones and "#" sub-element markers
// skipped), each rewritten (white space "~", long digit runs "*", digits "*", other punctuation
// "_") and cut to 32 bytes. Appended to `out`.
void normalise(std::string_view path, size_t limit, std::string& out);

class Names {
 public:
  // The text as given.
  Name fixed(std::string_view text);
  // The route's last three segments ("root" when none), then "+modal:" and the modal's last
  // segment ("*" when it normalises to nothing) when there is a modal.
  Name route(std::optional<std::string_view> route, std::optional<std::string_view> modal);
  // The control's last four segments.
  Name control(std::string_view text);

 private:
  Name intern(std::string_view text);

  std::unordered_map<uint64_t, std::shared_ptr<const std::string>> names_;
  std::string scratch_;
};

}  // namespace quon::instrument::names
