// The general pasteboard over the X11 CLIPBOARD selection, once the live window backend runs on
// X11: this process owns the selection after each write and serves its content to other clients
// in their targets; reads ask the owner; every change of owner, watched through XFixes, counts
// as a change of content. Until attached, the pasteboard is the simulated desktop's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/pasteboard.h"

namespace os::appkit::pasteboard::x11 {

// Connects to the display; an error text when the server cannot be reached or lacks XFixes.
std::expected<void, std::string> attach(const std::string& display);
void detach();
bool attached();

// The content as items: the items written here while this process owns the selection, else
// one item with each representation the owner offers in a target this layer knows.
std::vector<Item> items();
// The owner's plain text; none when there is no owner or it has no text.
std::optional<std::string> text();
// The owner's image (PNG), decoded.
std::optional<Image> image();
// Takes the selection with the items; an error text when the server does not give it.
std::expected<void, std::string> set_items(std::vector<Item> items);
int64_t change_count();

}  // namespace os::appkit::pasteboard::x11
