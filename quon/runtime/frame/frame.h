// The frame turn's small shared pieces: its fixed bounds and the helpers the turn, the request
// passes and the layout-read check use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/frame/turn_state.h"

namespace quon::runtime::frame {

// The reserved read keys: the whole selection, and the prefix of a read in window space.
inline constexpr std::string_view kSelectionKey{"\x01selection", 10};
inline constexpr std::string_view kWindowPrefix{"\x01window:", 8};

// The shortest sub-step of a virtual-clock frame (seconds).
inline constexpr double kMinStep = 0.016667;
// The interaction log keeps at most 512 lines, dropping the oldest 256 when full.
// A virtual list short of rows asks for at most 12 frames in a row.
inline constexpr uint32_t kWindowRetries = 13;
// Up to three repeats keep a bottom-stuck list at its end, and three rounds settle a
// scroll-to-key request, each with one commit.
inline constexpr int kStickRepeats = 3, kScrollRounds = 3;

// The earlier, in the total order of doubles, of the first wake and the catch-up's end.
std::optional<double> next_wake(const std::vector<double>& wake_times,
                                const std::optional<std::pair<double, double>>& catch_up);

// The scroll target of a virtual list's row reveal: the list's key path without its "#"
// segments, then the row's key.
std::string row_reveal_key(std::string_view list, std::string_view row);

// Appends a line to the interaction log, first dropping the oldest half when full.
void push_log_line(std::vector<std::string>& log, std::string line);

// Takes over the host's immediate-wake request unless a timer is due; true when taken, and the
// poll hook is then skipped this turn.
inline bool frame_polled(frame::TimerWake& w, bool timer_due) {
  w.polled_pending = !timer_due && w.pending;
  w.polled_time = w.polled_pending ? w.time : 0;
  w.pending = false;
  return w.polled_pending;
}

// True when the counts differ or any component moved by more than 0.5.
bool boxes_moved(const std::vector<Box>& stored, const std::vector<Box>& fresh);

// One frame of the window: on the virtual clock it is cut into sub-steps at the wakes that
// fall inside it; each step is one turn (frame/frame.cpp).
void run(Core& rt, double advance, double dt);

// One pass of the turn, total = advance + dt; called only by frame().
void turn(Core& rt, double total, double advance, double dt);

Tx new_tx(const Core& rt);

bool track_caret(Core& rt, const std::vector<Node>* table = nullptr);

// The window's interaction tracker, made on its first use.
instrument::Tracker& interaction_tracker(Core& rt);

void set_window_active(Core& rt, bool active);

// Links (frame/links.cpp): opened with the system, or recorded while opens_links is clear.
void open_url(Core& rt, std::vector<el::tx::UrlRequest> links);

// The tree a commit just built, for the layout-read check before it is installed.
struct BuiltTree {
  std::span<const Node> nodes;
  std::span<const commit::SelectionRange> selection;
};
bool check_layout_reads(Core& rt, std::optional<std::vector<ReadRecord>> reads,
                        const BuiltTree* built, bool force);

std::vector<std::optional<ReadBox>> current_read_rects(const Core& rt,
                                                       const std::vector<ReadRecord>& reads,
                                                       std::span<const Node> table,
                                                       const commit::KeyIndex* index);

std::vector<Box> selection_rects(const Core& rt);

std::optional<ReadBox> resolve_read_target(const Core& rt, std::span<const Node> table,
                                           const commit::KeyIndex* index, std::string_view key);

ReadBox read_layout_rect(const Core& rt, std::span<const Node> table, uint32_t index, bool window);

// Queues a layout-read action for each element whose layout-read handler (the drawn one with
// `drawn`, in screen space) has not yet seen its rectangle within half a point; `quiet` only
// refreshes what was last reported. True when an action was queued.
bool deliver_layout_reads(Core& rt, bool quiet, bool drawn);

// Live refresh (frame/live_refresh.cpp): true while a bound source still glides.
bool refresh_live(Core& rt, bool changed);

std::optional<Box> caret_rect(const Core& rt, std::span<const Node> table, uint32_t index);

}  // namespace quon::runtime::frame
