// TextSystem: built-in faces, family following, and the cached layout entry points.
#include "quon/text/text_system.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "base/fatal.h"
#include "base/fx_hash.h"
#include "base/log.h"
#include "quon/instrument/budget.h"
#include "quon/text/families.h"
#include "quon/text/text_hash.h"

namespace quon::text {

namespace {

constexpr const char* kInterDir = "/usr/share/fonts/opentype/inter/";
constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

// Built-in files are read once per process and shared by every text system.
FontFile builtin_file(const std::string& path) {
  static std::mutex mutex;
  static std::unordered_map<std::string, FontFile> files;
  std::lock_guard lock(mutex);
  if (auto it = files.find(path); it != files.end()) return it->second;
  auto file = load_font_file(path);
  if (!file) base::fatal("quon: built-in font missing: " + path);
  files[path] = *file;
  return *file;
}

void add_builtin(FontCollection& fonts, const std::string& path) {
  if (!fonts.add_file(builtin_file(path))) base::fatal("quon: built-in font unreadable: " + path);
}

}  // namespace

std::optional<float> RunLayout::x(uint32_t byte) const {
  if (!layout) return std::nullopt;
  for (const LayoutGlyph& g : layout->glyphs) {
    if (g.cluster == byte) return g.x;
  }
  return std::nullopt;
}

TextSystem::TextSystem(std::span<const FontFile> fonts, std::string text_family,
                       std::string code_family, TextSystemOptions options)
    : fonts_(CollectionOptions{options.system_fallback}), glyphs_(fonts_) {
  font_registry::update(fonts, text_family, code_family);
  if (fonts.empty()) {
    for (const char* f : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
      add_builtin(fonts_, std::string(kInterDir) + f);
    }
  } else {
    for (size_t i = 0; i < fonts.size(); ++i) {
      // A file that is not a font is skipped; the built-in chain still serves its text.
      if (auto added = fonts_.add_file(fonts[i]); !added) {
        base::log("quon: ", "font file {} skipped: {}", i, added.error().message());
      }
    }
    if (!fonts_.match("Inter", 400, false)) {
      for (const char* f : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
        add_builtin(fonts_, std::string(kInterDir) + f);
      }
    }
  }
  add_builtin(fonts_, std::string(kDejaVuDir) + "DejaVuSansMono.ttf");
  add_builtin(fonts_, std::string(kDejaVuDir) + "DejaVuSansMono-Bold.ttf");
  add_builtin(fonts_, std::string(kDejaVuDir) + "DejaVuSans.ttf");
  add_builtin(fonts_, std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf");
  fonts_.alias("ui-monospace", "DejaVu Sans Mono");
  fonts_.alias("monospace", "DejaVu Sans Mono");
  fonts_.set_fallback_chain({"Inter", "DejaVu Sans"});
  adopt_families(text_family, code_family);
  // Families chosen on this thread before the text system existed are adopted by its first
  // follow_chosen, as they would have been had it existed.
  followed_generation_ = 0;
}

TextSystem::~TextSystem() = default;

std::unique_ptr<TextSystem> TextSystem::for_window(const WindowFonts& fonts) {
  auto ts = std::make_unique<TextSystem>(fonts.files, fonts.text_family, fonts.code_family,
                                         fonts.options);
  // A window built after families were chosen starts with them.
  ts->follow_chosen();
  return ts;
}

void TextSystem::adopt_families(const std::string& text, const std::string& code) {
  text_family_ = text;
  code_family_ = code;
  fonts_.set_text_family(text.empty() ? "Inter" : text);
  fonts_.set_code_family(code.empty() ? "ui-monospace" : code);
}

bool TextSystem::follow_chosen() {
  const ChosenFamilies& c = families::chosen();
  if (c.generation == followed_generation_) return false;
  followed_generation_ = c.generation;
  if (c.text == text_family_ && c.code == code_family_) return false;
  adopt_families(c.text, c.code);
  // Every cached layout was shaped with the old faces.
  cache_.clear();
  runs_.clear();
  return true;
}

bool TextSystem::families_behind() const {
  return families::chosen().generation != followed_generation_;
}

uint64_t TextSystem::layout_key(uint64_t identity, const LayoutRequest& r) const {
  base::FxHasher h;
  h.add(identity);
  // Unwrapped lines aligned to the start are laid out alike in any room, so requests that
  // differ only in their limit share one layout.
  const bool limit_matters = r.wrap || (r.align != kAlignStart && r.align != kAlignJustify);
  const bool has_limit = r.has_limit && limit_matters;
  h.add(has_limit ? std::bit_cast<uint32_t>(r.max_width) : 0xFFFFFFFFu);
  h.add(uint64_t{r.wrap} | uint64_t{r.align} << 8 | uint64_t{has_limit} << 16);
  for (const TextOption& o : r.options)
    h.add(uint64_t{o.tag} << 8 | o.value);
  // The identity knows only whether a box shows an image; the layout records which.
  for (const InlineBox& b : r.boxes)
    h.add(b.image);
  for (float indent : r.indents)
    h.add(std::bit_cast<uint32_t>(indent));
  return h.finish();
}

SharedLayout TextSystem::layout_uncached(const LayoutRequest& request) {
  return std::make_shared<const TextLayout>(build_layout(fonts_, request, stats_));
}

SharedLayout TextSystem::layout_cached(const LayoutRequest& request) {
  const instrument::PhaseTimer timer(instrument::kText);
  if (!request.cacheable) return layout_uncached(request);
  static const Font kDefault{};
  const Font& font = request.font ? *request.font : kDefault;
  uint64_t identity = request.identity
                          ? *request.identity
                          : hash::text_identity(request.text, request.spans, font, request.scale,
                                                request.layout_flag, request.boxes);
  uint64_t key = layout_key(identity, request);
  if (SharedLayout hit = cache_.find(key)) {
    ++hits_;
    return hit;
  }
  ++misses_;
  SharedLayout made = layout_uncached(request);
  cache_.insert(key, identity, made);
  return made;
}

SharedLayout TextSystem::layout_live(std::string_view text, const Font& font, float scale) {
  LayoutRequest r;
  r.text = text;
  r.font = &font;
  r.scale = scale;
  return layout_cached(r);
}

SharedLayout TextSystem::layout_rich(std::string_view text, std::span<const Span> spans,
                                     const Font& font, float scale, float width) {
  LayoutRequest r;
  r.text = text;
  r.spans = spans;
  r.font = &font;
  r.scale = scale;
  r.max_width = width;
  r.has_limit = std::isfinite(width);
  r.wrap = true;
  return layout_cached(r);
}

std::shared_ptr<const RunLayout> TextSystem::run_layout(const TextRun& run, const Font& font,
                                                        float scale) {
  base::FxHasher h;
  h.add(hash::text_identity(run.text, run.spans, font, scale, 0, {}));
  for (uint32_t s : run.starts)
    h.add(s);
  uint64_t key = h.finish();
  if (auto it = runs_.find(key); it != runs_.end()) {
    it->second.generation = cache_.generation();
    return it->second.run;
  }
  LayoutRequest r;
  r.text = run.text;
  r.spans = run.spans;
  r.font = &font;
  r.scale = scale;
  auto out = std::make_shared<RunLayout>();
  out->layout = layout_cached(r);
  for (uint32_t s : run.starts) {
    float x = out->x(s).value_or(0.0f);
    if (!out->x(s)) {
      // A piece that starts inside a cluster sits at its grapheme's left edge.
      for (const LayoutGrapheme& g : out->layout->graphemes) {
        if (g.start <= s) x = g.x;
      }
    }
    out->pieces.push_back({s, x});
  }
  out->pieces.push_back({static_cast<uint32_t>(run.text.size()), out->layout->width});
  out->height = out->layout->height;
  runs_[key] = RunEntry{out, cache_.generation()};
  return out;
}

void TextSystem::end_commit() {
  cache_.end_commit();
  uint32_t gen = cache_.generation();
  std::erase_if(runs_, [gen](const auto& kv) { return gen - kv.second.generation > 2; });
}

}  // namespace quon::text
