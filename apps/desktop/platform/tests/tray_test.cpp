#include "apps/desktop/platform/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <thread>

#include "apps/desktop/platform/run_on_main.h"
#include "apps/desktop/platform/tray_menu.h"
#include "core/config/prompt_mode.h"
#include "os/appkit/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using vorlane::tray_menu::build_menu;
using vorlane::tray_menu::MenuEntry;
using vorlane::tray_menu::Tray;
using vorlane::tray_menu::TrayEvent;
using vorlane::tray_menu::TrayImage;
namespace status_bar = os::appkit::sim::status_bar;

std::vector<std::string> checked_ids(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> ids;
  for (const auto& e : menu[3].entries) {
    if (e.checked) ids.push_back(e.id);
  }
  return ids;
}

TEST(TrayMenu, HasTheFixedEntriesAroundTheStyleSubmenu) {
  auto menu = build_menu("formal", "translate_es");
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0], MenuEntry::item("open", "Abrir Vorlane"));
  EXPECT_EQ(menu[1], MenuEntry::item("settings", "Configurações"));
  EXPECT_EQ(menu[2], MenuEntry::separator());
  EXPECT_EQ(menu[3].kind, MenuEntry::Kind::Submenu);
  EXPECT_EQ(menu[3].label, "Estilo");
  EXPECT_EQ(menu[4], MenuEntry::separator());
  EXPECT_EQ(menu[5], MenuEntry::item("quit", "Sair"));

  auto options = vorlane::config::tray_prompt_mode_options("formal", "translate_es");
  ASSERT_EQ(menu[3].entries.size(), options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(menu[3].entries[i].kind, MenuEntry::Kind::Check);
    EXPECT_EQ(menu[3].entries[i].id, "style:" + options[i].first);
    EXPECT_EQ(menu[3].entries[i].label, options[i].second);
  }
  EXPECT_THAT(checked_ids(menu), ElementsAre("style:formal"));
}

TEST(TrayMenu, ChecksTheNormalisedStyle) {
  EXPECT_THAT(checked_ids(build_menu("  FORMAL ", "")), ElementsAre("style:formal"));
  EXPECT_THAT(checked_ids(build_menu("nonsense", "")), ElementsAre("style:fast"));
  EXPECT_THAT(checked_ids(build_menu("translate_fr", "translate_es")),
              ElementsAre("style:translate_fr"));
}

TEST(TrayEventFromMenuId, MatchesExactly) {
  using Kind = TrayEvent::Kind;
  struct Case {
    std::string_view id;
    std::optional<TrayEvent> event;
  } cases[] = {
      {"open", TrayEvent{Kind::Open, ""}},
      {"settings", TrayEvent{Kind::Settings, ""}},
      {"quit", TrayEvent{Kind::Quit, ""}},
      {"style:casual", TrayEvent{Kind::SetStyle, "casual"}},
      {"style:", TrayEvent{Kind::SetStyle, ""}},
      {"style:Not A Style", TrayEvent{Kind::SetStyle, "Not A Style"}},
      {"Open", std::nullopt},
      {"open ", std::nullopt},
      {"Style:formal", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrayEvent::from_menu_id(c.id), c.event) << c.id;
}

// Encodes pixels as PNG with libpng's simplified writer.
std::vector<uint8_t> encode_png(uint32_t format, uint32_t width, uint32_t height,
                                const void* pixels, const void* colormap = nullptr,
                                int colormap_entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = colormap_entries;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

TEST(TrayImage, RgbaPngIsTakenAsIs) {
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto image = TrayImage::from_png(encode_png(PNG_FORMAT_RGBA, 2, 2, pixels.data()), false);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_FALSE(image->is_template);
  EXPECT_EQ(image->rgba, pixels);
}

TEST(TrayImage, RgbPngGetsOpaqueAlpha) {
  std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  auto image = TrayImage::from_png(encode_png(PNG_FORMAT_RGB, 3, 1, pixels.data()), true);
  ASSERT_TRUE(image) << image.error();
  EXPECT_THAT(image->rgba, ElementsAre(10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255));
  EXPECT_TRUE(image->is_template);
}

TEST(TrayImage, RejectsWhatIsNotEightBitColour) {
  uint16_t deep[8] = {};
  uint8_t gray[4] = {};
  uint8_t indices[4] = {0, 1, 0, 1};
  uint8_t palette[17 * 3] = {};  // more than 16 entries: stored with 8-bit indices
  EXPECT_EQ(TrayImage::from_png(encode_png(PNG_FORMAT_LINEAR_RGB_ALPHA, 1, 2, deep), false).error(),
            "tray icon PNG must be 8-bit");
  EXPECT_EQ(TrayImage::from_png(encode_png(PNG_FORMAT_GRAY, 2, 2, gray), false).error(),
            "tray icon PNG color type Grayscale is not supported");
  EXPECT_EQ(TrayImage::from_png(encode_png(PNG_FORMAT_GA, 2, 1, gray), false).error(),
            "tray icon PNG color type GrayscaleAlpha is not supported");
  auto indexed =
      TrayImage::from_png(encode_png(PNG_FORMAT_RGB_COLORMAP, 2, 2, indices, palette, 17), false);
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error(), "tray icon PNG color type Indexed is not supported");
}

TEST(TrayImage, BrokenDataIsABadPng) {
  std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto image = TrayImage::from_png(junk, false);
  ASSERT_FALSE(image);
  EXPECT_THAT(image.error(), testing::StartsWith("bad tray icon PNG: "));

  uint8_t pixels[16] = {};
  auto cut = encode_png(PNG_FORMAT_RGBA, 2, 2, pixels);
  cut.resize(cut.size() - 20);  // inside the image data
  auto truncated = TrayImage::from_png(cut, false);
  ASSERT_FALSE(truncated);
  EXPECT_THAT(truncated.error(), testing::StartsWith("bad tray icon PNG: "));
}

TEST(TrayImage, DefaultIconIsA32PixelTemplate) {
  auto icon = TrayImage::default_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_TRUE(icon.is_template);
  EXPECT_EQ(icon.rgba.size(), 32u * 32u * 4u);
}

class TrayTest : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override {
    tray_.reset();
    os::dispatch::drain_main_queue();
    vorlane::hotkeys::set_main_thread_answer_limit(5s);
    os::sim::reset();
  }

  vorlane::tray_menu::TrayOptions options() {
    return {TrayImage::default_icon(), "Vorlane", "casual", "translate_de", [this] { ++wakes_; }};
  }

  void create() {
    auto created = Tray::create(options());
    ASSERT_TRUE(created) << created.error().message();
    tray_.emplace(std::move(created->first));
    events_.emplace(std::move(created->second));
  }

  std::vector<std::string> shown_checked_styles() {
    auto items = status_bar::items();
    std::vector<std::string> ids;
    if (items.size() != 1) return ids;
    for (const auto& node : items[0].menu[3].children) {
      if (node.checked) ids.push_back(node.id);
    }
    return ids;
  }

  std::atomic<int> wakes_ = 0;
  std::optional<Tray> tray_;
  std::optional<base::Receiver<TrayEvent>> events_;
};

TEST_F(TrayTest, ShowsTheItemWithItsMenu) {
  create();
  auto items = status_bar::items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "main-tray");
  EXPECT_EQ(items[0].tooltip, "Vorlane");
  EXPECT_EQ(items[0].icon_width, 32u);
  EXPECT_TRUE(items[0].icon_is_template);
  EXPECT_TRUE(items[0].menu_on_left_click);
  ASSERT_EQ(items[0].menu.size(), 6u);
  EXPECT_EQ(items[0].menu[0].label, "Abrir Vorlane");
  EXPECT_EQ(items[0].menu[3].label, "Estilo");
  EXPECT_THAT(shown_checked_styles(), ElementsAre("style:casual"));
}

TEST_F(TrayTest, MenuClicksReachTheEventChannelAndWakeTheInterface) {
  create();
  for (std::string_view id : {"open", "style:translate_de", "settings", "quit"}) {
    EXPECT_TRUE(status_bar::click_menu_item(id)) << id;
  }
  EXPECT_FALSE(status_bar::click_menu_item("nothing"));
  os::dispatch::drain_main_queue();
  using Kind = TrayEvent::Kind;
  std::vector<TrayEvent> got;
  while (auto e = events_->try_recv())
    got.push_back(*e.value);
  EXPECT_THAT(got, ElementsAre(TrayEvent{Kind::Open, ""}, TrayEvent{Kind::SetStyle, "translate_de"},
                               TrayEvent{Kind::Settings, ""}, TrayEvent{Kind::Quit, ""}));
  EXPECT_EQ(wakes_.load(), 4);
}

TEST_F(TrayTest, SetPromptModeMovesTheCheckMark) {
  create();
  ASSERT_TRUE(tray_->set_prompt_mode("yoda", "translate_de"));
  EXPECT_THAT(shown_checked_styles(), ElementsAre("style:yoda"));

  status_bar::inject_failure(status_bar::Operation::SetMenu, "menu refused");
  auto failed = tray_->set_prompt_mode("formal", "translate_de");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to update tray menu: menu refused");
  EXPECT_THAT(shown_checked_styles(), ElementsAre("style:yoda"));
}

TEST_F(TrayTest, SetPromptModeFromAWorkerWhileTheMainThreadIsBusyTimesOut) {
  create();
  vorlane::hotkeys::set_main_thread_answer_limit(50ms);
  std::optional<std::expected<void, std::string>> result;
  std::thread([&] { result = tray_->set_prompt_mode("formal", ""); }).join();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error(),
            "Failed to update tray menu: the OS thread did not answer in time (its event loop may "
            "not be running)");
  // The job still runs once the main thread gets to it.
  os::dispatch::drain_main_queue();
  EXPECT_THAT(shown_checked_styles(), ElementsAre("style:formal"));
}

TEST_F(TrayTest, CreateFromAWorkerRunsOnThePumpedMainThread) {
  std::optional<
      std::expected<std::pair<Tray, base::Receiver<TrayEvent>>, vorlane::tray_menu::TrayError>>
      result;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    result = Tray::create(options());
    done = true;
  });
  while (!done)
    os::dispatch::pump_main_queue(5ms);
  worker.join();
  ASSERT_TRUE(*result) << (*result).error().message();
  EXPECT_EQ(status_bar::items().size(), 1u);
}

TEST_F(TrayTest, FailuresOfTheNativeLayerAreReported) {
  struct Case {
    status_bar::Operation op;
    std::string expected;
  } cases[] = {
      {status_bar::Operation::AppendMenuItem, "boom"},
      {status_bar::Operation::CreateIcon, "Failed to build tray icon: boom"},
      {status_bar::Operation::CreateStatusItem, "Failed to create tray icon: boom"},
  };
  for (const auto& c : cases) {
    os::sim::reset();
    status_bar::inject_failure(c.op, "boom");
    auto created = Tray::create(options());
    ASSERT_FALSE(created) << c.expected;
    EXPECT_EQ(created.error().kind(), vorlane::tray_menu::TrayError::Kind::Failed);
    EXPECT_EQ(created.error().message(), c.expected);
    EXPECT_THAT(status_bar::items(), IsEmpty());
  }
}

TEST_F(TrayTest, DroppingTheTrayRemovesTheItemAndClosesTheChannel) {
  create();
  ASSERT_TRUE(status_bar::click_menu_item("open"));
  os::dispatch::drain_main_queue();
  tray_.reset();
  EXPECT_THAT(status_bar::items(), IsEmpty());
  auto queued = events_->recv_timeout(1s);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued.value->kind, TrayEvent::Kind::Open);
  EXPECT_EQ(events_->recv_timeout(1s).status, base::RecvStatus::Closed);
}

}  // namespace
