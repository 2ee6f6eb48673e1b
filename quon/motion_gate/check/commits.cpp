// Scroll runs and the commits made during them.
#include "quon/motion_gate/check/commits.h"

#include <fmt/format.h>

#include <string>

#include "quon/instrument/why_names.h"

namespace quon::motion_gate::check::commits {

namespace {
constexpr size_t kLeastCommits = 6;
}  // namespace

std::vector<uint64_t> commit_frames(const Recording& rec, uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  for (uint64_t k = from; k < to && k < rec.commit_log.size(); ++k)
    if (rec.commit_log[k].second != 0) out.push_back(k);
  return out;
}

void scroll_commit(const Recording& rec, std::vector<Finding>& findings) {
  const float share = threshold("scroll-commit");
  const auto& log = rec.commit_log;
  for (uint64_t i = 0; i < log.size();) {
    if (!log[i].first) {
      ++i;
      continue;
    }
    uint64_t j = i + 1;
    while (j < log.size() && log[j].first)
      ++j;
    const std::vector<uint64_t> c = commit_frames(rec, i, j);
    if (c.size() >= kLeastCommits && !(float(c.size()) < share * float(j - i))) {
      uint16_t causes = 0;
      for (uint64_t k = i; k < j; ++k)
        causes |= log[k].second;
      std::string names;
      for (std::string_view name : instrument::trace::why_names(causes)) {
        if (!names.empty()) names += ", ";
        names += name;
      }
      findings.push_back({"frame",
                          fmt::format("ran the view on {} of the {} frames of a scroll ({}): the "
                                      "debug build's `quon:` warning names the site",
                                      c.size(), j - i, names),
                          "scroll-commit", c.front()});
    }
    i = j;
  }
}

}  // namespace quon::motion_gate::check::commits
