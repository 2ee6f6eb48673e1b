// Small platform helpers: error reports made one line, the drag-out source's answers and its
// stacked dragging items, and the overlay trace switch read once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quon/platform/drag_out.h"
#include "quon/platform/error_lines.h"
#include "quon/platform/overlay_trace.h"

namespace quon::platform {
namespace small_helpers_test {
namespace {

TEST(ErrorLines, KeepsTheTrimmedLinesOfAChainedReport) {
  struct Case {
    std::string_view text;
    std::vector<std::string> lines;
    std::string joined;
  } cases[] = {
      {"", {}, ""},
      {"one", {"one"}, "one"},
      {"Surface error\n\nCaused by:\n    Outdated\r\n",
       {"Surface error", "Outdated"},
       "Surface error: Outdated"},
      {"  a  \r\n\tb\t\n \n", {"a", "b"}, "a: b"},
      {"Caused by: x\nCaused by:", {"Caused by: x"}, "Caused by: x"},
      {"a\rb", {"a\rb"}, "a\rb"},  // a lone carriage return is no break
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_lines(c.text), c.lines) << c.text;
    EXPECT_EQ(one_line_error(c.text), c.joined) << c.text;
  }
}

TEST(DragOut, SourceAnswersFollowTheKeptMask) {
  using os::appkit::DraggingContext;
  struct Case {
    uint64_t mask;
    uint64_t outside;
    bool ignores_modifiers;
  } cases[] = {
      {0, 0, true},
      {1, 1, true},    // copy only
      {16, 16, true},  // move only
      {1 | 16, 1 | 16, false},
      {~uint64_t{0}, ~uint64_t{0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drag_out::source_operation_mask(DraggingContext::WithinApplication, c.mask), 0u);
    EXPECT_EQ(drag_out::source_operation_mask(DraggingContext::OutsideApplication, c.mask),
              c.outside);
    EXPECT_EQ(drag_out::ignore_modifier_keys(c.mask), c.ignores_modifiers) << c.mask;
  }
}

TEST(DragOut, ItemsStackTheImageThreePointsApartUpToTwelve) {
  auto object = [] { return std::make_shared<os::appkit::Object>(os::appkit::objc::ns_object()); };
  const auto image = object();
  std::vector<std::shared_ptr<os::appkit::Object>> writers;
  for (int i = 0; i < 6; ++i)
    writers.push_back(object());
  std::vector<os::appkit::NSDraggingItem> items;
  items.emplace_back(object());  // already in the caller's list
  drag_out::append_dragging_items(writers, image, {10, 20, 64, 32}, 0, items);
  ASSERT_EQ(items.size(), 7u);
  const double offsets[] = {0, 3, 6, 9, 12, 12};
  for (size_t i = 0; i < writers.size(); ++i) {
    const auto& item = items[i + 1];
    EXPECT_EQ(item.writer(), writers[i]);
    EXPECT_EQ(item.contents(), image);
    EXPECT_EQ(item.dragging_frame(),
              (os::appkit::DragRect{10 + offsets[i], 20 + offsets[i], 64, 32}))
        << i;
  }
  std::vector<os::appkit::NSDraggingItem> later;
  drag_out::append_dragging_items({writers[0], writers[1]}, image, {0, 0, 8, 8}, 3, later);
  EXPECT_EQ(later[0].dragging_frame(), (os::appkit::DragRect{9, 9, 8, 8}));
  EXPECT_EQ(later[1].dragging_frame(), (os::appkit::DragRect{12, 12, 8, 8}));
}

// Run in a child of the test below, with the variable as the parent set it.
TEST(OverlayTraceChild, AnswersAsTheParentExpects) {
  const char* expect = std::getenv("OVERLAY_TRACE_EXPECT");
  if (!expect) GTEST_SKIP() << "run by OverlayTrace.SetAtAllTurnsItOn";
  EXPECT_EQ(overlay_trace_input(), std::string_view(expect) == "on");
  ::unsetenv("QUON_OVERLAY_TRACE_INPUT");
  EXPECT_EQ(overlay_trace_input(), std::string_view(expect) == "on") << "read once";
}

TEST(OverlayTrace, SetAtAllTurnsItOn) {
  struct Case {
    std::optional<std::string> value;
    const char* expect;
  } cases[] = {{std::nullopt, "off"}, {"", "on"}, {"0", "on"}, {"1", "on"}};
  for (const auto& c : cases) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<std::string> env = {std::string("OVERLAY_TRACE_EXPECT=") + c.expect};
      if (c.value) env.push_back("QUON_OVERLAY_TRACE_INPUT=" + *c.value);
      std::vector<char*> envp;
      for (auto& e : env)
        envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string name = "quon_platform_tests",
                  filter = "--gtest_filter=OverlayTraceChild.AnswersAsTheParentExpects";
      char* argv[] = {name.data(), filter.data(), nullptr};
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace small_helpers_test
}  // namespace quon::platform
