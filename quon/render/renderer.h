// The per-window instanced compositor: one uber pipeline per target format, the glyph and image
// atlases on the GPU, and the frame's instances uploaded by difference through the staging belt.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quon/display/instance.h"
#include "quon/gpu/gpu.h"
#include "quon/gpu/staging.h"
#include "quon/media/image_pages.h"
#include "quon/render/uber.h"
#include "quon/text/atlas.h"

namespace quon::media {
enum class PixelsAlign : uint8_t;
struct NativeSurfaceState;
}  // namespace quon::media

namespace quon::render::surface {
class SurfaceRenderer;
}

namespace quon::render {

using Instance = display::Instance;

inline constexpr float kKindLayer = 8;
inline constexpr float kKindLayerEnd = 9;

// One native-surface draw of the frame (video and other outside frames), drawn between
// instances: its box, corner radii (TL TR BR BL), clip (left, top, right, bottom) and packed
// fade words as the surface shader reads them, and how the frame is fitted into the box.
struct SurfaceDraw {
  std::array<float, 4> rect{};  // x, y, width, height, device pixels
  std::array<float, 4> radii{};
  std::array<float, 4> clip = {-1000000, -1000000, 1000000, 1000000};
  std::array<uint32_t, 4> fade{};
  std::shared_ptr<media::NativeSurfaceState> surface;
  bool natural = false;                         // shown at its own size, cropped to the box
  media::PixelsAlign horizontal{}, vertical{};  // start, centre or end
  uint32_t tag = 0;
  float opacity = 1;
  bool cover = false;     // scaled to cover the box rather than to fit in it
  uint32_t position = 0;  // the instance index before which it is drawn
};

// The painted surface draws as the renderer takes them. The paint settings' fit word holds
// the horizontal alignment in bits 0-1 and the vertical in bits 2-3 (0 centre, 1 start, 2 end)
// and the natural flag in bit 4; the fit mode byte is the element's fit (1 covers); the mode
// byte is the tag.
std::vector<SurfaceDraw> surface_draws(std::span<const display::SurfaceDraw> painted);

// A frame's submission made ready on the renderer's thread, to run on another: it finishes the
// encoder, submits it, then asks for the drawn surfaces' completion reports.
struct Submission {
  gpu::Queue queue;
  gpu::CommandEncoder encoder;
  std::function<void()> after;
  // Raised when the work could not be submitted: the renderer then knows no drawable's content.
  std::shared_ptr<std::atomic<bool>> refused{};
  std::expected<uint64_t, gpu::Error> run();
};

// What a batch binds: an image page (with the primary glyph texture) or an extra glyph page.
struct BatchBind {
  enum class Kind : uint8_t { ImagePage, GlyphPage } kind = Kind::ImagePage;
  uint32_t page = 0;
  friend bool operator==(const BatchBind&, const BatchBind&) = default;
};

struct Batch {
  uint32_t begin = 0, end = 0;  // instance range [begin, end)
  BatchBind bind{};
};

struct EffectSlot {
  uint32_t index = 0;
  Instance record{};
};

// What the last prepare and upload_images did: bytes queued on the belt by destination, and
// whether the plan was rebuilt.
struct PrepareStats {
  bool plan_rebuilt = false;
  uint64_t instance_bytes = 0;
  uint32_t instance_runs = 0;
  uint64_t glyph_bytes = 0;
  uint64_t image_bytes = 0;
  uint64_t globals_bytes = 0;
};

// Frames draw_kept drew in part: those that kept an underlay of the records that did not
// change, and those that copied their region back from one and drew only the rest.
struct KeptFigures {
  uint64_t underlays_kept = 0;
  uint64_t underlays_used = 0;
};

// The layer plan of the last frame: live targets and their bytes, the passes encoding recorded
// into them, the targets ever created, the bytes counted against the cache budget and the
// pool of spare targets.
struct LayerStats {
  uint32_t targets = 0;
  uint64_t bytes = 0;
  uint32_t passes = 0;
  uint32_t created = 0;
  uint64_t cached_bytes = 0;
  uint32_t pooled = 0;
  uint64_t pooled_bytes = 0;
};

// One layer of the last plan as tests and statistics see it.
struct LayerView {
  std::array<float, 4> bounds;  // origin and size in pixels
  float opacity;
  bool draw;
  bool has_target;
  uint32_t target_id;
  uint32_t texture_width, texture_height;
  uint32_t blur_passes;
};

// GPU springs the renderer was made with: nodes and one node index per instance.
struct Springs {
  std::vector<uber::SpringNode> nodes;
  std::vector<uint32_t> ids;
};

// A frame timing request: the query set and the index i the frame's beginning timestamp goes
// to (the first pass of the frame); the end of the main pass goes to i + 1.
struct FrameTiming {
  gpu::QuerySet set;
  uint32_t index = 0;
};

class Renderer {
 public:
  static constexpr uint32_t kGlyphPageSize = 2048;
  static constexpr uint32_t kInitialCapacity = 256;

  // Renderer::new: construction without GPU springs.
  static std::expected<Renderer, gpu::Error> create(const gpu::Device& device,
                                                    gpu::TextureFormat format);
  // The construction routine behind create(), optionally with GPU springs.
  static std::expected<Renderer, gpu::Error> build(const gpu::Device& device,
                                                   gpu::TextureFormat format,
                                                   std::optional<Springs> springs);

  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  // Makes `format` the primary format (reusing a pipeline already built for it).
  std::expected<void, gpu::Error> set_format(const gpu::Device& device, gpu::TextureFormat format);
  // Makes sure `format` has a pipeline without changing the primary one.
  std::expected<void, gpu::Error> add_format(const gpu::Device& device, gpu::TextureFormat format);

  // Mirrors the image atlas's pages into "image atlas" textures, uploading dirty rows.
  void upload_images(const gpu::Device& device, const gpu::Queue& queue, media::ImagePages& atlas);
  // Hands the frame's native-surface draws over and computes their projections.
  void prepare_surfaces(const gpu::Device& device, const gpu::Queue& queue,
                        std::span<const SurfaceDraw> draws, uint32_t width, uint32_t height);
  // Uploads what changed of the frame and plans its batches and effect slots.
  void prepare(const gpu::Device& device, const gpu::Queue& queue, text::Atlas& atlas,
               std::span<const Instance> instances, uint32_t width, uint32_t height);

  // Records the prepared frame into `target` (of `format`): the belt's uploads and the layer
  // pre-pass, then the "frame" pass, cleared to `clear`. Stops with "Renderer::add_format
  // first" when the format has no pipeline.
  std::expected<void, gpu::Error> draw(const gpu::CommandEncoder& encoder,
                                       const gpu::TextureView& target, gpu::TextureFormat format,
                                       std::optional<gpu::Color> clear);
  // As draw, into a texture the frame may copy from (backdrop blur records need that).
  std::expected<void, gpu::Error> draw(const gpu::CommandEncoder& encoder,
                                       const gpu::Texture& target, std::optional<gpu::Color> clear);
  // As draw, into a drawable whose texture `kept` keeps what was last drawn into it: only the
  // pixels that changed since the frame it holds are drawn, cleared to `clear` first, and the
  // rest is kept. A frame the renderer cannot bound (layers, effects, native surfaces, new
  // uploads, GPU springs), or a drawable it has not drawn, is drawn whole.
  std::expected<void, gpu::Error> draw_kept(const gpu::CommandEncoder& encoder,
                                            const gpu::Texture& kept,
                                            const gpu::TextureView& target,
                                            gpu::TextureFormat format, gpu::Color clear);
  // The pixels (x, y, width, height) the last draw_kept drew; std::nullopt when it drew whole.
  std::optional<std::array<uint32_t, 4>> kept_region() const;
  // How the frames drawn in part were drawn so far.
  KeptFigures kept_figures() const;
  // Kept drawables no longer hold what this renderer drew (another drew into them).
  void forget_kept();
  // As draw, loading the target's content instead of clearing it.
  std::expected<void, gpu::Error> draw_over(const gpu::CommandEncoder& encoder,
                                            const gpu::TextureView& target,
                                            gpu::TextureFormat format);
  // The common body: `clear` empty loads the content; `size` is the target's size in pixels.
  std::expected<void, gpu::Error> encode(const gpu::CommandEncoder& encoder,
                                         const gpu::TextureView& target, gpu::TextureFormat format,
                                         std::optional<gpu::Color> clear,
                                         std::pair<uint32_t, uint32_t> size,
                                         const gpu::Texture* texture = nullptr,
                                         std::optional<FrameTiming> timing = std::nullopt);
  // Draws instances [start, end) of the prepared frame into a caller's open pass; the range
  // must not cut a layer scope ("draw_range must not split a layer scope").
  void draw_range(gpu::RenderPassEncoder& pass, gpu::TextureFormat format, uint32_t start,
                  uint32_t end);
  // Records the belt's pending uploads into the host's encoder before it is finished.
  void before_submit(const gpu::CommandEncoder& encoder);
  // before_submit, then finishes the encoder and submits its one command buffer.
  std::expected<uint64_t, gpu::Error> submit(const gpu::Queue& queue,
                                             const gpu::CommandEncoder& encoder);
  // submit's work for another thread, whose poll then delivers the surfaces' completions. The
  // submission reports of drawn surfaces are made here.
  Submission hand_over(const gpu::Queue& queue, const gpu::CommandEncoder& encoder);

  LayerStats layer_stats() const;
  std::vector<LayerView> layer_plan() const;

  // The state a frame left, for statistics and tests.
  gpu::TextureFormat primary_format() const;
  bool not_srgb() const;
  // Whether the uber pipeline was taken from the embedded Metal library rather than built
  // from WGSL.
  bool uber_built_in() const;
  void set_srgb_blend(bool on);
  bool srgb_blend() const;
  uint32_t draw_count() const;
  uint32_t capacity() const;
  bool plan_valid() const;
  bool has_layers() const;
  const std::vector<Batch>& batches() const;
  const std::vector<EffectSlot>& effects() const;
  const PrepareStats& stats() const;
  size_t extra_glyph_pages() const;
  uint64_t page_generation() const;
  size_t image_pages() const;
  uint64_t serial() const;
  bool has_surface_renderer() const;
  surface::SurfaceRenderer* surface_renderer();
  // Projections (width, height, origin x, origin y) of the surface draws prepared last.
  const std::vector<std::array<float, 4>>& surface_projections() const;
  // The "instances" buffer, the primary glyph texture, the image texture of a page.
  const gpu::Buffer& instance_buffer() const;
  const gpu::Texture& glyph_texture() const;
  const gpu::Texture* image_texture(size_t page) const;
  const gpu::ShaderModule& module() const;
  // The uber pipeline for a format, primary or added; nullptr when it has none.
  const gpu::RenderPipeline* pipeline(gpu::TextureFormat format) const;

 private:
  struct State;
  explicit Renderer(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// Renderer serials come from one process-wide counter.
uint64_t next_renderer_serial();

// QUON_DISABLE_METALLIB set to "1", "true", "TRUE" or "yes".
bool metallib_disabled();

}  // namespace quon::render
