// The simulated general pasteboard: its content, its change count and failure injection for
// each operation of the pasteboard layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/pasteboard.h"

namespace os::sim::pasteboard {

enum class Op { Open, ReadText, ReadImage, ReadItems, WriteText, WriteImage, WriteItems, Clear };

inline constexpr int kAlways = -1;

// The next `times` calls of the operation (every call with kAlways) fail with the reason.
void inject_failure(Op op, std::string reason, int times = kAlways);
void clear_failures();

// Another application (or the user) replaces the content; no failure injection applies.
void set_items(std::vector<os::appkit::pasteboard::Item> items);
void set_text(std::string text);

std::vector<os::appkit::pasteboard::Item> items();
int64_t change_count();

// For the pasteboard layer: consumes one injected failure of the operation, if any.
std::optional<std::string> take_failure(Op op);

}  // namespace os::sim::pasteboard
