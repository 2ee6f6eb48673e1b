// One item of a dragging pasteboard (NSPasteboardItem): the type identifiers it offers and the
// strings it holds for them, and NSURL's view of a file URL string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os::appkit {

struct DraggingItem {
  std::vector<std::string> types;
  std::vector<std::pair<std::string, std::string>> strings;          // type, string
  std::vector<std::pair<std::string, std::vector<uint8_t>>> data{};  // type, bytes

  bool has_type(std::string_view type) const;
  // stringForType:; none when the item holds no string for the type.
  std::optional<std::string> string_for_type(std::string_view type) const;
  // dataForType:; none when the item holds no data for the type.
  std::optional<std::vector<uint8_t>> data_for_type(std::string_view type) const;
};

// URLWithString:, filePathURL and path: the file path a "file:" URL names, percent escapes
// decoded; none for a string that is no URL or a URL of another scheme or host.
std::optional<std::string> file_path_of_url(std::string_view url);

}  // namespace os::appkit
