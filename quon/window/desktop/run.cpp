// The desktop run: set-up, the frame loop over the session, the frames' outputs and the end.
#include "quon/window/desktop/run.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "quon/render/device_choice.h"
#include "quon/render/offscreen.h"
#include "quon/window/desktop/composite.h"
#include "quon/window/desktop/session.h"
#include "quon/window/trace.h"

namespace quon::window::desktop {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// Hands frames to the sink, or drops them without one.
std::expected<void, std::string> take_all(FrameSink* sink, std::vector<ReadFrame> frames) {
  if (!sink) return {};
  for (ReadFrame& f : frames)
    if (auto t = sink->take(std::move(f)); !t) return t;
  return {};
}

}  // namespace

std::expected<RunResult, std::string> run(std::vector<WindowBuilder> builders, size_t chosen,
                                          const VirtualDesktop& desktop, RunOptions options,
                                          bool accessory) {
  const auto run_start = Clock::now();
  const VirtualDisplay& primary = desktop.primary();
  const std::pair<float, float> origin{float(primary.x), float(primary.y)};
  const std::pair<float, float> points =
      options.size.value_or(std::pair{float(primary.width), float(primary.height)});
  const float scale = options.scale;

  // The windows, in list order, each opened on the displays.
  std::vector<std::unique_ptr<DeskWindow>> owned;
  std::vector<DeskWindow*> windows;
  for (size_t i = 0; i < builders.size(); ++i) {
    owned.push_back(builders[i](i == chosen, scale));
    windows.push_back(owned.back().get());
  }
  for (DeskWindow* w : windows)
    w->open_on(desktop);

  // The chosen window's trace, on the virtual clock.
  std::unique_ptr<trace::Trace> trace;
  if (options.trace) {
    DeskWindow& w = *windows[chosen];
    w.start_trace();
    const Frame f = w.frame();
    trace = trace::Trace::open_clock({*options.trace, std::nullopt, options.trace_all}, "virtual",
                                     f.width, f.height, options.fps, scale);
  }

  // The device, without a surface.
  const auto gpu_start = Clock::now();
  const gpu::Instance instance = render::Gpu::instance_for(0, 0);
  auto gpu = render::Gpu::try_for(instance, nullptr, 0, 0, false);
  if (!gpu) return std::unexpected(gpu.error());
  const uint32_t max_side = gpu->device.limits().max_texture_dimension_2d;
  auto pixels = output_pixels(points.first, points.second, scale, max_side);
  if (!pixels) return std::unexpected(pixels.error());
  const auto [width, height] = *pixels;
  auto compositor = Compositor::create(gpu->device, gpu->queue, width, height, options.backdrop);
  if (!compositor) return std::unexpected(compositor.error());
  auto output = render::Offscreen::with_format(gpu->device, width, height,
                                               gpu::TextureFormat::Rgba8UnormSrgb);
  if (!output) return std::unexpected(output.error().message());
  const double gpu_init_ms = ms_since(gpu_start);

  SessionSetup setup;
  setup.windows = windows;
  setup.desktop = desktop;
  setup.origin = origin;
  setup.scale = scale;
  setup.chosen = chosen;
  setup.fps = options.fps;
  setup.plan = options.plan;
  setup.events = options.events;
  setup.accessory = accessory;
  setup.log = options.log;
  setup.keycaps = options.keycaps;
  setup.points = points;
  Session session(std::move(setup), gpu->device, gpu->queue, *compositor, *output);
  std::unique_ptr<FrameSink> sink;
  if (options.sink) {
    auto made = options.sink(width, height);
    if (!made) return std::unexpected(made.error());
    sink = std::move(*made);
  }

  session.preroll();
  const auto loop_start = Clock::now();
  std::vector<double> cpu_ms;
  RunResult result;
  for (uint64_t i = 0; i <= options.last_frame; ++i) {
    const auto frame_start = Clock::now();
    auto frames = session.frame(i);
    if (!frames) return std::unexpected(frames.error());
    cpu_ms.push_back(ms_since(frame_start));
    ++result.frames;
    const double t = double(i) / options.fps;
    if (trace) windows[chosen]->trace_frame(*trace, t * 1000, cpu_ms.back());
    if (outputs_for(options.plan, i).first_pixels) {
      const uint64_t bytes = frames->empty() ? 0 : frames->back().pixels.size();
      print(stdout, first_pixels_line(cpu_ms.back(), gpu_init_ms, ms_since(run_start), bytes));
    }
    if (auto taken = take_all(sink.get(), std::move(*frames)); !taken)
      return std::unexpected(taken.error());
    if (options.tree && options.plan.snapshot_frame == i) {
      std::vector<WindowState> states;
      for (size_t w = 0; w < windows.size(); ++w)
        states.push_back(session.desk().window_state(w, t));
      const auto tree = windows[chosen]->tree(t, windows_json(states));
      if (tree) {
        std::FILE* out = std::fopen(options.tree->c_str(), "wb");
        const bool written = out && std::fwrite(tree->data(), 1, tree->size(), out) == tree->size();
        if (out && std::fclose(out) != 0) return std::unexpected(*options.tree + ": write failed");
        if (!written)
          return std::unexpected(fmt::format("{}: {}", *options.tree, std::strerror(errno)));
      }
    }
    bool quit = false;
    for (const DeskWindow* w : windows)
      quit |= w->quit_requested();
    if (quit) {
      result.quit = true;
      break;
    }
  }

  if (auto t = take_all(sink.get(), session.finish()); !t) return std::unexpected(t.error());
  if (sink) {
    if (auto f = sink->finish(); !f) return std::unexpected(f.error());
  }
  (void)gpu->device.poll(true);
  const double wall_s = ms_since(loop_start) / 1000;
  print(stderr, summary_line(windows.size(), result.frames, wall_s, gpu_init_ms, cpu_ms));
  return result;
}

}  // namespace quon::window::desktop
