// Whether an overlay panel is on screen: show and hide with fades whose completions act only
// while no later show or hide took over (each bumps a generation), capture exclusion that
// holds while the panel is shown or fading out, the Spaces reset that brings a panel visible on
// another Space to the active one, and prewarm tokens that order the panel in invisibly so that
// a frame can be drawn before its first real show. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quon::platform {

// NSWindowSharingNone and NSWindowSharingReadOnly.
inline constexpr uint8_t kSharingNone = 0;
inline constexpr uint8_t kSharingReadOnly = 1;
// NSWindowCollectionBehaviorCanJoinAllSpaces.
inline constexpr uint64_t kCanJoinAllSpaces = 1;
// Every Space, stationary, out of the window cycle, beside full-screen windows and over every
// application.
inline constexpr uint64_t kOverlayCollectionBehavior = 262481;

// What presence reads and sets of the panel.
struct PresenceWindow {
  std::function<bool()> is_visible;
  std::function<bool()> is_on_active_space;
  std::function<void()> order_front_regardless;
  std::function<void()> order_out;
  std::function<void(double)> set_alpha;
  // The alpha through the panel's animator, inside the current animation group.
  std::function<void(double)> set_animator_alpha;
  std::function<void(uint8_t)> set_sharing_type;
  std::function<uint64_t()> collection_behavior;
  std::function<void(uint64_t)> set_collection_behavior;
  std::function<void(bool)> set_ignores_mouse;
  std::function<void()> resign_key;
};

struct Presence {
  uint64_t generation = 0;
  bool shown = false;
  bool exclude = false;
};

class PanelPresence {
 public:
  // Held while a frame is drawn into a panel that is not shown.
  class Prewarm {
   public:
    Prewarm(Prewarm&&) noexcept = default;
    Prewarm& operator=(Prewarm&&) noexcept = default;
    ~Prewarm();

   private:
    friend class PanelPresence;
    struct State;
    explicit Prewarm(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // `prewarming` and `fading` are cells the panel's class reads too; none makes them here.
  PanelPresence(PresenceWindow window, bool exclude, std::shared_ptr<bool> prewarming = {},
                std::shared_ptr<bool> fading = {});
  // Completions still pending after this do nothing.
  ~PanelPresence();
  PanelPresence(const PanelPresence&) = delete;
  PanelPresence& operator=(const PanelPresence&) = delete;

  void show(std::chrono::nanoseconds fade);
  void hide(std::chrono::nanoseconds fade);
  // Records the wish; the sharing type follows while shown. Answers 2 when on, else 0.
  uint8_t set_capture_exclusion(bool on);
  Prewarm prewarm();

  const Presence& presence() const;
  bool fading() const;
  bool prewarming() const;
  // The occlusion override: a prewarmed or fading panel reports itself visible.
  bool reports_visible() const { return prewarming() || fading(); }

  struct State;

 private:
  void fade(std::chrono::nanoseconds duration, uint64_t generation, double alpha);
  std::shared_ptr<State> state_;
};

}  // namespace quon::platform
