#include <gtest/gtest.h>

#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace {

namespace pb = os::appkit::pasteboard;
namespace simpb = os::appkit::sim::pasteboard;
using simpb::Op;

class Pasteboard : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  pb::Pasteboard open() {
    auto board = pb::general();
    EXPECT_TRUE(board.has_value());
    return *board;
  }
};

const pb::Image kImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

// The error's text, or none when the call succeeded.
template <typename Result>
std::optional<std::string> failure_of(const Result& r) {
  return r ? std::nullopt : std::optional(r.error().message());
}

TEST_F(Pasteboard, WritesReplaceAllContentAndCountChanges) {
  auto board = open();
  EXPECT_FALSE(board.read_text().has_value());
  EXPECT_EQ(board.read_text().error().message(), "the pasteboard holds no text");
  ASSERT_TRUE(board.write_items({pb::Data{"public.html", "<b>x</b>"}, pb::Text{"x"}}));
  EXPECT_EQ(board.read_text().value(), "x");
  ASSERT_TRUE(board.write_image(kImage));
  EXPECT_EQ(board.read_image().value(), kImage);
  EXPECT_FALSE(board.read_text().has_value());
  ASSERT_TRUE(board.write_text("héllo 😀"));
  EXPECT_EQ(board.read_items().value(), std::vector<pb::Item>{pb::Text{"héllo 😀"}});
  EXPECT_FALSE(board.read_image().has_value());
  EXPECT_EQ(board.change_count(), 3);
  ASSERT_TRUE(board.clear());
  EXPECT_TRUE(board.read_items().value().empty());
  EXPECT_EQ(board.change_count(), 4);
}

TEST_F(Pasteboard, AnotherApplicationsCopyIsSeenAndCounted) {
  auto board = open();
  simpb::set_text("from the user");
  EXPECT_EQ(board.read_text().value(), "from the user");
  EXPECT_EQ(board.change_count(), 1);
}

TEST_F(Pasteboard, ImageDataMustMatchItsSize) {
  auto board = open();
  EXPECT_FALSE(board.write_image({2, 2, {1, 2, 3}}).has_value());
  EXPECT_FALSE(board.write_image({SIZE_MAX, SIZE_MAX, {}}).has_value());
  EXPECT_TRUE(board.write_image({0, 0, {}}).has_value());
}

TEST_F(Pasteboard, EachOperationFailsWithTheInjectedReason) {
  simpb::set_text("before");
  auto board = open();
  struct Case {
    Op op;
    std::function<std::optional<std::string>()> call;
  } cases[] = {
      {Op::Open, [] { return failure_of(pb::general()); }},
      {Op::ReadText, [&] { return failure_of(board.read_text()); }},
      {Op::ReadImage, [&] { return failure_of(board.read_image()); }},
      {Op::ReadItems, [&] { return failure_of(board.read_items()); }},
      {Op::WriteText, [&] { return failure_of(board.write_text("x")); }},
      {Op::WriteImage, [&] { return failure_of(board.write_image(kImage)); }},
      {Op::WriteItems, [&] { return failure_of(board.write_items({})); }},
      {Op::Clear, [&] { return failure_of(board.clear()); }},
  };
  for (auto& c : cases) {
    simpb::inject_failure(c.op, "denied", 1);
    EXPECT_EQ(c.call(), std::optional<std::string>("denied")) << static_cast<int>(c.op);
    EXPECT_EQ(simpb::items(), std::vector<pb::Item>{pb::Text{"before"}});
  }
  // Each injection was used up by one call.
  EXPECT_TRUE(pb::general().has_value());
  EXPECT_EQ(board.read_text().value(), "before");
}

TEST_F(Pasteboard, FailuresLastForTheirCountOrUntilCleared) {
  auto board = open();
  simpb::inject_failure(Op::WriteText, "busy", 2);
  EXPECT_FALSE(board.write_text("a"));
  EXPECT_FALSE(board.write_text("a"));
  EXPECT_TRUE(board.write_text("a"));
  simpb::inject_failure(Op::WriteText, "busy");
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(board.write_text("a"));
  simpb::clear_failures();
  EXPECT_TRUE(board.write_text("a"));
  simpb::inject_failure(Op::WriteText, "busy");
  os::sim::reset();
  EXPECT_TRUE(board.write_text("a"));
}

}  // namespace
