// Pasteboard formats of the worker's system clipboard.
#include "quon/clipboard/macos.h"

#include <cstring>
#include <memory>
#include <vector>

#include "os/appkit/attributed_string.h"
#include "os/appkit/bitmap_image_rep.h"
#include "os/appkit/dragging_item.h"
#include "quon/clipboard/native.h"
#include "quon/edit/html.h"

namespace quon::clipboard::macos {

namespace pb = os::appkit::pasteboard;

namespace macos_detail {

std::string refused(std::string_view what) {
  return "the pasteboard refused the " + std::string(what);
}

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string_view chars_of(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const edit::html::Utf8Char c = edit::html::decode_utf8(s, i);
    if (c.cp == 0xFFFD && s.substr(i, 3) != "\xEF\xBF\xBD") return false;
    i += c.len;
  }
  return true;
}

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
ZeroingText lossy_utf8(std::string_view s) {
  ZeroingText out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const edit::html::Utf8Char c = edit::html::decode_utf8(s, i);
    if (c.cp == 0xFFFD) {
      static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
      out.insert(out.end(), kReplacement.begin(), kReplacement.end());
    } else {
      out.insert(out.end(), s.begin() + i, s.begin() + i + c.len);
    }
    i += c.len;
  }
  return out;
}

// Wipes a temporary std::string copy of clipboard text.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i)
    p[i] = 0;
  s.clear();
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class SystemBoard final : public native::Backend {
 public:
  explicit SystemBoard(Pasteboard board) : board_(std::move(board)) {}
  int64_t change_count() override { return board_.change_count(); }
  std::optional<ZeroingText> plain_text() override { return read_plain_text(board_); }
  std::expected<void, std::string> clear() override { return macos::clear(board_); }
  std::expected<void, std::string> write(const ClipboardWrite& w) override {
    return macos::write(board_, w);
  }
  std::optional<ClipboardContent> read(bool files_and_images) override {
    return read_pasteboard(board_, files_and_images);
  }

 private:
  Pasteboard board_;
};

}  // namespace macos_detail

namespace md = macos_detail;

std::string with_charset(std::string_view html) {
  const size_t window = std::min(html.size(), kCharsetWindow);
  constexpr std::string_view kWord = "charset";
  for (size_t i = 0; i + kWord.size() <= window; ++i)
    if (edit::html::ascii_iequals(html.substr(i, kWord.size()), kWord)) return std::string(html);
  return "<meta charset=\"utf-8\">" + std::string(html);
}

std::expected<void, std::string> write(Pasteboard& board, const ClipboardWrite& w) {
  const ClipboardContent& c = w.content;
  if (w.clear_after || c.text_only()) {
    if (auto ok = board.write_text(c.view(), w.clear_after.has_value()); !ok)
      return std::unexpected(ok.error().message());
    return {};
  }
  std::vector<pb::PasteboardItem> items(std::max<size_t>(1, c.files.size()));
  pb::PasteboardItem& first = items[0];
  if (!c.text.empty() || (!c.html && !c.rtf && !c.image && c.files.empty())) {
    if (!first.set_string(c.view(), pb::kTypeString)) return std::unexpected(md::refused("text"));
  }
  if (c.html) {
    std::string html = with_charset(c.html_view());
    const bool set = first.set_string(html, pb::kTypeHTML);
    md::wipe(html);
    if (!set) return std::unexpected(md::refused("HTML"));
  }
  if (c.rtf && !first.set_data(c.rtf_view(), pb::kTypeRTF))
    return std::unexpected(md::refused("RTF"));
  if (c.image) {
    const std::vector<uint8_t>& png = *c.image->png;
    std::optional<os::appkit::BitmapImageRep> rep =
        os::appkit::BitmapImageRep::image_rep_with_data(png);
    std::optional<std::vector<uint8_t>> tiff;
    if (rep) tiff = rep->tiff_representation();
    if (!tiff) return std::unexpected(std::string("the image didn't convert to TIFF"));
    if (!first.set_data(md::chars_of(png), pb::kTypePNG) ||
        !first.set_data(md::chars_of(*tiff), pb::kTypeTIFF))
      return std::unexpected(md::refused("image"));
  }
  for (size_t i = 0; i < c.files.size(); ++i) {
    if (!md::valid_utf8(c.files[i])) return std::unexpected(md::refused("file"));
    const std::optional<std::string> url = pb::file_url_string(c.files[i]);
    if (!url || !items[i].set_string(*url, pb::kTypeFileURL))
      return std::unexpected(md::refused("file"));
  }
  board.clear_contents();
  if (!board.write_objects(std::move(items))) return std::unexpected(md::refused("content"));
  return {};
}

std::optional<ClipboardContent> read_pasteboard(const Pasteboard& board,
                                                bool include_files_and_images) {
  std::optional<std::string> text = board.data_for_type(pb::kTypeString);
  std::optional<std::string> html = board.data_for_type(pb::kTypeHTML);
  if (html && (html->empty() || html->size() > kMaxHtmlBytes)) {
    md::wipe(*html);
    html.reset();
  }
  std::optional<std::string> rtf = board.data_for_type(pb::kTypeRTF);
  if (rtf && (rtf->empty() || rtf->size() > kMaxRtfBytes)) {
    md::wipe(*rtf);
    rtf.reset();
  }
  std::optional<ClipboardImage> image;
  std::vector<std::string> files;
  if (include_files_and_images) {
    if (std::optional<std::string> png = board.data_for_type(pb::kTypePNG);
        png && !png->empty() && png->size() <= MAX_IMAGE_BYTES)
      image = png_image(md::bytes_of(*png));
    if (!image) {
      if (std::optional<std::string> tiff = board.data_for_type(pb::kTypeTIFF);
          tiff && !tiff->empty() && tiff->size() <= kMaxTiffBytes)
        image = tiff_to_png(md::bytes_of(*tiff));
    }
    for (const std::optional<std::string>& url : board.items_data_for_type(pb::kTypeFileURL)) {
      if (!url) continue;
      if (std::optional<std::string> path = os::appkit::file_path_of_url(*url))
        files.push_back(*path);
    }
  }
  if (!text && !html && !rtf && !image && files.empty()) return std::nullopt;
  ClipboardContent c;
  if (!html && rtf && rtf->size() <= kMaxRtfConverted) {
    if (std::optional<os::appkit::AttributedString> s =
            os::appkit::AttributedString::init_with_rtf(*rtf)) {
      std::optional<std::string> converted = s->html_data();
      if (converted && converted->size() <= kMaxHtmlBytes && md::valid_utf8(*converted))
        c.html = zeroing(*converted);
      if (converted) md::wipe(*converted);
    }
  }
  if (text) {
    c.text = zeroing(*text);
    md::wipe(*text);
  }
  if (html) {
    c.html = zeroing(*html);
    md::wipe(*html);
  }
  if (rtf) {
    c.rtf = md::lossy_utf8(*rtf);
    md::wipe(*rtf);
  }
  c.image = std::move(image);
  c.files = std::move(files);
  return c;
}

std::optional<ZeroingText> read_plain_text(const Pasteboard& board) {
  std::expected<std::string, pb::Error> text = board.read_text();
  if (!text) return std::nullopt;
  ZeroingText out = zeroing(*text);
  md::wipe(*text);
  return out;
}

std::expected<void, std::string> clear(Pasteboard& board) {
  if (auto ok = board.clear(); !ok) return std::unexpected(ok.error().message());
  return {};
}

std::optional<ClipboardImage> png_image(std::span<const uint8_t> b) {
  static constexpr uint8_t kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 24 || b.size() > MAX_IMAGE_BYTES) return std::nullopt;
  if (std::memcmp(b.data(), kSig, 8) != 0 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const uint32_t w = md::be32(b.data() + 16);
  const uint32_t h = md::be32(b.data() + 20);
  if (w == 0 || h == 0 || uint64_t(w) * h > kMaxPixels) return std::nullopt;
  return ClipboardImage{std::make_shared<const std::vector<uint8_t>>(b.begin(), b.end()), w, h};
}

std::optional<std::pair<uint32_t, uint32_t>> tiff_dimensions(std::span<const uint8_t> b) {
  if (b.size() < 8 || b.size() > kMaxTiffBytes) return std::nullopt;
  bool little;
  if (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) {
    little = true;
  } else if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) {
    little = false;
  } else {
    return std::nullopt;
  }
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8
                  : uint32_t(b[at]) << 8 | uint32_t(b[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const uint64_t dir = u32(4);
  if (dir + 2 > b.size()) return std::nullopt;
  const size_t count = std::min<size_t>(u16(size_t(dir)), kMaxTiffEntries);
  std::optional<uint32_t> dims[2];
  bool usable[2] = {true, true};
  for (size_t i = 0; i < count; ++i) {
    const uint64_t at = dir + 2 + 12 * uint64_t(i);
    if (at + 12 > b.size()) break;
    const uint32_t tag = u16(size_t(at));
    if (tag != 256 && tag != 257) continue;
    const int k = tag == 256 ? 0 : 1;
    const uint32_t type = u16(size_t(at) + 2);
    const uint32_t n = u32(size_t(at) + 4);
    const size_t value = size_t(at) + 8;
    dims[k].reset();
    usable[k] = true;
    if (n != 1) {
      usable[k] = false;
    } else if (type == 1) {
      dims[k] = b[value];
    } else if (type == 3) {
      dims[k] = u16(value);
    } else if (type == 4) {
      dims[k] = u32(value);
    } else {
      usable[k] = false;
    }
  }
  if (!usable[0] || !usable[1] || !dims[0] || !dims[1]) return std::nullopt;
  if (*dims[0] == 0 || *dims[1] == 0 || uint64_t(*dims[0]) * *dims[1] > kMaxPixels)
    return std::nullopt;
  return std::pair{*dims[0], *dims[1]};
}

std::optional<ClipboardImage> tiff_to_png(std::span<const uint8_t> b) {
  if (!tiff_dimensions(b)) return std::nullopt;
  std::optional<os::appkit::BitmapImageRep> rep =
      os::appkit::BitmapImageRep::image_rep_with_data(b);
  if (!rep || rep->pixels_wide() == 0 || rep->pixels_high() == 0 ||
      uint64_t(rep->pixels_wide()) * rep->pixels_high() > kMaxPixels)
    return std::nullopt;
  std::optional<std::vector<uint8_t>> png = rep->png_representation();
  if (!png || png->size() > MAX_IMAGE_BYTES) return std::nullopt;
  return png_image(*png);
}

}  // namespace quon::clipboard::macos

namespace quon::clipboard::native {

std::expected<std::unique_ptr<Backend>, std::string> open_system() {
  std::expected<os::appkit::pasteboard::Pasteboard, os::appkit::pasteboard::Error> board =
      os::appkit::pasteboard::general();
  if (!board) return std::unexpected(board.error().message());
  return std::make_unique<macos::macos_detail::SystemBoard>(std::move(*board));
}

}  // namespace quon::clipboard::native
