// Small track tables of the runtime: word starts of revealing text with their fade, the
// per-node instant table of the last paint, and the animated height of a growing stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::motion::tracks {

// Appends the byte offsets of the words starting at or after `from` (a character boundary; fatal
// otherwise); words are separated by White_Space characters.
void word_starts(std::string_view text, size_t from, std::vector<uint32_t>& out);
// 1 - (1 - clamp(x, 0, 1))^3.
float ease_out(float x);
// The alpha of a glyph at byte offset o of revealing text at node time t.
float reveal_alpha(const std::vector<std::pair<uint32_t, double>>& words, float duration,
                   uint32_t offset, double t);
// Per node: true when its last paint drew nothing of it (opacity below 1/512 or nothing of its
// subtree on screen), so changes jump instead of animating. Empty when the last paint's tables do
// not match the node table.
std::vector<bool> instant_table(const Core& rt);
// instant_table(rt)[node], false past its end: made into `table` only for a node that was
// neither faded out nor on screen itself, so a few asks of a large table stay cheap.
bool instant(const Core& rt, uint32_t node, std::optional<std::vector<bool>>& table);
// The animated height of a growing stack: its rows' growth heights with the spaces and gaps.
std::optional<double> stack_height(const Core& rt, uint32_t index);

}  // namespace quon::runtime::motion::tracks
