// The drag image of a drag-out and its start: a picture of the dragged element read back from
// the window's frame, the item's own image or that picture flattened onto the item's
// background, and the hand-over to the platform's drag source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "os/window/window.h"
#include "quon/element/drag_item.h"
#include "quon/gpu/gpu.h"
#include "quon/platform/drag_out.h"
#include "quon/render/device_choice.h"
#include "quon/render/renderer.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/window/host_runtime.h"

namespace quon::window::drag_out {

// RGBA8 pixels (straight alpha, rows packed) as PNG bytes with an sRGB chunk (perceptual);
// none for an empty image or a byte count that does not match the size.
std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height,
                                               std::span<const uint8_t> rgba);

// The window's prepared frame drawn again into an offscreen texture of the target size in
// `format`, cleared to `clear`, and the element's rectangle (x, y, width, height in points at
// `scale`) read back as a PNG placed over the element. None for a format other than RGBA8 or
// BGRA8 (plain or sRGB), a rectangle that leaves no pixel inside the target, or a failed
// readback or encoding.
std::optional<element::DragImage> snapshot(const gpu::Device& device, const gpu::Queue& queue,
                                           render::Renderer& renderer, uint32_t target_width,
                                           uint32_t target_height, gpu::TextureFormat format,
                                           std::array<float, 4> clear, std::array<float, 4> rect,
                                           float scale);

// Un-premultiplies straight from the framebuffer: each colour byte c of a pixel whose alpha a
// is 1 to 254 becomes min((255 c + a / 2) / a, 255); alpha 0 and 255 stay as they are.
void unpremultiply(std::span<uint8_t> rgba);

// The image the drag shows: the item's own (its bytes copied), else the snapshot, else none;
// with the item's background, flattened onto it in linear light (opaque, same size and
// placement). An image that cannot be decoded or encoded again stays as it was.
std::optional<element::DragImage> drag_image(const element::DragItem& item,
                                             std::optional<element::DragImage> snapshot);

// Starts the drag-out: the drag image as drag_image chooses it, then the platform's drag
// source with the request; `done` hears the outcome once.
void begin(const os::window::Window& window, runtime::host::drag_out::Request request,
           std::optional<element::DragImage> snapshot, platform::drag_out::OutcomeHandler done);

// What a host pictures the dragged element with: its GPU, its renderer holding the window's
// prepared frame, and the window surface's configuration.
struct Canvas {
  const render::Gpu* gpu = nullptr;
  render::Renderer* renderer = nullptr;
  const gpu::SurfaceConfiguration* config = nullptr;
};

// The native drag-outs a host started: one is in progress from its start until its outcome
// comes, or until the system lets go of a session that never told its end.
class Sessions {
 public:
  bool in_progress() const;

 private:
  friend bool start(HostRuntime&, const os::window::Window*,
                    const std::function<std::optional<Canvas>()>&, std::function<void()>,
                    Sessions*);
  // Started and not yet ended; shared with each outcome's handler.
  std::shared_ptr<uint32_t> waiting_ = std::make_shared<uint32_t>(0);
};

// The hosts' drag-out step after a pointer batch: takes the runtime's pending request, if any.
// Without a window the drag-out ends at once as none. Otherwise an item without an image of its
// own is pictured from the canvas `canvas` gives (asked only then; none: no picture), and the
// native drag starts from the window. The outcome joins the runtime's outcome list and `wake`
// runs, so that a turn hands it to the element without waiting for more input. `sessions`, when
// given, counts the drag-out while it is in progress. True when a request was taken.
bool start(HostRuntime& rt, const os::window::Window* window,
           const std::function<std::optional<Canvas>()>& canvas, std::function<void()> wake,
           Sessions* sessions = nullptr);

}  // namespace quon::window::drag_out
