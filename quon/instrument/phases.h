// The six phase times of a frame or commit, in milliseconds: view, commit, layout, text, paint,
// apply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quon::instrument {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr size_t kPhases = 6;
using Phases = std::array<double, kPhases>;
inline constexpr uint8_t kView = 0, kCommit = 1, kLayout = 2, kText = 3, kPaint = 4, kApply = 5;

}  // namespace quon::instrument
