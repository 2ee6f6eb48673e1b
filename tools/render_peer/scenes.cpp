#include "tools/render_peer/scenes.h"

#include <algorithm>
#include <string>

#include "apps/desktop/src/description.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/tooling/headless.h"
#include "quon/tooling/headless_run.h"

namespace render_peer {

using quon::display::Instance;
namespace runtime = quon::runtime;

quon::text::Atlas& Scene::atlas() {
  return runtime ? runtime->text->atlas() : own;
}

quon::media::ImagePages* Scene::images() {
  return runtime ? runtime->images.get() : nullptr;
}

namespace {

const char* const kWords[] = {"Colado",  "42",         "caracteres", "Reunião", "de",
                              "equipe",  "às",         "15h",        "ditado",  "rápido",
                              "Ontem",   "Formal",     "Tradução",   "para",    "inglês",
                              "voice",   "notes",      "dictation",  "hold",    "release",
                              "the key", "and speak,", "then",       "paste.",  "Settings"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// A line of words about `chars` characters long, different for every seed.
std::string line_of(size_t seed, size_t chars) {
  std::string out;
  for (size_t i = seed * 7; out.size() < chars; i += 3) {
    if (!out.empty()) out += ' ';
    out += kWords[i % kWordCount];
  }
  return out;
}

struct Builder {
  runtime::Core& rt;

  // A node directly under the root, at an absolute rectangle in points; the corners are the
  // ones the motion scene presents.
  runtime::Node& add(float x, float y, float w, float h, quon::motion::Corners radii = {}) {
    runtime::Node n;
    n.key_path = "n" + std::to_string(rt.nodes.size());
    n.id = rt.nodes.size() + 1;
    if (!rt.nodes.empty()) n.parent = 0;
    n.abs = {x, y, x + w, y + h};
    n.radii = radii;
    rt.nodes.push_back(std::move(n));
    runtime::Node& placed = rt.nodes.back();
    quon::motion::InsertSpec spec;
    if (placed.parent) spec.parent = rt.nodes[0].id;
    spec.rect = {x, y, w, h};
    spec.radii = radii;
    rt.scene.insert_delayed(placed.id, spec, false, 0);
    return placed;
  }
  void text(float x, float y, float w, std::string content, quon::element::Color colour) {
    runtime::Node& n = add(x, y, w, 16);
    quon::element::TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 13;
    t.color = colour;
    runtime::commit::text_layout::lay_out_text(*rt.text, n, w, rt.scale);
  }
};

}  // namespace

std::unique_ptr<Scene> text_window(uint32_t width, uint32_t height) {
  auto scene = std::make_unique<Scene>();
  scene->width = width;
  scene->height = height;
  scene->clear = {0.9f, 0.9f, 0.92f, 1};
  auto rt =
      std::make_shared<runtime::Core>(std::make_unique<quon::text::TextSystem>(
                                          std::span<const quon::text::FontFile>{}, "Inter", "Inter",
                                          quon::text::TextSystemOptions{.system_fallback = false}),
                                      false, float(width), float(height), 1);
  Builder b{*rt};
  b.add(0, 0, float(width), float(height));
  const float gap = 40;
  const int cols = std::max(1, int(width / 640)), rows = std::max(1, int(height / 540));
  const float card_w = (float(width) - gap * float(cols + 1)) / float(cols);
  const float card_h = (float(height) - gap * float(rows + 1)) / float(rows);
  size_t seed = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const float x = gap + float(c) * (card_w + gap), y = gap + float(r) * (card_h + gap);
      runtime::Node& card = b.add(x, y, card_w, card_h, {12, 12, 12, 12});
      card.fill = {0.98f, 0.98f, 0.99f, 1};
      card.border_color = {0.8f, 0.8f, 0.82f, 1};
      card.border_width = 1;
      card.visual.make_mut().shadows.push_back({0, 8, 24, 0, {0, 0, 0, 0.25f}, false});
      // A title band in a gradient, a search field sunk in an inset shadow, then lines of
      // text above a row of buttons.
      runtime::Node& band = b.add(x + 1, y + 1, card_w - 2, 36, {11, 11, 0, 0});
      band.visual.make_mut().gradient = std::make_unique<quon::element::ColorPair>(
          quon::element::ColorPair{{0.86f, 0.9f, 0.98f, 1}, {0.98f, 0.98f, 0.99f, 1}});
      b.text(x + 20, y + 10, 200, kWords[seed % kWordCount], {0.1f, 0.1f, 0.3f, 1});
      const float text_w = card_w - 40;
      runtime::Node& field = b.add(x + card_w - 180, y + 6, 160, 24, {6, 6, 6, 6});
      field.fill = {1, 1, 1, 1};
      field.visual.make_mut().shadows.push_back({0, 1, 3, 0, {0, 0, 0, 0.3f}, true});
      const size_t chars = size_t(std::max(4.0f, text_w / 10.5f));
      const int lines = std::max(1, int((card_h - 132) / 20));
      for (int l = 0; l < lines; ++l)
        b.text(x + 20, y + 56 + float(l) * 20, text_w, line_of(seed++, chars),
               {0.08f, 0.08f, 0.1f, 1});
      const int buttons = std::max(1, int((card_w - 20) / 90));
      for (int k = 0; k < buttons; ++k) {
        const float bx = x + 20 + float(k) * 90, by = y + card_h - 52;
        runtime::Node& button = b.add(bx, by, 80, 32, {8, 8, 8, 8});
        button.fill = {0.1f, 0.4f, 0.9f, 1};
        button.visual.make_mut().shadows.push_back({0, 2, 6, 0, {0, 0, 0, 0.2f}, false});
        b.text(bx + 10, by + 8, 60, kWords[(seed + size_t(k)) % kWordCount], {1, 1, 1, 1});
      }
    }
  }
  rt->scene.present();
  quon::runtime::paint::build(*rt);
  scene->records = rt->paint_state.paint;
  scene->runtime = std::move(rt);
  return scene;
}

std::unique_ptr<Scene> translucent(uint32_t width, uint32_t height, uint32_t count) {
  auto scene = std::make_unique<Scene>();
  scene->width = width;
  scene->height = height;
  scene->clear = {0.05f, 0.05f, 0.06f, 1};
  uint32_t state = 12345;
  auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  };
  for (uint32_t i = 0; i < count; ++i) {
    Instance r;
    r.params = {0, float(quon::display::kRoundedRect), 0, 1};
    r.clip = quon::display::kNoClip;
    const float w = next(6, 60), h = next(6, 40);
    r.rect = {next(-20, float(width) - w + 20), next(-20, float(height) - h + 20), w, h};
    const float radius = next(0, 14);
    r.radii = {radius, radius, radius, radius};
    const float a = next(0.25f, 0.75f);
    r.fill = {next(0, 1) * a, next(0, 1) * a, next(0, 1) * a, a};
    if (i % 4 == 0) {
      const float ba = next(0.2f, 0.9f);
      r.border = {next(0, 1) * ba, next(0, 1) * ba, next(0, 1) * ba, ba};
      r.params[0] = next(1, 3);
    }
    scene->records.push_back(r);
  }
  return scene;
}

const char* page_name(Page page) {
  switch (page) {
    case Page::Home:
      return "Home";
    case Page::Styles:
      return "Styles";
    case Page::Dictionary:
      return "Dictionary";
  }
  return "";
}

std::unique_ptr<Scene> main_window(Page page, float scale) {
  // A published run record makes the application's init build over the mock backend on
  // virtual time, as a headless run does.
  (void)quon::tooling::headless_run::publish({.scale = scale});
  namespace app = vorlane::app;
  const quon::app::AppSpec<app::State> spec = app::description();
  const auto [width, height] = spec.size;
  std::shared_ptr<runtime::Runtime<app::State>> rt = quon::tooling::headless::new_runtime(
      spec, app::init(), quon::tooling::headless::dark_of(std::nullopt), [] {}, width, height,
      scale);
  // Frames at 60 per second: the boot and the first-run decision, then the page is chosen as
  // its sidebar row does, and its answer and entrances come in.
  const auto frames = [&](int count) {
    for (int frame = 0; frame < count; ++frame) {
      runtime::host::invalidate(*rt);
      runtime::frame::run(*rt, 0, 1.0 / 60);
    }
  };
  frames(60);
  rt->state.select_view(vorlane::views::View(page));
  frames(180);
  auto scene = std::make_unique<Scene>();
  scene->width = uint32_t(width * scale);
  scene->height = uint32_t(height * scale);
  scene->clear = runtime::host::clear_color(*rt);
  const auto painted = runtime::host::painted(*rt).paint;
  scene->records.assign(painted.begin(), painted.end());
  scene->runtime = std::move(rt);
  return scene;
}

}  // namespace render_peer
