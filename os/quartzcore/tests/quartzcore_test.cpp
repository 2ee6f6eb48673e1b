// Drawables, their pool and time-out, presented-time handlers and transactional presents.
#include <gtest/gtest.h>

#include "os/quartzcore/quartzcore.h"

namespace os::quartzcore {
namespace {

struct Screen {
  std::shared_ptr<metal::Device> device = metal::Device::create();
  std::shared_ptr<metal::CommandQueue> queue = device->new_command_queue();
  std::shared_ptr<MetalLayer> layer = MetalLayer::create();
  double now = 10.0;

  Screen() {
    layer->device = device;
    layer->drawable_size = {4, 2};
    layer->maximum_drawable_count = 2;
    layer->next_drawable_timeout = std::chrono::milliseconds(0);
    layer->set_clock([this] { return now; });
  }

  // Presents through a command buffer, as the backend does.
  void present(const std::shared_ptr<MetalDrawable>& drawable) {
    auto cb = queue->command_buffer();
    cb->present_drawable(drawable);
    cb->commit();
  }
};

TEST(MetalLayer, DrawablesHaveTheLayersSizeAndFormat) {
  Screen s;
  s.layer->pixel_format = metal::PixelFormat::Rgba16Float;
  auto d = s.layer->next_drawable();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->texture()->width(), 4u);
  EXPECT_EQ(d->texture()->height(), 2u);
  EXPECT_EQ(d->texture()->pixel_format(), metal::PixelFormat::Rgba16Float);
}

TEST(MetalLayer, PresentShowsTheDrawableAndRunsItsHandlerWithTheTime) {
  Screen s;
  auto d = s.layer->next_drawable();
  double seen = -1;
  d->add_presented_handler([&](MetalDrawable& shown) { seen = shown.presented_time(); });
  EXPECT_EQ(d->presented_time(), 0.0);
  s.present(d);
  EXPECT_EQ(seen, 10.0);
  EXPECT_EQ(s.layer->contents(), d->texture());
  EXPECT_EQ(s.layer->presented_count(), 1u);
}

TEST(MetalLayer, ADroppedDrawableReportsTimeZeroAndFreesItsSlot) {
  Screen s;
  std::optional<double> seen;
  {
    auto d = s.layer->next_drawable();
    d->add_presented_handler([&](MetalDrawable& gone) { seen = gone.presented_time(); });
  }
  EXPECT_EQ(seen, 0.0);
  auto a = s.layer->next_drawable();
  auto b = s.layer->next_drawable();
  EXPECT_TRUE(a && b) << "the dropped drawable went back to the pool";
}

TEST(MetalLayer, PoolExhaustedTimesOutAndFreesWhenTheNextPresentReplacesTheShownOne) {
  Screen s;
  auto first = s.layer->next_drawable();
  s.present(first);  // on screen: holds one of the two
  auto second = s.layer->next_drawable();
  ASSERT_TRUE(second);
  EXPECT_FALSE(s.layer->next_drawable()) << "both drawables in use; timed out";
  s.present(second);  // replaces the first on screen
  EXPECT_TRUE(s.layer->next_drawable());
}

// Dropped drawables give their textures back: the next drawable of the same size, format and
// device reuses one, unless something still holds it; a new size or device gets a new one.
TEST(MetalLayer, DroppedDrawablesTexturesServeAgainWhileNothingElseHoldsThem) {
  Screen s;
  std::weak_ptr<metal::Texture> first;
  {
    auto d = s.layer->next_drawable();
    first = d->texture();
  }
  auto again = s.layer->next_drawable();
  EXPECT_EQ(again->texture(), first.lock());

  std::shared_ptr<metal::Texture> held = again->texture();
  again.reset();
  auto fresh = s.layer->next_drawable();
  EXPECT_NE(fresh->texture(), held) << "still held elsewhere";
  fresh.reset();

  s.layer->drawable_size = {8, 2};
  auto wider = s.layer->next_drawable();
  EXPECT_EQ(wider->texture()->width(), 8u);
  std::weak_ptr<metal::Texture> wide = wider->texture();
  wider.reset();
  s.layer->device = metal::Device::create();
  auto other = s.layer->next_drawable();
  EXPECT_TRUE(wide.expired()) << "another device makes its own";
}

TEST(MetalLayer, NoDrawableWithoutDeviceOrSizeOrWhenMadeToFail) {
  Screen s;
  s.layer->fail_next_drawable();
  EXPECT_FALSE(s.layer->next_drawable());
  EXPECT_TRUE(s.layer->next_drawable());
  s.layer->drawable_size = {0, 0};
  EXPECT_FALSE(s.layer->next_drawable());
  auto bare = MetalLayer::create();
  bare->drawable_size = {1, 1};
  EXPECT_FALSE(bare->next_drawable());
}

TEST(Transaction, PresentsWithTransactionLandAtTheOutermostCommit) {
  Screen s;
  s.layer->presents_with_transaction = true;
  auto d = s.layer->next_drawable();
  transaction::begin();
  transaction::begin();
  d->present();
  transaction::commit();
  EXPECT_EQ(s.layer->presented_count(), 0u) << "inner commit";
  transaction::commit();
  EXPECT_EQ(s.layer->presented_count(), 1u);

  auto e = s.layer->next_drawable();
  e->present();  // no transaction open: at once
  EXPECT_EQ(s.layer->contents(), e->texture());
}

TEST(Transaction, LayersWithoutTransactionalPresentsIgnoreOpenTransactions) {
  Screen s;
  auto d = s.layer->next_drawable();
  transaction::begin();
  d->present();
  EXPECT_EQ(s.layer->presented_count(), 1u);
  transaction::commit();
}

}  // namespace
}  // namespace os::quartzcore
