// The application's main window drawn by the soft GPU and by llvmpipe: every page within what
// the frame check allows at both sizes, and the check refusing llvmpipe's frame when a layer or
// the vector shapes are dropped or moved a pixel, or layers composited at the wrong opacity.
// Skipped where no llvmpipe display opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tools/render_peer/frame_check.h"
#include "tools/render_peer/gl_peer.h"
#include "tools/render_peer/ours.h"
#include "tools/render_peer/scenes.h"

namespace peer_frames_test {

using quon::display::Instance;
using render_peer::Page;
namespace display = quon::display;

constexpr unsigned kThreads = 4;

render_peer::Scene& scene(Page page, float scale) {
  static std::map<std::pair<Page, float>, std::unique_ptr<render_peer::Scene>> made;
  auto& s = made[{page, scale}];
  if (!s) s = render_peer::main_window(page, scale);
  return *s;
}

// The soft GPU's frame of a scene, drawn once.
const std::vector<uint8_t>& ours(render_peer::Scene& s) {
  static std::map<const render_peer::Scene*, std::vector<uint8_t>> made;
  auto& frame = made[&s];
  if (frame.empty()) {
    render_peer::Ours side(kThreads, s.width, s.height, true);
    EXPECT_EQ(side.error(), "");
    side.draw(s.records, s.atlas(), s.images(), s.clear.data());
    frame = side.read_bgra();
  }
  return frame;
}

render_peer::GlPeer& peer() {
  static render_peer::GlPeer made(kThreads);
  return made;
}

// llvmpipe's frame of `records` in the scene's window, set against ours.
render_peer::Difference against_ours(render_peer::Scene& s, std::span<const Instance> records) {
  render_peer::GlPeer& theirs = peer();
  EXPECT_TRUE(theirs.load(records, s.atlas(), s.images(), s.width, s.height, true))
      << theirs.error();
  theirs.draw(s.clear.data());
  const std::vector<uint8_t> frame = theirs.read_bgra();
  return render_peer::compare(ours(s), frame, theirs.store_bounds(), s.width);
}

bool shape(const Instance& r) {
  return r.kind() == display::kStroke || r.kind() == display::kTriangle;
}

// One pixel to the right: the record's box and, for a shape, its corner points.
void move(Instance& r) {
  r.rect[0] += 1;
  if (shape(r)) {
    r.radii[0] += 1;
    r.radii[2] += 1;
  }
  if (r.kind() == display::kTriangle) r.uv[0] += 1;
}

// The first layer scope: its opening and closing records.
std::pair<size_t, size_t> first_scope(const std::vector<Instance>& records) {
  const auto begin = std::find_if(records.begin(), records.end(), [](const Instance& r) {
    return r.kind() == display::kLayerBegin;
  });
  const auto end = std::find_if(begin, records.end(),
                                [](const Instance& r) { return r.kind() == display::kLayerEnd; });
  return {size_t(begin - records.begin()), size_t(end - records.begin())};
}

enum class Fault { DropLayer, MoveLayer, OpaqueLayers, DropShapes, MoveShapes };

std::vector<Instance> with_fault(std::vector<Instance> records, Fault fault) {
  const auto [begin, end] = first_scope(records);
  switch (fault) {
    case Fault::DropLayer:
      records.erase(records.begin() + ptrdiff_t(begin), records.begin() + ptrdiff_t(end) + 1);
      break;
    case Fault::MoveLayer:
      // The members move; the scope's clip stays where it was.
      for (size_t i = begin + 1; i < end; ++i)
        move(records[i]);
      break;
    case Fault::OpaqueLayers:
      for (Instance& r : records)
        if (r.kind() == display::kLayerBegin) r.fill[3] = 1;
      break;
    case Fault::DropShapes:
      std::erase_if(records, shape);
      break;
    case Fault::MoveShapes:
      for (Instance& r : records)
        if (shape(r)) move(r);
      break;
  }
  return records;
}

class PeerFrames : public testing::Test {
 protected:
  void SetUp() override {
    if (!peer().opened()) GTEST_SKIP() << "llvmpipe: " << peer().error();
  }
};

TEST_F(PeerFrames, EveryMainWindowPageMatchesOursWithinWhatItsStoresAllow) {
  for (Page page : {Page::Home, Page::Styles, Page::Dictionary})
    for (float scale : {1.0f, 2.0f}) {
      render_peer::Scene& s = scene(page, scale);
      const render_peer::Difference d = against_ours(s, s.records);
      EXPECT_EQ(d.beyond, 0u) << render_peer::page_name(page) << " x" << scale << ": "
                              << render_peer::describe(d, "ours", "llvmpipe");
    }
}

TEST_F(PeerFrames, RefusesAFrameWithALayerOrItsShapesDroppedOrMisplaced) {
  struct Case {
    Page page;
    Fault fault;
    const char* what;
  };
  const Case cases[] = {
      {Page::Home, Fault::DropLayer, "the first card's layer dropped"},
      {Page::Home, Fault::MoveLayer, "the first card's layer a pixel to the right"},
      {Page::Styles, Fault::DropLayer, "the first card's layer dropped"},
      {Page::Styles, Fault::MoveLayer, "the first card's layer a pixel to the right"},
      {Page::Styles, Fault::OpaqueLayers, "the cards' layers composited at full opacity"},
      {Page::Home, Fault::DropShapes, "the chart's strokes and triangles dropped"},
      {Page::Home, Fault::MoveShapes, "the chart's strokes and triangles a pixel to the right"},
  };
  for (const Case& c : cases) {
    render_peer::Scene& s = scene(c.page, 1);
    const render_peer::Difference d = against_ours(s, with_fault(s.records, c.fault));
    EXPECT_GT(d.beyond, 0u) << render_peer::page_name(c.page) << ": " << c.what;
  }
}

}  // namespace peer_frames_test
