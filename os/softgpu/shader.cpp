// Bindings lookup and the registry of shader ports.
#include "os/softgpu/shader.h"

#include <map>
#include <mutex>

#include "base/fatal.h"
#include "base/fnv.h"
#include "base/log.h"
#include "base/no_destructor.h"

namespace os::softgpu {

void Bindings::set(uint32_t group, uint32_t binding, Resource resource) {
  auto& g = groups_.at(group);
  if (g.size() <= binding) g.resize(binding + 1);
  g[binding] = std::move(resource);
}

void Bindings::unbound_buffer() {
  base::fatal("softgpu: a shader read a buffer binding that is not bound");
}

const View& Bindings::texture(uint32_t group, uint32_t binding) const {
  const auto* v = std::get_if<View>(&at(group, binding));
  if (!v) base::fatal("softgpu: a shader read a texture binding that is not bound");
  return *v;
}

const SamplerState& Bindings::sampler(uint32_t group, uint32_t binding) const {
  const auto* s = std::get_if<SamplerState>(&at(group, binding));
  if (!s) base::fatal("softgpu: a shader read a sampler binding that is not bound");
  return *s;
}

double Bindings::constant(std::string_view name, double fallback) const {
  for (const auto& [key, value] : constants) {
    if (key == name) return value;
  }
  return fallback;
}

namespace detail {
const bool kLanes8 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

FragmentSpan with_entries(const FragmentSpan& span, std::vector<Vec4>& entries) {
  entries.resize(span.count);
  for (uint32_t j = 0; j < span.count; ++j)
    entries[j] = {span.x[j], span.y, span.z[j], span.w[j]};
  FragmentSpan out = span;
  out.position = entries.data();
  out.x = out.z = out.w = nullptr;
  return out;
}
}  // namespace detail

uint64_t module_identity(std::string_view wgsl) {
  return base::fnv1a64(wgsl);
}

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<uint64_t, std::string>, EntryPoint, std::less<>> entries;
};

Registry& registry() {
  static base::NoDestructor<Registry> r;
  return *r;
}

}  // namespace

void register_entry(std::string_view wgsl, std::string_view entry, EntryPoint port) {
  const auto* fragment = std::get_if<FragmentEntry>(&port);
  const bool per_fragment =
      fragment && fragment->run && !fragment->span && !fragment->run.inlined();
  const uint64_t module = module_identity(wgsl);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Once per module and entry: tests register the same ports again.
  const auto [at, fresh] =
      r.entries.insert_or_assign({module, std::string(entry)}, std::move(port));
  if (per_fragment && fresh) {
    base::log("softgpu: ",
              "fragment port \"{}\" of module {:016x} is called once per fragment: it has no span "
              "entry and its body is not inlined into the run loops",
              entry, module);
  }
}

std::optional<EntryPoint> find_entry(uint64_t module, std::string_view entry) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(std::pair<uint64_t, std::string>{module, std::string(entry)});
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace os::softgpu
