// Files dragged onto a window from other applications, end to end: the simulated desktop's
// drag reaches the content view's drop target, whose steps the window host hands to the
// runtime's file-drop sequence and on to an element's drop handler. Files arrive as they are,
// web images are written under their page's name into a fresh private folder, a TIFF as PNG,
// promised files once the last one is reported from its reading thread, and text is refused.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "os/appkit/bitmap_image_rep.h"
#include "os/appkit/dragging_info.h"
#include "os/appkit/dragging_session.h"
#include "os/temp_dir.h"
#include "quon/element/drop.h"
#include "quon/element/handlers.h"
#include "quon/platform/drop.h"
#include "quon/render/offscreen.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/tests/sim_drops.h"

namespace quon::window {
namespace drops_window_test {
namespace {

using namespace std::chrono_literals;
namespace ak = os::appkit;
namespace fs = std::filesystem;
using Log = std::vector<std::string>;

struct Bin {
  Log log;
  std::vector<std::string> dropped;
};

// A 200 x 150 window taken whole by "bin", which logs hover and drops.
El bin_view(const Bin&, runtime::Cx&) {
  El bin = el::row().key("bin").size(200, 150);
  using Spec = el::drop::DropSpec;
  Spec& spec = bin.handlers_mut().file_drop.make();
  spec.on_drop =
      decltype(Spec::on_drop)(States::call_handler([](Bin& b, el::drop::Paths paths, Tx&) {
        b.log.push_back("drop " + std::to_string(paths.size()));
        b.dropped.insert(b.dropped.end(), paths.begin(), paths.end());
      }));
  spec.on_drop_hover = decltype(Spec::on_drop_hover)(States::call_handler(
      [](Bin& b, bool on, Tx&) { b.log.push_back(on ? "hover" : "unhover"); }));
  return el::col().key("root").size(200, 150).child(std::move(bin));
}

std::string bytes_of(const std::vector<uint8_t>& v) {
  return {v.begin(), v.end()};
}

// A 2 x 1 picture, as PNG and as TIFF.
const std::vector<uint8_t> kPixels{255, 0, 0, 255, 0, 0, 255, 255};
std::vector<uint8_t> png() {
  return *render::encode_png(2, 1, kPixels);
}
std::vector<uint8_t> tiff() {
  return *ak::BitmapImageRep::image_rep_with_data(png())->tiff_representation();
}

ak::DraggingItem web_jpeg(std::string url, std::vector<uint8_t> bytes) {
  return {{"public.jpeg", "public.url"},
          {{"public.url", std::move(url)}},
          {{"public.jpeg", std::move(bytes)}}};
}

ak::DraggingItem promise_item() {
  return {{"com.apple.NSFilePromiseItemMetaData"},
          {{"com.apple.pasteboard.promised-file-content-type", "public.png"}},
          {}};
}

uint32_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class Drops : public testing::SimWindow {
 protected:
  // Enters at (50, 40), moves twice before the next frame, then drops at (60, 50).
  void drag_and_drop(ms from, std::vector<ak::DraggingItem> items) {
    at(from, [items] { test_rig::drag_over(test_rig::drag_at(50, 40, items)); });
    at(from + 20ms, [items] {
      test_rig::drag_over(test_rig::drag_at(55, 45, items));
      test_rig::drag_over(test_rig::drag_at(60, 50, items));
    });
    at(from + 40ms,
       [items, this] { dropped = test_rig::drop_on(test_rig::drag_at(60, 50, items)); });
  }
  bool dropped = false;
};

TEST_F(Drops, FilesWebImagesAndATiffReachTheElementAsLocalFiles) {
  struct Case {
    const char* name;
    std::vector<ak::DraggingItem> items;
    std::vector<std::string> names;  // of the dropped files
  } cases[] = {
      {"files as they are",
       {test_rig::file_item("/tmp/one.txt"), test_rig::file_item("/tmp/two%20words.pdf")},
       {"one.txt", "two words.pdf"}},
      {"two web pictures named after their page: cat.jpg, then cat 2.jpg",
       {web_jpeg("https://example.com/pics/cat.jpeg?x=1", {1, 2, 3}),
        web_jpeg("https://example.com/cat.jpeg#top", {4, 5})},
       {"cat.jpg", "cat 2.jpg"}},
      {"a TIFF without an address is written as Image.png",
       {{{"public.tiff"}, {}, {{"public.tiff", tiff()}}}},
       {"Image.png"}},
  };
  for (Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    runtime::Runtime<Bin> core(runtime::testing::shared_text(), Bin{}, bin_view, false, 200, 150,
                               2);
    drag_and_drop(100ms, c.items);
    run(core, 300ms);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(core.state.log, (Log{"hover", "unhover", "drop " + std::to_string(c.names.size())}));
    ASSERT_EQ(core.state.dropped.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(fs::path(core.state.dropped[i]).filename(), c.names[i]);
    if (c.items[0].has_type("public.file-url")) {
      EXPECT_EQ(core.state.dropped[0], "/tmp/one.txt");
    } else {
      // Written into one new folder of the per-user temporary folder, private to the user.
      const fs::path folder = fs::path(core.state.dropped[0]).parent_path();
      EXPECT_EQ(folder.parent_path(), *os::user_temp_dir() / "quon-drops");
      EXPECT_EQ(mode_of(folder), 0700u);
      for (const std::string& p : core.state.dropped) {
        EXPECT_EQ(fs::path(p).parent_path(), folder);
        EXPECT_EQ(mode_of(p), 0600u);
      }
    }
    if (c.names[0] == "cat.jpg") {
      EXPECT_EQ(*base::read_file(core.state.dropped[0]), bytes_of({1, 2, 3}));
      EXPECT_EQ(*base::read_file(core.state.dropped[1]), bytes_of({4, 5}));
    }
    if (c.names[0] == "Image.png") {
      const std::string got = *base::read_file(core.state.dropped[0]);
      int w = 0, h = 0, n = 0;
      std::unique_ptr<stbi_uc, void (*)(void*)> px(
          stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(got.data()), int(got.size()), &w,
                                &h, &n, 4),
          stbi_image_free);
      ASSERT_TRUE(px) << "a PNG";
      EXPECT_EQ(std::vector<uint8_t>(px.get(), px.get() + 8), kPixels);
    }
    TearDown();
  }
}

TEST_F(Drops, PromisedFilesArriveTogetherAfterTheLastIsReported) {
  // The receivers' threads write nothing before the test lets them, whatever the host's load.
  ak::sim::drops::hold_promises();
  runtime::Runtime<Bin> core(runtime::testing::shared_text(), Bin{}, bin_view, false, 200, 150, 2);
  std::vector<ak::DraggingItem> items{promise_item(), promise_item()};
  at(100ms, [items] { test_rig::drag_over(test_rig::drag_at(50, 40, items)); });
  at(140ms, [&] {
    ak::DraggingInfo info = test_rig::drag_at(60, 50, items);
    info.promises = {{{"public.png"}, {{"late.png", "first", std::nullopt}}},
                     {{"public.png"}, {{"later.png", "second", std::nullopt}}}};
    dropped = test_rig::drop_on(info);
  });
  Log before;
  at(200ms, [&] {
    before = core.state.log;
    ak::sim::drops::finish_promises();
  });
  run(core, 400ms);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(before, (Log{"hover"})) << "nothing dropped until the promised files are in";
  EXPECT_EQ(core.state.log, (Log{"hover", "unhover", "drop 2"}));
  ASSERT_EQ(core.state.dropped.size(), 2u);
  // The receivers report on threads of their own: in either order.
  std::vector<std::string> contents{*base::read_file(core.state.dropped[0]),
                                    *base::read_file(core.state.dropped[1])};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Drops, AShortPromiseStillLetsTheNextDragEnterAndTextIsRefused) {
  runtime::Runtime<Bin> core(runtime::testing::shared_text(), Bin{}, bin_view, false, 200, 150, 2);
  std::vector<ak::DraggingItem> promised{promise_item()};
  at(100ms, [promised] { test_rig::drag_over(test_rig::drag_at(50, 40, promised)); });
  at(120ms, [&] {
    ak::DraggingInfo info = test_rig::drag_at(60, 50, promised);
    // Two files promised, one delivered: no drop for this drag.
    info.promises = {{{"public.png", "public.png"}, {{"only.png", "x", std::nullopt}}}};
    test_rig::drop_on(info);
  });
  at(150ms, [] { ak::sim::drops::finish_promises(); });
  uint64_t text_answer = 99;
  std::vector<platform::drop::Step> text_steps{{}}, next_steps;
  const std::vector<ak::DraggingItem> next{test_rig::file_item("/tmp/next.txt")};
  at(200ms, [&] {
    const ak::DraggingInfo text = test_rig::drag_at(
        50, 40, {{{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "words"}}, {}}});
    auto& view = *os::window::sim::content_view(1);
    text_answer = ak::sim::drops::move(view, text);
    text_steps = platform::drop::take_view(view);
    ak::sim::drops::exit(view, text);
  });
  at(220ms, [&] {
    test_rig::drag_over(test_rig::drag_at(50, 40, next));
    next_steps = platform::drop::take_view(*os::window::sim::content_view(1));
  });
  at(260ms, [&] { dropped = test_rig::drop_on(test_rig::drag_at(60, 50, next)); });
  run(core, 400ms);
  EXPECT_EQ(text_answer, 0u) << "text is refused";
  EXPECT_TRUE(text_steps.empty());
  using K = platform::drop::Step::Kind;
  EXPECT_EQ(next_steps, (std::vector<platform::drop::Step>{{K::Enter, 50, 40, {"/tmp/next.txt"}}}))
      << "the drag after the short promise enters";
  EXPECT_TRUE(dropped);
  EXPECT_EQ(core.state.dropped, (std::vector<std::string>{"/tmp/next.txt"}));
}

TEST_F(Drops, ASourceOfferingNeitherCopyNorGenericLeaves) {
  runtime::Runtime<Bin> core(runtime::testing::shared_text(), Bin{}, bin_view, false, 200, 150, 2);
  const std::vector<ak::DraggingItem> items{test_rig::file_item("/tmp/a.txt")};
  uint64_t first = 99, second = 99;
  at(100ms, [&] {
    first =
        ak::sim::drops::move(*os::window::sim::content_view(1), test_rig::drag_at(50, 40, items));
  });
  at(140ms, [&] {
    ak::DraggingInfo linked = test_rig::drag_at(50, 40, items);
    linked.source_operation_mask = ak::kDragOperationLink;
    second = ak::sim::drops::move(*os::window::sim::content_view(1), linked);
  });
  run(core, 250ms);
  EXPECT_EQ(first, 1u) << "copy";
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(core.state.log, (Log{"hover", "unhover"}));
}

}  // namespace
}  // namespace drops_window_test
}  // namespace quon::window
