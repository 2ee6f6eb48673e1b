// Pasteboard formats: which types go on which items, the charset declaration, held copies as
// concealed text, refusals and their texts, what reads keep and drop, and the image checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/allocation_count.h"
#include "base/testing/temp_dir.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "quon/clipboard/macos.h"
#include "quon/clipboard/tests/clipboard_fixture.h"

namespace quon::clipboard {
namespace formats_test {
namespace {

namespace pb = os::appkit::pasteboard;
namespace board_sim = os::appkit::sim::pasteboard;
using testing::magick;
using testing::run;
using namespace std::chrono_literals;

class Formats : public testing::SimDesktop {
 protected:
  pb::Pasteboard board() { return *pb::general(); }
  std::expected<void, std::string> write(ClipboardContent c,
                                         std::optional<std::chrono::nanoseconds> after = {}) {
    pb::Pasteboard b = board();
    return macos::write(b, ClipboardWrite{std::move(c), after, nullptr});
  }
  std::vector<pb::Typed> typed_items() {
    std::vector<pb::Typed> out;
    for (const pb::Item& i : board_sim::items()) {
      const pb::Typed* t = std::get_if<pb::Typed>(&i);
      out.push_back(t ? *t : pb::Typed{});
    }
    return out;
  }
  static ClipboardImage image_of(const std::vector<uint8_t>& png) {
    std::optional<ClipboardImage> i = macos::png_image(png);
    EXPECT_TRUE(i);
    return i.value_or(ClipboardImage{});
  }
  std::string save(const std::string& name, std::string_view bytes) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  base::testing::TempDir dir;
};

std::vector<std::string> types_of(const pb::Typed& t) {
  std::vector<std::string> out;
  for (const pb::Data& d : t.representations)
    out.push_back(d.type);
  return out;
}

TEST_F(Formats, ThreeFilesAndHtmlMakeThreeItems) {
  ClipboardContent c = ClipboardContent::plain("hello").with_html("<p>hello</p>");
  c.rtf = zeroing("{\\rtf1 hello}");
  c.image = image_of(magick("-size 3x2 xc:red png:-"));
  c.files = {"/tmp/a b.txt", "/tmp/ü.txt", "/tmp/c"};
  ASSERT_TRUE(write(std::move(c)));
  const std::vector<pb::Typed> items = typed_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(types_of(items[0]),
            (std::vector<std::string>{std::string(pb::kTypeString), std::string(pb::kTypeHTML),
                                      std::string(pb::kTypeRTF), std::string(pb::kTypePNG),
                                      std::string(pb::kTypeTIFF), std::string(pb::kTypeFileURL)}));
  EXPECT_EQ(types_of(items[1]), std::vector<std::string>{std::string(pb::kTypeFileURL)});
  EXPECT_EQ(items[0].find(pb::kTypeFileURL)->bytes, "file:///tmp/a%20b.txt");
  EXPECT_EQ(items[1].find(pb::kTypeFileURL)->bytes, "file:///tmp/%C3%BC.txt");
  EXPECT_EQ(items[0].find(pb::kTypeHTML)->bytes, "<meta charset=\"utf-8\"><p>hello</p>");
  // The TIFF beside the PNG is one ImageMagick reads at the PNG's size.
  const std::string tiff = save("copy.tiff", items[0].find(pb::kTypeTIFF)->bytes);
  EXPECT_EQ(run("identify -format '%w %h' " + tiff).out, "3 2");
  // Read back with files and images: the paths, the image and every text.
  std::optional<ClipboardContent> back = macos::read_pasteboard(board(), true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->files, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/ü.txt", "/tmp/c"}));
  ASSERT_TRUE(back->image);
  EXPECT_EQ(back->image->width, 3u);
  EXPECT_EQ(back->rtf_view(), "{\\rtf1 hello}");
}

TEST_F(Formats, TheCharsetDeclarationIsAddedUnlessNamedInTheFirstKilobyte) {
  const std::string pad(1017, ' ');
  struct Case {
    std::string html;
    bool prepended;
  };
  const Case cases[] = {
      {"<meta charset=\"utf-8\"><p>x</p>", false},
      {"<p>x</p>", true},
      {std::string(2000, ' ') + "<meta charset=\"utf-8\">", true},
      {pad + "CharSet", false},  // ends at byte 1,024
      {pad + " charset", true},  // one byte past the window
  };
  for (const Case& c : cases) {
    const std::string written = macos::with_charset(c.html);
    EXPECT_EQ(written, c.prepended ? "<meta charset=\"utf-8\">" + c.html : c.html)
        << c.html.substr(c.html.size() > 30 ? c.html.size() - 30 : 0);
  }
}

TEST_F(Formats, AHeldCopyIsConcealedPlainTextOnly) {
  ASSERT_TRUE(write(ClipboardContent::plain("pw").with_html("<b>pw</b>"), 30s));
  const std::vector<pb::Typed> items = typed_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(types_of(items[0]), (std::vector<std::string>{std::string(pb::kTypeString),
                                                          std::string(pb::kConcealedType)}));
  EXPECT_EQ(*board().read_text(), "pw");
}

TEST_F(Formats, RefusalsNameWhatWasRefused) {
  using Op = board_sim::Op;
  struct Case {
    const char* name;
    Op op;
    ClipboardContent content;
    std::string message;
  };
  ClipboardContent html_only;
  html_only.html = zeroing("<p>x</p>");
  ClipboardContent rtf = ClipboardContent::plain("x");
  rtf.rtf = zeroing("{\\rtf1 x}");
  ClipboardContent bad_image = ClipboardContent::plain("x");
  bad_image.image = ClipboardImage{std::make_shared<const std::vector<uint8_t>>(30, 1), 1, 1};
  ClipboardContent bad_file;
  bad_file.files = {std::string("/tmp/\xff")};
  ClipboardContent relative;
  relative.files = {"a.txt"};
  std::vector<Case> cases;
  cases.push_back({"text", Op::SetString, ClipboardContent::plain("x").with_html("<p>x</p>"),
                   "the pasteboard refused the text"});
  cases.push_back({"html", Op::SetString, html_only, "the pasteboard refused the HTML"});
  cases.push_back({"rtf", Op::SetData, rtf, "the pasteboard refused the RTF"});
  cases.push_back({"image", Op::ReadImage, bad_image, "the image didn't convert to TIFF"});
  cases.push_back({"invalid path", Op::ReadImage, bad_file, "the pasteboard refused the file"});
  cases.push_back({"relative path", Op::ReadImage, relative, "the pasteboard refused the file"});
  cases.push_back({"content", Op::WriteObjects, ClipboardContent::plain("x").with_html("<p>x</p>"),
                   "the pasteboard refused the content"});
  cases.push_back({"plain text", Op::WriteText, ClipboardContent::plain("x"), "no access"});
  for (Case& c : cases) {
    os::sim::reset();
    board_sim::set_text("before");
    board_sim::inject_failure(c.op, "no access", 1);
    std::expected<void, std::string> r = write(std::move(c.content));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
    if (c.op != Op::WriteObjects) {
      EXPECT_EQ(*board().read_text(), "before") << c.name;
    }
  }
}

TEST_F(Formats, ReadsKeepWhatFitsTheLimits) {
  // Files only: nothing for a read without files, the list for one with them.
  board_sim::set_items({pb::Typed{{{std::string(pb::kTypeFileURL), "file:///tmp/x.txt"}}},
                        pb::Typed{{{std::string(pb::kTypeFileURL), "https://example.com/"}}}});
  EXPECT_FALSE(macos::read_pasteboard(board(), false));
  EXPECT_EQ(macos::read_pasteboard(board(), true)->files, std::vector<std::string>{"/tmp/x.txt"});

  // RTF of 2 MiB is kept but not converted; a small one becomes HTML.
  std::string big = "{\\rtf1 " + std::string(2u << 20, 'a') + "}";
  board_sim::set_items({pb::Typed{{{std::string(pb::kTypeRTF), big}}}});
  std::optional<ClipboardContent> c = macos::read_pasteboard(board(), false);
  ASSERT_TRUE(c && c->rtf);
  EXPECT_FALSE(c->html);
  board_sim::set_items({pb::Typed{{{std::string(pb::kTypeRTF),
                                    "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 "
                                    "Caf\\'e9 &\\par second}"}}}});
  c = macos::read_pasteboard(board(), false);
  ASSERT_TRUE(c && c->html);
  EXPECT_NE(c->html_view().find("<p>Café &amp;</p>"), std::string_view::npos) << c->html_view();
  EXPECT_NE(c->html_view().find("<p>second</p>"), std::string_view::npos);

  // HTML over 4 MiB is dropped.
  board_sim::set_items(
      {pb::Typed{{{std::string(pb::kTypeString), "t"},
                  {std::string(pb::kTypeHTML), std::string((4u << 20) + 1, 'x')}}}});
  c = macos::read_pasteboard(board(), false);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->html);
  EXPECT_EQ(c->view(), "t");

  // A PNG over 32 MiB gives way to a TIFF that passes.
  std::vector<uint8_t> tiff = magick("-size 4x4 xc:blue tiff:-");
  std::string huge_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(MAX_IMAGE_BYTES, 'x');
  board_sim::set_items(
      {pb::Typed{{{std::string(pb::kTypePNG), huge_png},
                  {std::string(pb::kTypeTIFF), std::string(tiff.begin(), tiff.end())}}}});
  c = macos::read_pasteboard(board(), true);
  ASSERT_TRUE(c && c->image);
  EXPECT_EQ(c->image->width, 4u);
}

TEST_F(Formats, TiffsInBothByteOrdersBecomePngsThatPngcheckAccepts) {
  for (const char* endian : {"lsb", "msb"}) {
    const std::vector<uint8_t> tiff = magick(
        std::string("-size 7x5 gradient:red-blue -define tiff:endian=") + endian + " tiff:-");
    ASSERT_GT(tiff.size(), 8u) << endian;
    EXPECT_EQ(tiff[0], endian[0] == 'l' ? 'I' : 'M');
    EXPECT_EQ(macos::tiff_dimensions(tiff), (std::pair<uint32_t, uint32_t>{7, 5})) << endian;
    const std::optional<ClipboardImage> png = macos::tiff_to_png(tiff);
    ASSERT_TRUE(png) << endian;
    EXPECT_EQ(png->width, 7u);
    EXPECT_EQ(png->height, 5u);
    const std::string path =
        save(std::string(endian) + ".png",
             {reinterpret_cast<const char*>(png->png->data()), png->png->size()});
    EXPECT_EQ(run("pngcheck -q " + path + " >/dev/null; echo $?").out, "0\n") << endian;
    EXPECT_EQ(run("identify -format '%w %h' " + path).out, "7 5");
  }
}

// A header of the given size in a file of a few bytes.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a,
                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8)
      b.push_back(uint8_t(v >> s));
  return b;
}

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
std::vector<uint8_t> tiff_header(bool little, const std::vector<Entry>& entries) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b.push_back(uint8_t(little ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  };
  b.push_back(little ? 'I' : 'M');
  b.push_back(little ? 'I' : 'M');
  put(42, 2);
  put(8, 4);
  put(uint32_t(entries.size()), 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    if (e.type == 3) {
      put(e.value, 2);
      put(0, 2);
    } else if (e.type == 1) {
      b.push_back(uint8_t(e.value));
      put(0, 3);
    } else {
      put(e.value, 4);
    }
  }
  return b;
}

TEST_F(Formats, ImageHeadersAreCheckedBeforeAnyDecoding) {
  // 10,000 × 10,000 is 100,000,000 pixels, over 67,108,864: refused without an allocation.
  const std::vector<uint8_t> png = png_header(10000, 10000);
  const std::vector<uint8_t> tiff = tiff_header(true, {{256, 3, 1, 10000}, {257, 3, 1, 10000}});
  const size_t before = base::testing::allocation_count();
  const bool png_refused = !macos::png_image(png);
  const bool tiff_refused = !macos::tiff_to_png(tiff);
  EXPECT_EQ(base::testing::allocation_count() - before, 0u);
  EXPECT_TRUE(png_refused);
  EXPECT_TRUE(tiff_refused);
  EXPECT_TRUE(macos::png_image(png_header(8192, 8192))) << "exactly the largest image";
  EXPECT_FALSE(macos::png_image(png_header(0, 5)));
}

TEST_F(Formats, TiffDirectoryRules) {
  using Dims = std::optional<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* name;
    bool little;
    std::vector<Entry> entries;
    Dims want;
  };
  const std::vector<Case> cases = {
      {"short and long", true, {{256, 3, 1, 640}, {257, 4, 1, 480}}, std::pair{640u, 480u}},
      {"big-endian byte", false, {{256, 1, 1, 9}, {257, 3, 1, 7}}, std::pair{9u, 7u}},
      {"a later entry replaces",
       true,
       {{256, 3, 1, 1}, {257, 3, 1, 2}, {256, 3, 1, 3}},
       std::pair{3u, 2u}},
      {"a count of two is unusable", true, {{256, 3, 2, 5}, {257, 3, 1, 5}}, std::nullopt},
      {"a rational is unusable", true, {{256, 5, 1, 5}, {257, 3, 1, 5}}, std::nullopt},
      {"a missing height", true, {{256, 3, 1, 5}}, std::nullopt},
      {"a zero width", true, {{256, 3, 1, 0}, {257, 3, 1, 5}}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(macos::tiff_dimensions(tiff_header(c.little, c.entries)), c.want) << c.name;
  // Entries cut off by the end of the data are not read.
  std::vector<uint8_t> cut = tiff_header(true, {{256, 3, 1, 5}, {257, 3, 1, 5}});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(macos::tiff_dimensions(cut), std::nullopt);
  EXPECT_EQ(macos::tiff_dimensions(testing::bytes_of("II*\0\xff\xff\xff\x0f")), std::nullopt);
}

}  // namespace
}  // namespace formats_test
}  // namespace quon::clipboard
