// The font families chosen for a thread's text systems, and the process-wide font registry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quon/text/font_collection.h"

namespace quon::text {

struct ChosenFamilies {
  std::string text;
  std::string code;
  uint64_t generation = 0;  // 0: nothing chosen yet
};

namespace families {

// Makes (text, code) the families of every text system of this thread; the generation only
// moves when the pair differs from the current choice.
void choose_families(std::string text, std::string code);
const ChosenFamilies& chosen();

}  // namespace families

namespace font_registry {

struct Registry {
  std::vector<FontFile> files;
  std::string ui_family;
  std::string second_family;
  uint64_t generation = 0;
  uint64_t fonts_generation = 0;
};

// Records what a text system is built from: unchanged when files (same bytes) and names
// equal the stored ones; otherwise stores copies and raises the generation, and the fonts
// generation with it when the files differ or the registry is new.
void update(std::span<const FontFile> files, const std::string& ui_family,
            const std::string& second_family);
// A copy of the registry this thread sees (its own one when installed, else the process's).
Registry snapshot();
// Gives the calling thread a registry of its own (tests), or removes it.
void install_thread_registry(bool on);

}  // namespace font_registry
}  // namespace quon::text
