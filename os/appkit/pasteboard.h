// The general pasteboard: typed items (plain text, images, other kinds), read and written
// the way AppKit's general pasteboard is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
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

// One item with several typed representations, as written through `write_objects`.
struct Typed {
  std::vector<Data> representations;
  friend bool operator==(const Typed&, const Typed&) = default;
  const Data* find(std::string_view type) const;
};

using Item = std::variant<Text, Image, Data, Typed>;

// Type identifiers.
inline constexpr std::string_view kTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kTypeHTML = "public.html";
inline constexpr std::string_view kTypeRTF = "public.rtf";
inline constexpr std::string_view kTypePNG = "public.png";
inline constexpr std::string_view kTypeTIFF = "public.tiff";
inline constexpr std::string_view kTypeFileURL = "public.file-url";
// Marks content that clipboard-history tools skip.
inline constexpr std::string_view kConcealedType = "org.nspasteboard.ConcealedType";

// The item's plain text: a text item's, or a typed item's string representation.
std::optional<std::string> text_of(const Item& item);
// The item's representation of the type; a text item has the string type.
std::optional<std::string> data_of(const Item& item, std::string_view type);

// A pasteboard item being built; each setter may be refused.
class PasteboardItem {
 public:
  bool set_string(std::string_view value, std::string_view type);
  bool set_data(std::string_view bytes, std::string_view type);
  Typed typed;
};

// NSURL fileURLWithPath: and absoluteString: a file URL's text for an absolute path.
std::optional<std::string> file_url_string(std::string_view path);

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
  // A text kept out of clipboard history when asked: it then carries the concealed type too.
  std::expected<void, Error> write_text(std::string_view text, bool exclude_from_history);
  std::expected<void, Error> write_image(const Image& image);
  std::expected<void, Error> write_items(std::vector<Item> items);
  std::expected<void, Error> clear();

  // Grows by one with every change of the content, by anyone.
  int64_t change_count() const;

  // The typed side: the first item's representation of a type; every item's of one type, in
  // item order; emptying the content (the new change count); writing built items (false when
  // refused).
  std::optional<std::string> data_for_type(std::string_view type) const;
  std::vector<std::optional<std::string>> items_data_for_type(std::string_view type) const;
  int64_t clear_contents();
  bool write_objects(std::vector<PasteboardItem> items);

 private:
  friend std::expected<Pasteboard, Error> general();
  Pasteboard() = default;
};

// Opens the general pasteboard.
std::expected<Pasteboard, Error> general();

}  // namespace os::appkit::pasteboard
