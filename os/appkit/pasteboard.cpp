// The general pasteboard over the simulated desktop's pasteboard.
#include "os/appkit/pasteboard.h"

#include <cstdint>

#include "os/appkit/sim.h"

namespace os::appkit::pasteboard {
namespace {

using sim::pasteboard::Op;

std::expected<void, Error> check(Op op) {
  if (auto reason = sim::pasteboard::take_failure(op)) return std::unexpected(Error(*reason));
  return {};
}

template <typename T>
std::expected<T, Error> first_of(const char* missing) {
  for (auto& item : sim::pasteboard::items()) {
    if (auto* found = std::get_if<T>(&item)) return std::move(*found);
  }
  return std::unexpected(Error(missing));
}

}  // namespace

std::expected<std::string, Error> Pasteboard::read_text() const {
  if (auto ok = check(Op::ReadText); !ok) return std::unexpected(ok.error());
  auto text = first_of<Text>("the pasteboard holds no text");
  if (!text) return std::unexpected(text.error());
  return std::move(text->text);
}

std::expected<Image, Error> Pasteboard::read_image() const {
  if (auto ok = check(Op::ReadImage); !ok) return std::unexpected(ok.error());
  return first_of<Image>("the pasteboard holds no image");
}

std::expected<std::vector<Item>, Error> Pasteboard::read_items() const {
  if (auto ok = check(Op::ReadItems); !ok) return std::unexpected(ok.error());
  return sim::pasteboard::items();
}

std::expected<void, Error> Pasteboard::write_text(std::string_view text) {
  if (auto ok = check(Op::WriteText); !ok) return ok;
  sim::pasteboard::set_items({Text{std::string(text)}});
  return {};
}

std::expected<void, Error> Pasteboard::write_image(const Image& image) {
  if (auto ok = check(Op::WriteImage); !ok) return ok;
  bool fits = image.width == 0 || image.height <= SIZE_MAX / 4 / image.width;
  if (!fits || image.bytes.size() != image.width * image.height * 4) {
    return std::unexpected(Error("image data does not match its size"));
  }
  sim::pasteboard::set_items({image});
  return {};
}

std::expected<void, Error> Pasteboard::write_items(std::vector<Item> items) {
  if (auto ok = check(Op::WriteItems); !ok) return ok;
  sim::pasteboard::set_items(std::move(items));
  return {};
}

std::expected<void, Error> Pasteboard::clear() {
  if (auto ok = check(Op::Clear); !ok) return ok;
  sim::pasteboard::set_items({});
  return {};
}

int64_t Pasteboard::change_count() const {
  return sim::pasteboard::change_count();
}

std::expected<Pasteboard, Error> general() {
  if (auto ok = check(Op::Open); !ok) return std::unexpected(ok.error());
  return Pasteboard();
}

}  // namespace os::appkit::pasteboard
