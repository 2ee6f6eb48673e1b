// Thread-level family choice and the font registry behind TextSystem construction.
#include "quon/text/families.h"

#include <mutex>
#include <optional>

namespace quon::text {

namespace {

thread_local ChosenFamilies chosen_families;

std::mutex registry_mutex;
std::optional<font_registry::Registry> process_registry;
thread_local std::optional<std::optional<font_registry::Registry>> thread_registry;

bool same_files(std::span<const FontFile> a, const std::vector<FontFile>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto* x = a[i].get();
    const auto* y = b[i].get();
    if (x == y) continue;
    if (!x || !y || *x != *y) return false;
  }
  return true;
}

void update_in(std::optional<font_registry::Registry>& reg, std::span<const FontFile> files,
               const std::string& ui, const std::string& second) {
  bool is_new = !reg.has_value();
  bool files_equal = !is_new && same_files(files, reg->files);
  if (!is_new && files_equal && reg->ui_family == ui && reg->second_family == second) return;
  uint64_t next = is_new ? 1 : reg->generation + 1;
  uint64_t fonts_gen = is_new ? 0 : reg->fonts_generation;
  if (is_new) reg.emplace();
  reg->files.clear();
  for (const FontFile& f : files) {
    reg->files.push_back(f ? std::make_shared<const std::vector<uint8_t>>(*f) : nullptr);
  }
  reg->ui_family = ui;
  reg->second_family = second;
  reg->generation = next;
  reg->fonts_generation = (is_new || !files_equal) ? next : fonts_gen;
}

}  // namespace

namespace families {

void choose_families(std::string text, std::string code) {
  if (chosen_families.generation != 0 && chosen_families.text == text &&
      chosen_families.code == code) {
    return;
  }
  chosen_families.text = std::move(text);
  chosen_families.code = std::move(code);
  ++chosen_families.generation;
}

const ChosenFamilies& chosen() {
  return chosen_families;
}

}  // namespace families

namespace font_registry {

void update(std::span<const FontFile> files, const std::string& ui_family,
            const std::string& second_family) {
  if (thread_registry) {
    update_in(*thread_registry, files, ui_family, second_family);
    return;
  }
  std::lock_guard lock(registry_mutex);
  update_in(process_registry, files, ui_family, second_family);
}

Registry snapshot() {
  if (thread_registry) return thread_registry->value_or(Registry{});
  std::lock_guard lock(registry_mutex);
  return process_registry.value_or(Registry{});
}

void install_thread_registry(bool on) {
  if (on) {
    thread_registry.emplace();
  } else {
    thread_registry.reset();
  }
}

}  // namespace font_registry
}  // namespace quon::text
