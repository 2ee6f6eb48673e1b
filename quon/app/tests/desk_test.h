// A simulated desktop for application tests: one 1600x1200 display at scale 2, reset around
// each test, and callbacks run at stepped times after the test's start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/window/event_loop.h"

namespace quon::app::testing {

// A live application titled "Doc" with one 300x200 window, run without command-line options.
template <class S>
App<S> doc_app(S (*init)(), El (*view)(const S&, runtime::Cx&)) {
  AppSpec<S> spec;
  spec.title = "Doc";
  spec.init = init;
  spec.view = view;
  spec.size = {300, 200};
  App<S> app(spec);
  app.args = std::vector<std::string>{};
  return app;
}

// The main window's declaration as App::run makes it, keeping a pointer to the host it builds so
// that a test can reach the window's runtime.
template <class S>
class Spied final : public AnyWindowSpec {
 public:
  Spied(App<S> app, AppHost<S>** host) : inner_(std::move(app), "main"), host_(host) {}
  std::string key() const override { return inner_.key(); }
  std::vector<std::unique_ptr<AnyWindowSpec>> take_windows() override {
    return inner_.take_windows();
  }
  tooling::Args args(tooling::Args given) override { return inner_.args(std::move(given)); }
  void run_headless(tooling::Args args, float scale) && override {
    std::move(inner_).run_headless(std::move(args), scale);
  }
  std::unique_ptr<window::desktop::DeskWindow>
      desk_window(const tooling::Args& args, bool chosen, float scale) && override {
    return std::move(inner_).desk_window(args, chosen, scale);
  }
  std::unique_ptr<window::AnyHost> create(tooling::Args args, HostContext cx) && override {
    auto host = std::move(inner_).create(std::move(args), std::move(cx));
    *host_ = dynamic_cast<AppHost<S>*>(host.get());
    return host;
  }

 private:
  WindowSpec<S> inner_;
  AppHost<S>** host_;
};

// Runs the application live on the simulated desktop, its main window's host kept in `*host`.
template <class S>
std::expected<void, std::string> run_spied(App<S> app, AppHost<S>** host) {
  const tooling::Args options = tooling::Args::parse_from({});
  auto holder = std::make_shared<std::optional<App<S>>>(std::move(app));
  window::Setup factory = [holder, options, host](os::window::ActiveLoop&,
                                                  const std::vector<os::window::Monitor>&) {
    std::vector<std::unique_ptr<AnyWindowSpec>> specs;
    specs.push_back(std::make_unique<Spied<S>>(std::move(**holder), host));
    holder->reset();
    return to_window_layer(std::move(specs), options);
  };
  return window::run_configured(std::move(factory), options.window, false);
}

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::window::sim::set_displays({os::window::sim::Display{.size = {1600, 1200}, .scale = 2}});
    t0 = os::window::sim::now();
  }
  void TearDown() override { os::sim::reset(); }
  void at(int ms, std::function<void()> f) {
    os::window::sim::run_at(t0 + std::chrono::milliseconds(ms), std::move(f));
  }

  os::window::Instant t0;
};

}  // namespace quon::app::testing
