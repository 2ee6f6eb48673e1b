// Growth tracks: the animated height of one row of a growing stack, integrated in fixed steps of
// 1/240 s toward its target, with a lead ahead of the growing edge and a lift that keeps content
// in place while the visible height is cut or limited.
#pragma once

#include <cstdint>
#include <limits>

namespace quon::motion {

// What a growing stack's element asks of its rows' growth.
struct GrowthSettings {
  float duration = 0.35f, bounce = 0;  // the rows' spring
  float max_lead = 0, min_lead = 0;
  float lead_decay = 0;  // points per second
  float duration_scale = 1;
};

// A row's own growth rule; kind 2 means none.
struct GrowOverride {
  uint32_t kind = 2;
  float max_lead = 0;
  float duration = 0.35f, bounce = 0;
  float limit = std::numeric_limits<float>::infinity();
};

struct GrowTrack {
  static constexpr float kStep = 1.0f / 240.0f;
  static constexpr uint32_t kMaxStepsPerFrame = 240;

  // A resting track at `height`; min_duration bounds the spring's duration from below.
  static GrowTrack make(float height, float min_duration);

  void set_kind(bool streaming, bool scaled, const GrowOverride& record);
  void retarget(float t);
  // One fixed step of kStep seconds; `tail` caps the speed of the last row.
  void step(const GrowthSettings& g, float duration, float bounce, bool tail);
  void ride_up(float amount);
  void hide_above(float amount);
  float lift() const;

  // Within 1/128 pt of the target, at most 0.5 pt/s and with no lead to speak of.
  bool settled() const;

  bool override_present = false;
  float override_duration = 0, override_bounce = 0;
  uint32_t override_kind = 0;
  float override_max_lead = 0;
  bool ceiling_present = false;
  float ceiling = 0;
  bool lift_present = false;
  float lift_intercept = 0, lift_slope = 0;
  bool follow_present = false;
  float follow_factor = 0;
  float current = 0;
  float velocity = 0;
  float target = 0;
  float elapsed = 0;
  float lead = 0;
  float min_duration = 0;
  float span = 0;
  float limit = std::numeric_limits<float>::infinity();
  float banked_lift = 0;
  float push = 0;
  float ramp = 0;
  bool streaming = false;
  bool scaled = false;
  bool streamed = false;
};

// How many fixed steps the accumulated time holds, at most kMaxStepsPerFrame; the remainder
// stays in `carry` for the next frame.
uint32_t growth_steps(double& carry, double dt);

}  // namespace quon::motion
