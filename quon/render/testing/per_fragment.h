// Makes pipelines created meanwhile shade fragment by fragment: a module's fragment ports are
// registered without their span entries while this lives, and put back when it ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "os/softgpu/shader.h"

namespace quon::render::testing {

class PerFragmentOnly {
 public:
  PerFragmentOnly(std::string_view wgsl, std::initializer_list<std::string_view> entries)
      : wgsl_(wgsl) {
    namespace sg = os::softgpu;
    for (std::string_view name : entries) {
      auto port = sg::find_entry(sg::module_identity(wgsl_), name);
      if (!port || !std::holds_alternative<sg::FragmentEntry>(*port)) continue;
      kept_.emplace_back(std::string(name), *port);
      auto& fragment = std::get<sg::FragmentEntry>(*port);
      fragment.span = nullptr;
      sg::register_entry(wgsl_, name, *port);
    }
  }
  ~PerFragmentOnly() {
    for (auto& [name, port] : kept_)
      os::softgpu::register_entry(wgsl_, name, port);
  }
  PerFragmentOnly(const PerFragmentOnly&) = delete;
  PerFragmentOnly& operator=(const PerFragmentOnly&) = delete;

  // How many of the entries had a span entry taken away.
  size_t spans() const {
    size_t n = 0;
    for (const auto& [name, port] : kept_)
      n += std::get<os::softgpu::FragmentEntry>(port).span ? 1 : 0;
    return n;
  }

 private:
  std::string wgsl_;
  std::vector<std::pair<std::string, os::softgpu::EntryPoint>> kept_;
};

}  // namespace quon::render::testing
