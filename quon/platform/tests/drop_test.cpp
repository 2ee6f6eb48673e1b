// The drop receiver's own rules: the name stem of a dragged web image, the step queue (moves
// coalesce, hover follows the steps), exclusive file names in the drop folder, and a drop folder
// private to the user that no one else's link can redirect.
#include "quon/platform/drop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "os/appkit/ns_window.h"
#include "os/temp_dir.h"

namespace quon::platform::drop {
namespace drop_test {
namespace {

namespace fs = std::filesystem;
using K = Step::Kind;

TEST(DropNames, AWebImageIsNamedAfterItsAddress) {
  struct Case {
    std::optional<std::string> url;
    std::string stem;
  } cases[] = {
      {"https://example.com/pics/cat.jpeg?x=1", "cat"},
      {"https://example.com/cat.jpeg#top", "cat"},
      {"https://example.com/a/b.c/photo.final.png/", "photo.final"},
      {"https://example.com/dir/", "dir"},
      {"https://ex.com/we:ird\\na\\me.gif", "weirdname"},
      {"https://ex.com/" + std::string(100, 'x') + ".png", std::string(80, 'x')},
      {"https://ex.com/" + std::string(50, 'x') + std::string(40, 'e') + "\xC3\xA9.png",
       std::string(50, 'x') + std::string(30, 'e')},
      {"https://ex.com/" + std::string(79, 'x') + "\xC3\xA9\xC3\xA9.png",
       std::string(79, 'x') + "\xC3\xA9"},
      {"https://example.com", "Image"},
      {"https://example.com/", "Image"},
      {"https://example.com/.hidden", "Image"},
      {"example.com/cat.jpeg", "Image"},
      {std::nullopt, "Image"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_stem(c.url), c.stem) << c.url.value_or("(none)");
}

TEST(DropQueue, AMoveReplacesTheMoveBeforeItAndHoverFollowsTheSteps) {
  const os::appkit::NSView view(os::appkit::content_view_class());
  queue(&view, {K::Enter, 1, 2, {"/a"}});
  queue(&view, {K::Move, 3, 4, {}});
  queue(&view, {K::Move, 5, 6, {}});
  queue(&view, {K::Drop, 7, 8, {"/a"}});
  queue(&view, {K::Move, 9, 9, {}});
  const std::vector<Step> want{
      {K::Enter, 1, 2, {"/a"}}, {K::Move, 5, 6, {}}, {K::Drop, 7, 8, {"/a"}}, {K::Move, 9, 9, {}}};
  EXPECT_EQ(take_view(view), want);
  EXPECT_TRUE(take_view(view).empty());
  queue(&view, {K::Move, 1, 1, {}});
  EXPECT_EQ(take_view(view).size(), 1u) << "a move after a take stays";
}

uint32_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(DropFiles, NamesCountUpFromTheFirstFreeAndNothingIsOverwritten) {
  base::testing::TempDir dir;
  const std::vector<uint8_t> bytes{'a', 'b'};
  EXPECT_EQ(write_dropped(dir.path(), "cat", "jpg", bytes), (dir.path() / "cat.jpg").string());
  EXPECT_EQ(write_dropped(dir.path(), "cat", "jpg", bytes), (dir.path() / "cat 2.jpg").string());
  // A link someone left under the next name is passed over, its target untouched.
  const fs::path target = dir.path() / "elsewhere";
  ASSERT_TRUE(base::write_new_file(target, "theirs"));
  fs::create_symlink(target, dir.path() / "cat 3.jpg");
  EXPECT_EQ(write_dropped(dir.path(), "cat", "jpg", bytes), (dir.path() / "cat 4.jpg").string());
  EXPECT_EQ(*base::read_file(target), "theirs");
  EXPECT_EQ(*base::read_file(dir.path() / "cat 4.jpg"), "ab");
  EXPECT_EQ(mode_of(dir.path() / "cat.jpg"), 0600u);
  EXPECT_FALSE(write_dropped(dir.path() / "missing", "cat", "jpg", bytes));
}

TEST(DropFiles, EachDropGetsAFreshFolderPrivateToTheUser) {
  const auto a = drop_folder();
  const auto b = drop_folder();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), *os::user_temp_dir() / "quon-drops");
  EXPECT_EQ(mode_of(*a), 0700u);
  EXPECT_EQ(mode_of(a->parent_path()), 0700u);
  const std::string name = a->filename().string();
  EXPECT_TRUE(name.starts_with(std::to_string(::getpid()) + "-")) << name;
  fs::remove(*a);
  fs::remove(*b);
}

}  // namespace
}  // namespace drop_test
}  // namespace quon::platform::drop
