// The general pasteboard over the simulated desktop's pasteboard, or over the X11 CLIPBOARD
// selection once the live desktop is attached.
#include "os/appkit/pasteboard.h"

#include <cstdint>

#include "os/appkit/pasteboard_x11.h"
#include "os/appkit/sim.h"

namespace os::appkit::pasteboard {
namespace {

using sim::pasteboard::Op;

std::expected<void, Error> check(Op op) {
  if (auto reason = sim::pasteboard::take_failure(op)) return std::unexpected(Error(*reason));
  return {};
}

std::vector<Item> current_items() {
  return x11::attached() ? x11::items() : sim::pasteboard::items();
}

std::expected<void, Error> replace_items(std::vector<Item> items) {
  if (!x11::attached()) {
    sim::pasteboard::set_items(std::move(items));
    return {};
  }
  if (auto set = x11::set_items(std::move(items)); !set) return std::unexpected(Error(set.error()));
  return {};
}

template <typename T>
std::expected<T, Error> first_of(const char* missing) {
  for (auto& item : current_items()) {
    if (auto* found = std::get_if<T>(&item)) return std::move(*found);
  }
  return std::unexpected(Error(missing));
}

// Bytes a file URL's path keeps as they are; every other byte is percent-encoded.
bool path_byte_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
}

}  // namespace

const Data* Typed::find(std::string_view type) const {
  for (const Data& d : representations)
    if (d.type == type) return &d;
  return nullptr;
}

std::optional<std::string> text_of(const Item& item) {
  return data_of(item, kTypeString);
}

std::optional<std::string> data_of(const Item& item, std::string_view type) {
  if (const auto* t = std::get_if<Text>(&item)) {
    if (type == kTypeString) return t->text;
    return std::nullopt;
  }
  if (const auto* d = std::get_if<Data>(&item)) {
    if (d->type == type) return d->bytes;
    return std::nullopt;
  }
  if (const auto* typed = std::get_if<Typed>(&item)) {
    if (const Data* d = typed->find(type)) return d->bytes;
  }
  return std::nullopt;
}

bool PasteboardItem::set_string(std::string_view value, std::string_view type) {
  if (sim::pasteboard::take_failure(Op::SetString)) return false;
  typed.representations.push_back({std::string(type), std::string(value)});
  return true;
}

bool PasteboardItem::set_data(std::string_view bytes, std::string_view type) {
  if (sim::pasteboard::take_failure(Op::SetData)) return false;
  typed.representations.push_back({std::string(type), std::string(bytes)});
  return true;
}

std::optional<std::string> file_url_string(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string url = "file://";
  for (unsigned char c : path) {
    if (path_byte_plain(c)) {
      url += char(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::expected<std::string, Error> Pasteboard::read_text() const {
  if (auto ok = check(Op::ReadText); !ok) return std::unexpected(ok.error());
  if (x11::attached()) {
    if (std::optional<std::string> text = x11::text()) return std::move(*text);
    return std::unexpected(Error("the pasteboard holds no text"));
  }
  for (const Item& item : sim::pasteboard::items())
    if (std::optional<std::string> text = text_of(item)) return std::move(*text);
  return std::unexpected(Error("the pasteboard holds no text"));
}

std::expected<Image, Error> Pasteboard::read_image() const {
  if (auto ok = check(Op::ReadImage); !ok) return std::unexpected(ok.error());
  if (x11::attached()) {
    if (std::optional<Image> image = x11::image()) return std::move(*image);
    return std::unexpected(Error("the pasteboard holds no image"));
  }
  return first_of<Image>("the pasteboard holds no image");
}

std::expected<std::vector<Item>, Error> Pasteboard::read_items() const {
  if (auto ok = check(Op::ReadItems); !ok) return std::unexpected(ok.error());
  return current_items();
}

std::expected<void, Error> Pasteboard::write_text(std::string_view text) {
  if (auto ok = check(Op::WriteText); !ok) return ok;
  return replace_items({Text{std::string(text)}});
}

std::expected<void, Error> Pasteboard::write_text(std::string_view text,
                                                  bool exclude_from_history) {
  if (!exclude_from_history) return write_text(text);
  if (auto ok = check(Op::WriteText); !ok) return ok;
  return replace_items(
      {Typed{{{std::string(kTypeString), std::string(text)}, {std::string(kConcealedType), ""}}}});
}

std::expected<void, Error> Pasteboard::write_image(const Image& image) {
  if (auto ok = check(Op::WriteImage); !ok) return ok;
  bool fits = image.width == 0 || image.height <= SIZE_MAX / 4 / image.width;
  if (!fits || image.bytes.size() != image.width * image.height * 4) {
    return std::unexpected(Error("image data does not match its size"));
  }
  return replace_items({image});
}

std::expected<void, Error> Pasteboard::write_items(std::vector<Item> items) {
  if (auto ok = check(Op::WriteItems); !ok) return ok;
  return replace_items(std::move(items));
}

std::expected<void, Error> Pasteboard::clear() {
  if (auto ok = check(Op::Clear); !ok) return ok;
  return replace_items({});
}

int64_t Pasteboard::change_count() const {
  return x11::attached() ? x11::change_count() : sim::pasteboard::change_count();
}

std::optional<std::string> Pasteboard::data_for_type(std::string_view type) const {
  for (const Item& item : current_items())
    if (std::optional<std::string> d = data_of(item, type)) return d;
  return std::nullopt;
}

std::vector<std::optional<std::string>> Pasteboard::items_data_for_type(
    std::string_view type) const {
  std::vector<std::optional<std::string>> out;
  for (const Item& item : current_items())
    out.push_back(data_of(item, type));
  return out;
}

int64_t Pasteboard::clear_contents() {
  (void)replace_items({});
  return change_count();
}

bool Pasteboard::write_objects(std::vector<PasteboardItem> items) {
  if (sim::pasteboard::take_failure(Op::WriteObjects)) return false;
  std::vector<Item> written;
  for (PasteboardItem& i : items)
    written.emplace_back(std::move(i.typed));
  return replace_items(std::move(written)).has_value();
}

std::expected<Pasteboard, Error> general() {
  if (auto ok = check(Op::Open); !ok) return std::unexpected(ok.error());
  return Pasteboard();
}

}  // namespace os::appkit::pasteboard
