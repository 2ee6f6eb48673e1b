// The sample application (sample_app.h) as a process. --sample-at-pointer and
// --sample-on-second ask for the window's placement at the pointer or on display 2.
#include <cstdio>
#include <string>
#include <string_view>

#include "quon/tooling/sample/sample_app.h"
#include "quon/tooling/window_choice.h"

int main(int argc, char** argv) {
  using namespace quon::tooling::sample;
  quon::tooling::register_app_id("dev.quon.sample");
  quon::app::App<State> app(spec());
  // Arguments the tooling leaves to the application: where the window asks to be placed.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    using R = quon::app::Placement::Relative;
    if (arg == "--sample-at-pointer") app.handle().place({R::Pointer, 0, 0, 0});
    if (arg == "--sample-on-second") app.handle().place({R::Display, 2, 10, 10});
  }
  auto ran = std::move(app).run();
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
