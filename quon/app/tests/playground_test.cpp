// The playground at a window's launch: with the application's stories a stage is attached to
// the main window's runtime (hidden by QUON_PLAYGROUND unless a story is named), `--playground
// NAME` and `--variant` open a story, and names that do not exist end the process with a
// line that says what exists.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/sim/sim.h"
#include "quon/app/run.h"
#include "quon/playground/stage.h"

namespace quon::app {
namespace playground_test {
namespace {

struct Note {};

Note init_note() {
  return {};
}
El note_view(const Note&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}

playground::Stories stories() {
  return {{{"Button", {"primary", "quiet"}}, {"Slider", {}}}};
}

class Playground : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    unsetenv("QUON_PLAYGROUND");
    auto made = os::window::EventLoop::create({});
    ASSERT_TRUE(made);
    loop.emplace(std::move(*made));
  }
  void TearDown() override {
    loop.reset();
    unsetenv("QUON_PLAYGROUND");
    os::sim::reset();
  }

  // The main window's start-up with these options; the stage it attached, if any.
  std::shared_ptr<playground::stage::Play> launch(std::optional<playground::Stories> declared,
                                                  std::vector<std::string> args) {
    AppSpec<Note> spec;
    spec.title = "Notes";
    spec.init = init_note;
    spec.view = note_view;
    spec.size = {200, 150};
    App<Note> app(spec);
    if (declared) app.playground(std::move(*declared));
    HostContext cx{loop->proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), &overlays, 0,
                   false};
    auto host = WindowSpec<Note>(std::move(app), "main")
                    .create(tooling::Args::parse_from(args), std::move(cx));
    if (!host) return nullptr;
    return dynamic_cast<AppHost<Note>&>(*host).runtime().stage;
  }

  std::optional<os::window::EventLoop> loop;
  std::vector<std::unique_ptr<window::PendingOverlay>> overlays;
};

TEST_F(Playground, TheStageAttachedAtLaunch) {
  struct Case {
    const char* name;
    bool declared;
    const char* env;  // QUON_PLAYGROUND, or none
    std::vector<std::string> args;
    bool attached;
    std::string story, variant;
    bool playing;
  };
  const Case cases[] = {
      {"no stories", false, nullptr, {}, false, "", "", false},
      {"no stories, given without a name", false, nullptr, {"--playground"}, false, "", "", false},
      {"stories", true, nullptr, {}, true, "", "", false},
      {"hidden", true, "0", {}, false, "", "", false},
      {"hidden, given without a name", true, "off", {"--playground"}, false, "", "", false},
      {"hidden, a story named", true, "0", {"--playground", "Slider"}, true, "Slider", "", true},
      {"not hidden by other values", true, "1", {}, true, "", "", false},
      {"a story at its first variant",
       true,
       nullptr,
       {"--playground", "Button"},
       true,
       "Button",
       "primary",
       true},
      {"a story at a named variant",
       true,
       nullptr,
       {"--playground", "Button", "--variant", "quiet"},
       true,
       "Button",
       "quiet",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env)
      setenv("QUON_PLAYGROUND", c.env, 1);
    else
      unsetenv("QUON_PLAYGROUND");
    auto stage = launch(c.declared ? std::optional(stories()) : std::nullopt, c.args);
    ASSERT_EQ(stage != nullptr, c.attached);
    if (!stage) continue;
    EXPECT_EQ(stage->story, c.story);
    EXPECT_EQ(stage->variant, c.variant);
    EXPECT_EQ(stage->playing, c.playing);
  }
}

TEST_F(Playground, NamesThatDoNotExistEndTheProcess) {
  struct Case {
    bool declared;
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {true, {"--playground", "Buton"}, "no story Buton; stories: Button, Slider"},
      {true,
       {"--playground", "Button", "--variant", "loud"},
       "story Button has no variant loud; variants: primary, quiet"},
      {true,
       {"--playground", "Slider", "--variant", "thin"},
       "story Slider has no variant thin; variants: none"},
      {true, {"--variant", "quiet"}, "--variant needs --playground"},
      {true,
       {"--playground", "--variant", "quiet"},
       "--variant quiet needs a story: --playground NAME"},
      {false, {"--playground", "Button"}, "no story Button; this app declares no stories"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(launch(c.declared ? std::optional(stories()) : std::nullopt, c.args),
                ::testing::ExitedWithCode(2), std::string("^") + c.line + "\n$");
  }
}

}  // namespace
}  // namespace playground_test
}  // namespace quon::app
