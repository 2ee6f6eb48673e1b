// The system-pasteboard side of the worker: which pasteboard types a copy is written as and
// on which items, which are preferred when reading, the size limits, the conversions (RTF to
// HTML, TIFF to PNG) and the error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "os/appkit/pasteboard.h"
#include "quon/clipboard/clipboard.h"

namespace quon::clipboard::macos {

inline constexpr size_t kMaxTiffBytes = size_t(256) << 20;
inline constexpr uint64_t kMaxPixels = uint64_t(64) << 20;
inline constexpr size_t kMaxHtmlBytes = size_t(4) << 20;
inline constexpr size_t kMaxRtfBytes = size_t(4) << 20;
inline constexpr size_t kMaxRtfConverted = size_t(1) << 20;
inline constexpr size_t kCharsetWindow = 1024;
inline constexpr size_t kMaxTiffEntries = 4096;

using os::appkit::pasteboard::Pasteboard;

// Writes the content: concealed plain text for held copies and text-only content, else
// items with every flavour; an error text when the pasteboard refuses.
std::expected<void, std::string> write(Pasteboard& board, const ClipboardWrite& write);
// Everything readable; none when the pasteboard holds nothing this reads.
std::optional<ClipboardContent> read_pasteboard(const Pasteboard& board,
                                                bool include_files_and_images);
std::optional<ZeroingText> read_plain_text(const Pasteboard& board);
std::expected<void, std::string> clear(Pasteboard& board);

// The HTML as written: a UTF-8 charset declaration first unless one is named near its start.
std::string with_charset(std::string_view html);
// The image when the bytes are a PNG whose header passes the checks; nothing is decoded.
std::optional<ClipboardImage> png_image(std::span<const uint8_t> bytes);
// A TIFF whose directory announces an acceptable size, decoded and encoded as PNG.
std::optional<ClipboardImage> tiff_to_png(std::span<const uint8_t> bytes);
// The width and height a TIFF's first directory gives; none when unusable.
std::optional<std::pair<uint32_t, uint32_t>> tiff_dimensions(std::span<const uint8_t> bytes);

}  // namespace quon::clipboard::macos
