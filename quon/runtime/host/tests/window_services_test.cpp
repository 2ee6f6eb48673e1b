// The window host services over a runtime on the virtual clock, with a native window that
// records what was asked of it.
#include "quon/runtime/host/window_services.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "quon/clipboard/memory.h"
#include "quon/clipboard/native.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/host/tests/host_rig.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::testing {
namespace {

namespace fd = host::file_dialog;
namespace clip = ::quon::clipboard;

struct WindowLog {
  int shows = 0, hides = 0, focuses = 0, redraws = 0, pacing_stops = 0;
  bool minimised = false;
  bool text_input = true;
};

class FakeWindow final : public host::NativeWindow {
 public:
  explicit FakeWindow(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
  void show(bool) override { ++log_->shows; }
  void hide() override { ++log_->hides; }
  void focus() override { ++log_->focuses; }
  bool minimised() const override { return log_->minimised; }
  void set_minimised(bool m) override { log_->minimised = m; }
  void request_redraw() override { ++log_->redraws; }
  void stop_pacing() override { ++log_->pacing_stops; }
  void set_live_resize(bool) override {}
  void allow_text_input(bool on) override { log_->text_input = on; }
  std::optional<std::array<float, 2>> screen_origin() const override { return std::nullopt; }
  void set_outer_position(int32_t, int32_t) override {}
  void place(const host::Placement&, float, float) override {}
  void set_frame(const std::array<float, 4>&) override {}
  uint64_t number() const override { return 42; }

 private:
  std::shared_ptr<WindowLog> log_;
};

// Counts of every one-shot callback a test leaves waiting.
struct Waiting {
  int popups = 0, dialogs = 0, reads = 0;
  std::optional<fd::Result> dialog;
  std::string read;
};

class ServicesTest : public HostTest {
 public:
  ServicesTest() : host(std::make_unique<host::WindowServices>(rt)) {
    host->win = std::make_unique<FakeWindow>(window);
    host->shown = true;
    host::own(rt).visible = true;
  }

  // A pop-up menu, a file dialog handed to the native presenter and a pasteboard read, all
  // waiting for their answers.
  std::shared_ptr<Waiting> leave_waiting() {
    auto w = std::make_shared<Waiting>();
    auto menu = Rc<menus::Request>::make();
    menu->menu.entries = {menus::Item{.id = "a", .title = "A"}};
    menu->callback =
        menus::Request::Callback([w](States, std::optional<std::string>, Tx&) { ++w->popups; });
    frame::own(rt).popup_queue.push_back(menu);
    host::show_popup_menu(rt);
    fd::Request r;
    r.id = 9;
    host::open_file_dialog(rt, r, fd::Callback([w](States, const fd::Result& res, Tx&) {
                             ++w->dialogs;
                             w->dialog = res;
                           }));
    host->dialogs.pending = fd::Presenter::Call{host::take_file_dialog(rt)->id, std::nullopt};
    host::update(rt, runtime::host::UpdateFn([w](States, Tx& tx) {
                   tx.clipboard_reads.push_back(
                       el::tx::ClipboardRead([w](States, const ClipboardContent& c, Tx&) {
                         ++w->reads;
                         w->read.assign(c.view());
                       }));
                   return false;
                 }));
    return w;
  }

  size_t count_tag(input::ActionKind tag) const {
    return std::count_if(rt.input_state.actions.entries.begin(),
                         rt.input_state.actions.entries.end(),
                         [&](const input::Queued& q) { return q.kind() == tag; });
  }

  std::shared_ptr<WindowLog> window = std::make_shared<WindowLog>();
  std::unique_ptr<host::WindowServices> host;
};

TEST_F(ServicesTest, AnUnpresentedFrameLeavesTheWindowStaleAndTheRuntimeInvisible) {
  frame::own(rt).catch_up = {{1.0, 1.0}};
  std::vector<uint8_t> traced;
  host->frame_trace = [&traced](uint8_t kind) { traced.push_back(kind); };
  host->after_draw(false, true);
  EXPECT_EQ(traced, std::vector<uint8_t>{2}) << "a tracing host records the frame as missed";
  EXPECT_TRUE(host->stale);
  EXPECT_FALSE(rt.host_state.visible);
  EXPECT_FALSE(rt.turn_state.catch_up);
  EXPECT_TRUE(host->pending_check);
  EXPECT_TRUE(rt.state.polls.empty()) << "the caller already ran the frame";
}

TEST_F(ServicesTest, AfterDrawPollsWhenIdleAndRunsTheFrameWhenActionsWait) {
  host->after_draw(true, false);
  EXPECT_EQ(rt.state.polls.size(), 1u);
  const uint64_t turns = rt.turn_state.turn_count;
  input::own(rt).actions.push(input::act::Hover{"root/moving"});
  host->after_draw(true, false);
  EXPECT_EQ(rt.turn_state.turn_count, turns + 1);
  EXPECT_TRUE(rt.input_state.actions.empty());
  EXPECT_FALSE(host->stale);
}

TEST_F(ServicesTest, HidingTwiceReleasesTheModifiersOnce) {
  input::own(rt).modifiers.shift = true;
  host->hide();
  host->hide();
  EXPECT_EQ(count_tag(input::ActionKind::KeyInput), 1u);
  EXPECT_FALSE(rt.input_state.modifiers.shift);
  EXPECT_EQ(window->hides, 2);
  EXPECT_FALSE(host->shown);
  EXPECT_FALSE(rt.host_state.visible);
  EXPECT_FALSE(window->text_input);
  EXPECT_EQ(host->hidden_at, host::WindowServices::HIDES.load()) << "the first hide counted";
}

TEST_F(ServicesTest, ShowingAHiddenWindowForcesACommitUnlessItRanAFrameToFit) {
  struct Case {
    bool fits;
    bool forced;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    host->hide();
    host->stale = true;
    settle_flags();
    rt.now = 4;
    host::flush_wakes(rt, true);  // armed at 4
    frame::own(rt).effects.wake_after(1, 0);
    rt.now = 4.5;
    host->fit_to_content = c.fits ? std::function<bool()>([] { return true; }) : nullptr;
    host->apply_command({host::VisibilityRequest::Kind::Show, {}});
    EXPECT_TRUE(host->shown);
    EXPECT_FALSE(host->stale);
    EXPECT_TRUE(rt.host_state.visible);
    EXPECT_EQ(rt.turn_state.force_commit, c.forced);
    EXPECT_EQ(rt.turn_state.dirty, c.forced);
    EXPECT_EQ(host->window_number->load(), 42u);
    EXPECT_EQ(rt.turn_state.wake_times.front(), 5) << "the delay counts from when it was armed";
    frame::own(rt).wake_times.clear();
  }
}

TEST_F(ServicesTest, ClosingWithHideOnCloseHidesAndKeepsTheRuntime) {
  host->hide_on_close = true;
  bool exited = false;
  host->exit_loop = [&] { exited = true; };
  host->close_requested();
  EXPECT_FALSE(host->shown);
  EXPECT_FALSE(host->closed);
  EXPECT_TRUE(host->win);
  EXPECT_FALSE(exited);
}

TEST_F(ServicesTest, AQuitFromTheCloseHookEndsTheLoopAndAnswersEveryCallbackOnce) {
  auto w = leave_waiting();
  bool exited = false;
  host->exit_loop = [&] { exited = true; };
  host->close_hook = [](States, Tx& tx) { tx.window_request = el::tx::WindowRequest::Stronger; };
  host->close_requested();
  EXPECT_TRUE(exited);
  EXPECT_TRUE(host->closed);
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(w->dialogs, 1);
  EXPECT_EQ(w->dialog, fd::Result{std::optional<std::string>()}) << "a cancel";
  EXPECT_EQ(w->reads, 1);
  EXPECT_EQ(w->read, "");
  host.reset();
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->popups + w->dialogs + w->reads, 3);
}

TEST_F(ServicesTest, ClosingAnswersEveryCallbackOnce) {
  auto w = leave_waiting();
  host->close_requested();
  EXPECT_TRUE(host->closed);
  EXPECT_EQ(window->hides, 1);
  host.reset();
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(w->dialogs, 1);
  EXPECT_EQ(w->reads, 1);
}

TEST_F(ServicesTest, AHostDroppedWithCallbacksWaitingAnswersEachOnce) {
  auto w = leave_waiting();
  host.reset();
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(w->dialogs, 1);
  EXPECT_EQ(w->reads, 1);
}

TEST_F(ServicesTest, HidingCancelsMenusAndDialogsAtOnce) {
  auto w = leave_waiting();
  host->hide();
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(w->dialogs, 1) << "a hidden window shows no dialog: its callback hears a cancel";
  EXPECT_EQ(w->dialog, fd::Result{std::optional<std::string>()});
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->dialogs, 1);
  host.reset();
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->dialogs, 1);
  EXPECT_EQ(w->reads, 1);
}

// A file-dialog request from a handler's sink whose callback counts its answers.
struct Asked {
  int count = 0;
  std::optional<fd::Result> last;
};

fd::Request request_of(fd::Kind kind) {
  fd::Request r;
  r.kind = uint8_t(kind);
  r.title = "Pick";
  return r;
}

void ask(Tx& tx, fd::Kind kind, std::shared_ptr<Asked> a) {
  fd::open(tx, request_of(kind), fd::Callback([a](States, const fd::Result& r, Tx&) {
             ++a->count;
             a->last = r;
           }));
}

TEST_F(ServicesTest, ASecondDialogIsAnsweredBusyAndAQuitCancelsTheOpenOneOnce) {
  frame::own(rt).interaction_log = true;
  auto first = std::make_shared<Asked>(), second = std::make_shared<Asked>();
  host::update(rt, runtime::host::UpdateFn([&](States, Tx& tx) {
                 ask(tx, fd::Kind::Open, first);
                 ask(tx, fd::Kind::Save, second);
                 return false;
               }));
  ASSERT_TRUE(rt.host_state.file_dialog);
  EXPECT_EQ(rt.host_state.file_dialog->id, 1u);
  EXPECT_EQ(rt.log, (std::vector<std::string>{"file-dialog:open:Open", "file-dialog:busy"}));
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(first->count, 0);
  EXPECT_EQ(second->count, 1);
  EXPECT_EQ(second->last, fd::Result{fd::Failure{"a file dialog is already open"}});

  host->take_requests = [](Core&) {
    host::RequestBlock b;
    b.quit = true;
    return b;
  };
  host->service_requests(true);
  EXPECT_TRUE(host->closed);
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(first->last, fd::Result{std::optional<std::string>()}) << "a cancel";
  EXPECT_EQ(rt.log,
            (std::vector<std::string>{"file-dialog:open:Open", "file-dialog:busy",
                                      "file-dialog:answer:error", "file-dialog:answer:cancel"}));
  host.reset();
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(first->count + second->count, 2);
}

TEST_F(ServicesTest, AnOverlayAnswersEveryDialogWithItsError) {
  host::own(rt).overlay = true;
  frame::own(rt).interaction_log = true;
  auto a = std::make_shared<Asked>();
  host::update(rt, runtime::host::UpdateFn([&](States, Tx& tx) {
                 ask(tx, fd::Kind::Folder, a);
                 return false;
               }));
  EXPECT_FALSE(rt.host_state.file_dialog);
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(a->last, fd::Result{fd::Failure{"overlays cannot open file dialogs"}});
  EXPECT_EQ(rt.log, (std::vector<std::string>{"file-dialog:overlay", "file-dialog:answer:error"}));
}

TEST_F(ServicesTest, CallbacksThatKeepAskingWithoutAWindowAreCutOffAfterSixtyFourPasses) {
  // Each cancel asks for another dialog, for ever.
  auto answers = std::make_shared<int>(0);
  std::function<void(Tx&)> reopen;
  reopen = [&, answers](Tx& tx) {
    fd::open(tx, request_of(fd::Kind::Open),
             fd::Callback([&, answers](States, const fd::Result&, Tx& again) {
               ++*answers;
               reopen(again);
             }));
  };
  host::update(rt, runtime::host::UpdateFn([&](States, Tx& tx) {
                 reopen(tx);
                 return false;
               }));
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
  host::pump_file_dialogs(rt);
  base::set_log_sink({});
  EXPECT_EQ(*answers, host::kFileDialogPasses);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "quon: file dialog callbacks kept asking for dialogs while their window "
                       "went away; dropping 1\n"}));
  EXPECT_FALSE(rt.host_state.file_dialog);
  EXPECT_TRUE(rt.host_state.file_dialog_callbacks.empty());
  EXPECT_EQ(count_tag(input::ActionKind::FileDialog), 0u);
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(*answers, host::kFileDialogPasses) << "the dropped callbacks never run";
}

TEST_F(ServicesTest, TheInMemoryPasteboardServesWritesAndReadsAtOnce) {
  host::own(rt).clipboard_memory = std::make_shared<clip::Memory>();
  host::update(rt, runtime::host::UpdateFn([](States, Tx& tx) {
                 tx.copy_rich(ClipboardContent::plain("hello"));
                 return false;
               }));
  auto w = leave_waiting();
  host::serve_clipboard(rt, host->clipboard);
  ASSERT_TRUE(rt.host_state.clipboard_memory->content);
  EXPECT_EQ(rt.host_state.clipboard_memory->content->view(), "hello");
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->reads, 1);
  EXPECT_EQ(w->read, "hello");
}

TEST_F(ServicesTest, TheWorkerGetsWritesAndTheClientReads) {
  os::appkit::sim::pasteboard::set_text("before");
  host::update(rt, runtime::host::UpdateFn([](States, Tx& tx) {
                 tx.copy_rich(ClipboardContent::plain("secret"));
                 return false;
               }));
  auto w = leave_waiting();
  host::serve_clipboard(rt, host->clipboard);
  EXPECT_TRUE(base::testing::eventually([] {
    const auto items = os::appkit::sim::pasteboard::items();
    return !items.empty() && os::appkit::pasteboard::text_of(items[0]) == "secret";
  }));
  // The worker serves in arrival order: the read sent after the write sees it.
  EXPECT_TRUE(base::testing::eventually(
      [&] { return host::collect_clipboard_answers(rt, host->clipboard); }));
  EXPECT_EQ(count_tag(input::ActionKind::Answer), 1u);
  const uint64_t id = std::get<input::act::Answer>(rt.input_state.actions.entries[0].action).id;
  // A second answer for the same read (a retry) never reaches the callback.
  host->clipboard.answers_tx.send({ClipboardContent::plain("again"), {clip::HandlerRead{id}}});
  EXPECT_TRUE(host::collect_clipboard_answers(rt, host->clipboard));
  EXPECT_EQ(count_tag(input::ActionKind::Answer), 1u);
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->reads, 1);
  EXPECT_EQ(w->read, "secret");

  // A decided write without an answer still counts once; then nothing is left.
  host->clipboard.written->store(true);
  EXPECT_TRUE(host::collect_clipboard_answers(rt, host->clipboard));
  EXPECT_FALSE(host::collect_clipboard_answers(rt, host->clipboard));
}

TEST_F(ServicesTest, ServingRequestsDecidesWhetherToDraw) {
  struct Case {
    const char* name;
    host::RequestBlock block;
    bool shown;
    bool serve_runtime;
    int redraws;
  };
  host::RequestBlock update_needs;
  update_needs.updates_ran = update_needs.update_needs_frame = true;
  host::RequestBlock dock_only;
  dock_only.updates_ran = true;
  dock_only.dock_icon = false;
  const Case cases[] = {
      {"an update that needs a frame", update_needs, true, false, 1},
      {"the same while hidden", update_needs, false, false, 0},
      {"only a Dock-icon request", dock_only, true, false, 0},
      {"the runtime's own wake", {}, true, true, 1},
  };
  for (const Case& c : cases) {
    window->redraws = 0;
    host->shown = c.shown;
    std::optional<bool> dock;
    host->set_dock_icon = [&](bool on) { dock = on; };
    host->take_requests = [&](Core&) { return c.block; };
    host->service_requests(c.serve_runtime);
    EXPECT_EQ(window->redraws, c.redraws) << c.name;
    EXPECT_EQ(dock, c.block.dock_icon) << c.name;
  }
}

TEST_F(ServicesTest, ServingRequestsDeliversThePresentersAnswers) {
  auto w = leave_waiting();
  host->popups.pick = std::optional<std::string>("a");
  host->dialogs.pending->result = fd::Result{std::optional<std::string>("/a.wav")};
  host->service_requests(false);
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(window->redraws, 1);
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(w->dialogs, 1);
  EXPECT_EQ(w->dialog, fd::Result{std::optional<std::string>("/a.wav")});
}

TEST_F(ServicesTest, AForbiddenPickIsReportedAndDeliveredAsADismissal) {
  auto w = leave_waiting();
  host->popups.pick = std::optional<std::string>("nope");
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(host::deliver_pick(host->popups, rt));
  base::set_log_sink({});
  EXPECT_EQ(w->popups, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"quon: the pop-up menu has no item nope\n"});
}

}  // namespace
}  // namespace quon::runtime::testing
