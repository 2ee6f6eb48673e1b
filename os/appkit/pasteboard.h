// The general pasteboard: typed items (plain text, images, other kinds), read and written
// the way AppKit's general pasteboard is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/error.h"

namespace os::appkit::pasteboard {

// The pasteboard's string type.
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

// An image as the clipboard layer hands it over: 8-bit RGBA, rows top to bottom.
struct Image {
  size_t width = 0;
  size_t height = 0;
  std::vector<uint8_t> bytes;
  friend bool operator==(const Image&, const Image&) = default;
};

// Any other kind, by its type identifier ("public.html", "public.rtf", "public.file-url", ...).
struct Data {
  std::string type;
  std::string bytes;
  friend bool operator==(const Data&, const Data&) = default;
};

using Item = std::variant<Text, Image, Data>;

using Error = os::Error;

// A handle to the general pasteboard. Every write replaces the whole content.
class Pasteboard {
 public:
  // The first plain text item; an error when there is none.
  std::expected<std::string, Error> read_text() const;
  // The first image item; an error when there is none.
  std::expected<Image, Error> read_image() const;
  std::expected<std::vector<Item>, Error> read_items() const;

  std::expected<void, Error> write_text(std::string_view text);
  std::expected<void, Error> write_image(const Image& image);
  std::expected<void, Error> write_items(std::vector<Item> items);
  std::expected<void, Error> clear();

  // Grows by one with every change of the content, by anyone.
  int64_t change_count() const;

 private:
  friend std::expected<Pasteboard, Error> general();
  Pasteboard() = default;
};

// Opens the general pasteboard.
std::expected<Pasteboard, Error> general();

}  // namespace os::appkit::pasteboard
