// The headless frame loop: placement on the virtual desktop, the GPU frame and its overlay,
// captures, trace, tree, motion-gate report and the summary.
#include "quon/tooling/driver.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "quon/instrument/export.h"
#include "quon/instrument/gate.h"
#include "quon/media/image_atlas.h"
#include "quon/motion_gate/check/check.h"
#include "quon/motion_gate/recording.h"
#include "quon/render/device_choice.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_alpha.h"
#include "quon/runtime/commit/collect.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/keycaps.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/tooling/crop.h"
#include "quon/tooling/desktop.h"
#include "quon/tooling/json_text.h"
#include "quon/tooling/trace_file.h"
#include "quon/tooling/tree.h"
#include "quon/window/desktop/frame_loop.h"
#include "quon/window/desktop/readback.h"
#include "quon/window/frame.h"
#include "quon/window/present.h"

namespace quon::tooling::headless {

namespace {

namespace wd = window::desktop;
using nlohmann::json;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// Two decimals, halves away from zero, in the tooling's number form.
std::string rect_text(float x, float y, float w, float h) {
  std::string out = "[";
  const float values[] = {x, y, w, h};
  for (size_t i = 0; i < 4; ++i) {
    if (i) out += ", ";
    json_text::append_number(out, std::round(double(values[i]) * 100) / 100);
  }
  return out + "]";
}

gpu::TextureFormat format_of(const runtime::Core& rt) {
  // Colours blended in sRGB space are written unconverted.
  return rt.paint_state.srgb_blending ? gpu::TextureFormat::Rgba8Unorm
                                      : gpu::TextureFormat::Rgba8UnormSrgb;
}

runtime::input::keycaps::Theme theme_of(args::KeysTheme t) {
  switch (t) {
    case args::KeysTheme::Light:
      return runtime::input::keycaps::Theme::Light;
    case args::KeysTheme::Dark:
      return runtime::input::keycaps::Theme::Dark;
    case args::KeysTheme::Auto:
      return runtime::input::keycaps::Theme::Auto;
  }
  return runtime::input::keycaps::Theme::Auto;
}

template <class T>
T must(std::expected<T, gpu::Error> made) {
  if (!made) args::die(made.error().message());
  return std::move(*made);
}

// The offscreen frame: the renderer, its target, the readback ring on it, the straight-alpha
// stage of a transparent window and the keystroke overlay's renderer, all in one format.
class Target {
 public:
  Target(const gpu::Device& device, const gpu::Queue& queue, uint32_t width, uint32_t height,
         gpu::TextureFormat format, bool transparent, bool overlay)
      : device_(device),
        queue_(queue),
        width_(width),
        height_(height),
        transparent_(transparent),
        overlay_(overlay) {
    make(format);
  }

  // Re-made in a new format; the frames still in the old ring are answered first.
  std::vector<wd::ReadFrame> follow(gpu::TextureFormat format) {
    if (format == format_) return {};
    std::vector<wd::ReadFrame> left = readback_->drain();
    readback_.reset();
    readback_target_.reset();
    make(format);
    return left;
  }

  // Draws the runtime's paint list, then the overlay's, into the target.
  void draw(runtime::Core& rt, const gpu::CommandEncoder& encoder, runtime::Core* overlay) {
    window::PresentFrame frame = window::frame_of(device_, queue_, *renderer_, rt,
                                                  readback_target_->view, format_, width_, height_);
    if (overlay)
      frame.over.emplace(window::OverFrame{*overlay_renderer_, overlay->text->atlas(),
                                           overlay->paint_state.paint});
    frame.alpha = alpha_ ? &*alpha_ : nullptr;
    if (auto d = window::encode(frame, encoder); !d) args::die(d.error().message());
  }

  void submit(const gpu::CommandEncoder& encoder) {
    if (auto s = renderer_->submit(queue_, encoder); !s) args::die(s.error().message());
  }

  wd::Readback& readback() { return *readback_; }

 private:
  void make(gpu::TextureFormat format) {
    format_ = format;
    if (!renderer_)
      renderer_.emplace(must(render::Renderer::create(device_, format)));
    else if (auto s = renderer_->set_format(device_, format); !s)
      args::die(s.error().message());
    if (overlay_) {
      if (!overlay_renderer_)
        overlay_renderer_.emplace(must(render::Renderer::create(device_, format)));
      else if (auto s = overlay_renderer_->set_format(device_, format); !s)
        args::die(s.error().message());
    }
    if (!readback_target_) {
      readback_target_.emplace(
          must(render::Offscreen::with_format(device_, width_, height_, format)));
      readback_.emplace(device_, *readback_target_);
    }
    if (transparent_)
      alpha_.emplace(
          must(render::surface_alpha::AlphaSurface::create(device_, format, width_, height_)));
  }

  gpu::Device device_;
  gpu::Queue queue_;
  uint32_t width_, height_;
  bool transparent_, overlay_;
  gpu::TextureFormat format_{};
  std::optional<render::Renderer> renderer_, overlay_renderer_;
  std::optional<render::Offscreen> readback_target_;
  std::optional<wd::Readback> readback_;
  std::optional<render::surface_alpha::AlphaSurface> alpha_;
};

}  // namespace

Plan plan(const Args& args) {
  Plan p;
  if (auto script = read_script(args)) {
    p.events = load_script(*script);
    p.script = std::make_shared<const json>(std::move(*script));
  }
  auto timeline = Timeline::of(args, p.events);
  if (!timeline) args::die(timeline.error());
  p.timeline = *timeline;
  return p;
}

wd::PlacementRequest placement_request(const PlaceRequest& p, const wd::Frame& frame) {
  using window::overlay::OverlayRect;
  wd::PlacementRequest r;
  r.placement = p.at_pointer ? window::overlay::Placement::pointer()
                             : window::overlay::Placement::display(0, p.display);
  r.rect = OverlayRect{
      OverlayRect::Kind::At, window::overlay::HAlign::Start, false, p.x, p.y, frame.width,
      frame.height};
  return r;
}

void wait_from_env() {
  const char* text = std::getenv("QUON_HEADLESS_WAIT");
  if (!text) return;
  const std::optional<double> s = args::parse_decimal(text);
  if (!s || !std::isfinite(*s) || !(*s > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(*s, 3600.0)));
}

std::pair<uint32_t, uint32_t> pixel_size(std::pair<float, float> points, float scale) {
  const auto side = [&](float p) {
    return uint32_t(std::max(std::round(double(p) * double(scale)), 1.0));
  };
  return {side(points.first), side(points.second)};
}

double percentile(std::span<const double> sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[size_t(std::round(double(sorted.size() - 1) * q))];
}

std::string summary_lines(const Summary& s) {
  std::vector<double> all = s.all, anim = s.animating, rest = s.at_rest;
  std::sort(all.begin(), all.end());
  std::sort(anim.begin(), anim.end());
  std::sort(rest.begin(), rest.end());
  const double first = s.all.empty() ? 0 : s.all.front();
  double mean = first;
  if (s.all.size() > 1) {
    double sum = 0;
    for (size_t i = 1; i < s.all.size(); ++i)
      sum += s.all[i];
    mean = sum / double(s.all.size() - 1);
  }
  const double max = all.empty() ? 0 : all.back();
  std::string out = fmt::format(
      "quon: {} frames at {} fps, gpu init {:.1f} ms, first frame {:.2f} ms, frame cpu mean "
      "{:.3f} ms p50 {:.3f} p95 {:.3f} max {:.3f}, {} instances\n",
      s.all.size(), record::rate_text(s.fps), s.gpu_init_ms, first, mean, percentile(all, 0.5),
      percentile(all, 0.95), max, s.instances);
  out += fmt::format(
      "quon: animating frames {} (cpu p50 {:.3f} p95 {:.3f} ms), at-rest frames {} (the window "
      "draws none; forced cpu p50 {:.3f} p95 {:.3f} ms), layout nodes {}, glyphs {}\n",
      anim.size(), percentile(anim, 0.5), percentile(anim, 0.95), rest.size(),
      percentile(rest, 0.5), percentile(rest, 0.95), s.layout_nodes, s.glyphs);
  return out;
}

std::string chrome_report(std::span<const element::ElementInfo> elements,
                          const std::array<Rect, 3>& lights) {
  const float left = lights[0].x - 4, top = lights[0].y - 4;
  const float right = lights[2].x + lights[2].width + 4;
  const float bottom = lights[2].y + lights[2].height + 4;
  std::string out;
  size_t count = 0;
  for (const element::ElementInfo& e : elements) {
    if (!e.key) continue;
    const bool shows =
        e.text.has_value() || e.role == "icon" || e.role == "button" || e.role == "textbox";
    const auto& r = e.rect;
    if (!shows || !(e.opacity > 0.01f) || !(r.w > 0) || !(r.h > 0)) continue;
    if (!(r.x < right && r.y < bottom && r.x + r.w > left && r.y + r.h > top)) continue;
    ++count;
    out += fmt::format("quon: chrome: {} overlaps the traffic lights at {}\n", e.path,
                       rect_text(r.x, r.y, r.w, r.h));
  }
  const Rect& l = lights[0];
  out += fmt::format("quon: chrome: traffic lights at {}, {} overlapping elements\n",
                     rect_text(l.x, l.y, l.width, l.height), count);
  return out;
}

void run_frames(Setup s, runtime::Core& rt, std::unique_ptr<shots::Shots> shots) {
  const Args& args = s.args;
  const Timeline& tl = s.plan.timeline;
  const auto [pw, ph] = s.pixels;

  // The virtual desktop the window opens on.
  Args desk_args = args;
  if (!desk_args.size) desk_args.size = s.size;
  auto desktop = tooling::desktop(desk_args, s.plan.script.get());
  if (!desktop) args::die(desktop.error());
  wd::PlacedWindow placed;
  placed.key = "main";
  if (s.position) placed.open_position = wd::PixelPosition{s.position->first, s.position->second};
  wd::open_on(placed, *desktop, s.size.first, s.size.second, std::nullopt);
  const auto move_origin = [&](float x, float y) {
    const auto& o = rt.host_state.screen_origin;
    if (o[0] != x || o[1] != y) runtime::host::set_screen_origin(rt, x, y);
  };
  move_origin(placed.frame.x, placed.frame.y);

  // The GPU.
  const auto gpu_start = Clock::now();
  const gpu::Instance instance = render::Gpu::instance_for(0, 0);
  auto gpu = render::Gpu::try_with_features(instance, nullptr, 0, 0);
  if (!gpu) args::die(gpu.error());
  std::optional<runtime::input::keycaps::Overlay> overlay;
  if (args.keys || args.pointer) {
    std::optional<runtime::input::keycaps::Corner> corner;
    if (args.keys) corner = runtime::input::keycaps::Corner(uint8_t(*args.keys));
    overlay.emplace(corner, theme_of(args.keys_theme), args.pointer, s.size.first, s.size.second,
                    s.scale);
  }
  // Frames are drawn only when one of them is read back; a run that asks for no pictures (a
  // tree, a trace, the motion gate's report, which samples paint lists) draws none.
  const bool reads_pixels = args.out || args.strip || args.video || args.snap || args.first_pixels;
  std::optional<Target> target;
  if (reads_pixels)
    target.emplace(gpu->device, gpu->queue, pw, ph, format_of(rt), s.transparent,
                   overlay.has_value());
  const double gpu_init_ms = ms_between(gpu_start, Clock::now());

  std::unique_ptr<trace::Trace> trace;
  if (args.trace) {
    trace = trace::Trace::open(*args.trace, s.size.first, s.size.second, tl.fps, s.scale);
    trace->trace_all = args.trace_all;
  }
  // Every output of a --chrome run shows the lights.
  if (args.chrome) shots->lights = s.lights;
  const char* gate_path = std::getenv("QUON_MOTION_GATE");
  std::optional<motion_gate::Sampler> gate;
  if (gate_path) gate.emplace(motion_gate::Recording(rt.viewport[0], rt.viewport[1], tl.fps));

  std::vector<ScriptInput> inputs;
  inputs.reserve(s.plan.events.size());
  for (const Ev& e : s.plan.events)
    inputs.push_back(e.to_public());
  Delivery delivery;
  delivery.base = std::pair{rt.viewport[0], rt.viewport[1]};
  size_t next = 0;
  OverlayFeed feed;

  const auto apply_queued = [&](double t) {
    const std::optional<PlaceRequest> asked = s.apply_queued(rt);
    if (!asked) return;
    const bool moved =
        wd::place_window(placed, *desktop, placement_request(*asked, placed.frame), t);
    if (moved) move_origin(placed.frame.x, placed.frame.y);
  };
  const auto take_shots = [&](std::vector<wd::ReadFrame> frames) {
    for (wd::ReadFrame& f : frames)
      if (auto r = shots->take(std::move(f)); !r) args::die(r.error());
  };

  // A size the application asks for with motion: the viewport follows the window's frame
  // animation, sampled at each frame's time. A size asked for at once is not acted on.
  std::optional<window::frame::FrameAnim> frame_anim;
  const auto resize_window = [&](const runtime::host::SizeRequest& asked, double at) {
    if (!asked.duration) return;
    auto [width, height] = asked.size;
    if (s.min_size) {
      width = std::max(width, s.min_size->first);
      height = std::max(height, s.min_size->second);
    }
    if (s.max_size) {
      width = std::min(width, s.max_size->first);
      height = std::min(height, s.max_size->second);
    }
    const auto& o = rt.host_state.screen_origin;
    const window::frame::Frame now{o[0], o[1], rt.viewport[0], rt.viewport[1]};
    frame_anim = window::frame::FrameAnim::retarget(
        frame_anim, motion::Spring::clamped(*asked.duration, 0), now, {o[0], o[1], width, height},
        at + double(asked.delay));
  };

  // Frame zero laid out before events at time zero.
  const auto first = std::find_if(s.plan.events.begin(), s.plan.events.end(), [](const Ev& e) {
    return !std::holds_alternative<script::Mark>(e.kind);
  });
  if (first != s.plan.events.end() && first->time <= 1e-9) {
    apply_queued(0);
    runtime::frame::run(rt, 0, 0);
    runtime::host::popup_menus_headless(rt);
  }

  const auto loop_start = Clock::now();
  Summary summary;
  summary.fps = tl.fps;
  summary.gpu_init_ms = gpu_init_ms;
  uint64_t last_pixel_bytes = 0;
  for (uint64_t i = 0; i <= tl.end; ++i) {
    const auto frame_start = Clock::now();
    const double t = double(i) * tl.dt;
    const double dt = i == 0 ? 0.0 : tl.dt;

    for (; next < inputs.size() && inputs[next].time <= t + 1e-9; ++next) {
      const ScriptInput& in = inputs[next];
      if (gate && !std::holds_alternative<script::Mark>(in.value)) gate->input("script");
      const Point at = target_point(rt, in, delivery);
      if (overlay) feed.delivered(in, at, secure_focus(rt));
      deliver(rt, in, at, delivery, s.services);
    }
    if (s.serve) s.serve();

    apply_queued(t);
    if (const auto asked = runtime::host::take_window_size_request(rt)) resize_window(*asked, t);
    if (frame_anim) {
      const window::frame::Frame f = window::frame::snap(frame_anim->sample(t).frame, s.scale);
      runtime::host::set_viewport(rt, f[2], f[3], s.scale);
      if (t >= frame_anim->end) frame_anim.reset();
    }
    runtime::host::set_watch_height(rt, !frame_anim && !rt.host_state.window_size_request);
    const bool resizing = frame_anim.has_value();
    if (gate) runtime::commit::take_causes(rt);
    runtime::frame::run(rt, 0, dt);
    const bool animating = rt.settle_state.anim_sources != 0 || resizing;
    runtime::host::popup_menus_headless(rt);
    // The in-memory clipboard serves what the frame's handlers asked of it.
    runtime::host::pump_clipboard(rt);
    // Asked during the step: the animation starts where the step's time began.
    if (const auto asked = runtime::host::take_window_size_request(rt))
      resize_window(*asked, t - dt);
    // A placement asked for during the step is placed on this frame.
    apply_queued(t);

    if (overlay) {
      feed.show(*overlay, secure_focus(rt));
      const runtime::FillTone fill = runtime::motion::root_fill_state(rt);
      const bool dark =
          fill == runtime::FillTone::Unknown ? s.dark : fill == runtime::FillTone::Dark;
      overlay->frame(dark, t, dt);
    }

    const bool in_range = i >= tl.start && i - tl.start < tl.frames;
    wd::Shot shot;
    shot.index = i;
    shot.dump = in_range && (args.out || args.strip) && (i - tl.start) % args.every == 0;
    shot.video = in_range && args.video.has_value();
    shot.snap = i == tl.at && args.snap.has_value();
    const bool first_pixels = i == 0 && args.first_pixels;
    if (shot.snap) {
      const auto elements = runtime::selection::keyed::keyed_rects(rt);
      shots->snap_crop = crop::resolve(elements, args, pw, ph, s.scale);
    }
    // A frame nobody reads is not drawn: the renderer uploads by difference from the last frame
    // it drew and its atlases keep their changed rows until then, so a drawn frame is the same
    // whichever frames before it were drawn.
    const bool captured = shot.dump || shot.video || shot.snap || first_pixels;
    if (captured) {
      auto encoder = gpu->device.create_command_encoder({"frame"});
      if (!encoder) args::die(encoder.error().message());
      take_shots(target->follow(format_of(rt)));
      target->draw(rt, *encoder, overlay ? &overlay->runtime() : nullptr);
      take_shots(target->readback().make_room());
      target->readback().copy(*encoder, shot);
      target->submit(*encoder);
    }
    runtime::host::finish_interaction(rt, Clock::now(), std::nullopt);
    if (captured) target->readback().submitted();

    const double cpu_ms = ms_between(frame_start, Clock::now());
    summary.all.push_back(cpu_ms);
    if (i > 0) (animating ? summary.animating : summary.at_rest).push_back(cpu_ms);

    if (trace) trace->write_frame(trace::read_frame(rt), {}, t * 1000, cpu_ms);
    if (gate) gate->frame(rt, animating);

    if (first_pixels) {
      const auto wait = Clock::now();
      std::vector<wd::ReadFrame> frames = target->readback().drain();
      const double readback_ms = ms_between(wait, Clock::now());
      if (!frames.empty()) last_pixel_bytes = frames.back().pixels.size();
      json line = {{"frame_cpu_ms", cpu_ms},
                   {"gpu_init_ms", gpu_init_ms},
                   {"headless_ms", ms_between(s.run_start, Clock::now())},
                   {"pixel_bytes", last_pixel_bytes},
                   {"readback_ms", readback_ms},
                   {"runtime_ms", ms_between(s.state_at, s.runtime_at)},
                   {"state_ms", ms_between(s.run_start, s.state_at)}};
      print(stdout, "quon-first-pixels " + json_text::dump(line) + "\n");
      take_shots(std::move(frames));
    } else if (captured) {
      take_shots(target->readback().ready());
    }

    if (i == tl.at) {
      if (args.chrome && s.lights)
        print(stderr, chrome_report(runtime::selection::keyed::keyed_rects(rt), *s.lights));
      if (args.tree) {
        json doc = trace::tree_json(rt, t);
        if (placed.placed) doc["placed"] = json::parse(*placed.placed);
        std::ofstream file(*args.tree, std::ios::binary | std::ios::trunc);
        file << doc.dump(2);
        if (!file) args::die(fmt::format("{}: {}", *args.tree, std::strerror(errno)));
      }
    }
  }

  if (target) take_shots(target->readback().drain());
  if (instrument::gate::on()) {
    runtime::interaction::frame_begins(rt);
    instrument::export_::flush();
  }
  if (auto f = shots->finish(); !f) args::die(f.error());
  (void)gpu->device.poll(true);
  if (gate) {
    motion_gate::gate::evidence("", gate->recording, std::string(gate_path));
    std::string report;
    for (const auto& finding : motion_gate::check::check(gate->recording))
      report += finding.text() + "\n";
    std::ofstream file(gate_path, std::ios::binary | std::ios::trunc);
    file << report;
    if (!file) args::die(fmt::format("{}: {}", gate_path, std::strerror(errno)));
  }
  if (tl.frames > 0) {
    const double wall = ms_between(loop_start, Clock::now()) / 1000;
    print(stderr, fmt::format("quon: {} frames in {:.2f} s wall ({:.1f} frames/s)\n", tl.end + 1,
                              wall, double(tl.end + 1) / wall));
  }
  summary.instances = rt.paint_state.paint.size();
  summary.layout_nodes = rt.nodes.size();
  summary.glyphs = rt.paint_state.painted_glyphs;
  print(stderr, summary_lines(summary));
}

}  // namespace quon::tooling::headless
